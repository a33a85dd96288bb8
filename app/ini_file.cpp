/*
 * Holds an ini file as a list of sections with their raw lines, so text it does not understand
 * survives a load and save. Parse only sorts the lines into sections; Get and Set take them apart
 * afresh on each search, and Set rewrites or inserts whole lines. Text joins the lines again and
 * Save writes that text through a temporary file. Load and Parse both discard what was held
 * before.
 */
#include "app/ini_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string Trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && IsBlank(s[b])) ++b;
    while (e > b && IsBlank(s[e - 1])) --e;
    return s.substr(b, e - b);
}

// Folds A to Z only, whatever the locale; other bytes, such as those of UTF-8 letters, must match
// exactly.
bool EqualNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// A "[name]" header line: the trimmed name, or nothing.
bool ParseHeader(const std::string& line, std::string* name) {
    std::string t = Trim(line);
    if (t.size() < 2 || t.front() != '[') return false;
    // The first ']' ends the name and the rest of the line is ignored: "[Link] x" gives "Link".
    // "[]" counts as a header with an empty name.
    size_t close = t.find(']');
    if (close == std::string::npos) return false;
    *name = Trim(t.substr(1, close - 1));
    return true;
}

// A "key=value" line: trimmed key and value.
bool ParseEntry(const std::string& line, std::string* key, std::string* value) {
    std::string t = Trim(line);
    if (t.empty() || t[0] == ';') return false;
    // Splits at the first '=', so "a=b=c" gives key "a" and value "b=c".
    size_t eq = t.find('=');
    if (eq == std::string::npos) return false;
    *key = Trim(t.substr(0, eq));
    if (key->empty()) return false;
    std::string v = Trim(t.substr(eq + 1));
    // Blanks inside the quotes survive because the trim came first. A single quote character alone
    // is too short to be a pair and stays.
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    *value = v;
    return true;
}

}  // namespace

bool IniFile::Load(const std::string& path) {
    sections_.clear();
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream text;
    text << in.rdbuf();
    Parse(text.str());
    return true;
}

void IniFile::Parse(const std::string& text) {
    sections_.clear();
    sections_.push_back(Section{});  // lines before the first header
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // A file with CRLF line ends loses the '\r' here and is written back with plain "\n".
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::string name;
        if (ParseHeader(line, &name)) {
            Section s;
            s.name = name;
            s.hasHeader = true;
            sections_.push_back(std::move(s));
        } else {
            sections_.back().lines.push_back(line);
        }
    }
}

std::optional<std::string> IniFile::Get(const std::string& section, const std::string& key) const {
    // Sections that share a name are searched as one, in file order, and the first matching entry
    // wins. Set looks in the same order, so it changes the entry that Get returns.
    for (const Section& s : sections_) {
        if (!s.hasHeader || !EqualNoCase(s.name, section)) continue;
        for (const std::string& line : s.lines) {
            std::string k, v;
            if (ParseEntry(line, &k, &v) && EqualNoCase(k, key)) return v;
        }
    }
    return std::nullopt;
}

void IniFile::Set(const std::string& section, const std::string& key, const std::string& value) {
    const std::string entry = key + "=" + value;
    Section* target = nullptr;
    for (Section& s : sections_) {
        if (!s.hasHeader || !EqualNoCase(s.name, section)) continue;
        if (target == nullptr) target = &s;
        for (std::string& line : s.lines) {
            std::string k, v;
            if (ParseEntry(line, &k, &v) && EqualNoCase(k, key)) {
                // The whole line is replaced, so its old spacing, quotes and key spelling go with
                // it.
                line = entry;
                return;
            }
        }
    }
    if (target == nullptr) {
        Section s;
        s.name = section;
        s.hasHeader = true;
        sections_.push_back(std::move(s));
        // Taken only after push_back, which may move the sections in memory.
        target = &sections_.back();
    }
    // After the section's last entry, before any trailing blank lines.
    auto& lines = target->lines;
    // With the lines "a=1" and "", at drops from 2 to 1 and the new entry lands between them.
    size_t at = lines.size();
    while (at > 0 && Trim(lines[at - 1]).empty()) --at;
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), entry);
}

std::string IniFile::Text() const {
    std::string out;
    for (const Section& s : sections_) {
        if (s.hasHeader) out += "[" + s.name + "]\n";
        for (const std::string& line : s.lines) out += line + "\n";
    }
    return out;
}

bool IniFile::Save(const std::string& path) const {
    const std::string text = Text();
    std::string tmp = path + ".XXXXXX";
    // mkstemp writes the real name into tmp. The file lies beside path so that the rename stays
    // within one file system.
    int fd = mkstemp(tmp.data());
    if (fd < 0) return false;
    bool ok = true;
    size_t done = 0;
    while (ok && done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
        } else {
            done += static_cast<size_t>(n);
        }
    }
    // mkstemp makes the file readable by its owner only; this opens it for reading by others.
    if (ok && fchmod(fd, 0644) != 0) ok = false;
    // The data must be on disk before the rename, or a crash could leave path naming an incomplete
    // file.
    if (ok && fsync(fd) != 0) ok = false;
    if (close(fd) != 0) ok = false;
    if (ok && std::rename(tmp.c_str(), path.c_str()) != 0) ok = false;
    if (!ok) {
        const int reason = errno;  // for the caller's message
        unlink(tmp.c_str());
        errno = reason;
    }
    return ok;
}
