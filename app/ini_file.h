// A small reader/writer for initialisation files in the Windows layout:
// "[Section]" header lines, each followed by "key=value" lines. Section and
// key names compare case-insensitively (ASCII); values are trimmed of blanks
// around them and one pair of enclosing double quotes is removed. Lines the
// reader does not understand (comments, blank lines) are kept as they are
// when the file is written back. No length limits.
#pragma once

#include <optional>
#include <string>
#include <vector>

class IniFile {
  public:
    // Replaces the content with the file's. False (and empty content) when
    // the file cannot be read.
    bool Load(const std::string& path);
    void Parse(const std::string& text);

    // The value of key in section, or nothing when the entry is missing.
    std::optional<std::string> Get(const std::string& section, const std::string& key) const;

    // Sets key in section; appends the section (at the end) and the key (at
    // the end of its section) when missing.
    void Set(const std::string& section, const std::string& key, const std::string& value);

    std::string Text() const;

    // Writes the text to a temporary file beside path and renames it over
    // path, so a failed write never leaves a half-written file. The folder
    // must exist. False on any failure.
    bool Save(const std::string& path) const;

  private:
    struct Section {
        std::string name;  // as written in the header; empty for the lines before the first header
        bool hasHeader = false;
        std::vector<std::string> lines;  // raw lines after the header
    };
    std::vector<Section> sections_;
};
