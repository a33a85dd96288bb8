// The settings file "Settings.ini" and the version file "Version.ini".
// Every key stands in a section of its own name ([Volume] / Volume=100).
#pragma once

#include <string>

#include "app/model.h"
#include "app/parse_decimal.h"

// One row per key of the settings file, in the order the keys are written
// and read.
struct SettingsKey {
    enum class Kind {
        Int,        // decimal, written with "%d"
        Bool,       // true when the number is not 0, written as 0 or 1
        Text,       // plain text
        WriteOnly,  // written for information, never read
    };
    const char* name;  // section and key
    Kind kind;
};

// The keys in file order. Defaults and fields: see settings.cpp.
const SettingsKey* SettingsKeys(int* count);

// Where "Settings.ini" lives: in the program folder when the program runs
// from its build folder and that folder is writable (portable use), otherwise
// $XDG_CONFIG_HOME/Tavelo/Settings.ini ($HOME/.config when the variable is
// unset). An installed program (data in <prefix>/share/tavelo-psp) always
// uses the configuration folder, whoever runs it. SetSettingsFilePath
// overrides the place for the whole process (tests); an empty path restores
// the rule.
std::string SettingsFilePath();
void SetSettingsFilePath(const std::string& path);
// The rule itself for a given program folder (ending in "/").
std::string SettingsFilePathFor(const std::string& appFolder, bool installed = false);

// Fills every field from the file; a missing or unreadable file gives the
// defaults. An index outside its table is set to the table's default row and
// logged. Derived fields are recomputed. Never fails.
void LoadSettings(ConversionSettings& settings, const std::string& path);
void LoadSettings(ConversionSettings& settings);  // from SettingsFilePath()

// Writes every key (other entries of the file are kept). Creates the folder
// of the file when missing. False when the file could not be written, with
// the system's reason in *error when given. The write happens under the
// lock of ReserveFileNumbers, and "Video File Number" is never lowered: a
// number another batch has taken since these settings were loaded stays.
bool SaveSettings(const ConversionSettings& settings, const std::string& path, std::string* error = nullptr);
bool SaveSettings(const ConversionSettings& settings);  // to SettingsFilePath()

// The file numbers of one batch. Taken under an exclusive lock on the
// settings file (held on "<settings file>.lock" beside it, because the file
// itself is replaced when written): the number in the file is read, the
// batch's range chosen, the advanced number written, the lock released. Two
// batches, in one process or two, never get overlapping ranges.
struct FileNumberRange {
    int nFirst = 0;         // the batch's first number
    bool bSaved = false;    // nFirst + count is in the file
    std::string strError;   // the system's reason when !bSaved ("Permission denied")
};
// nWanted: the settings' number. bFixed false: the range starts at the higher
// of nWanted and the file's number, and the number written is never lower
// than the file's. bFixed true (a number the user chose): the range starts at
// nWanted and nWanted + nCount is written as it is; with nCount 0 this just
// sets the stored number. A range that would pass the int range is not
// taken (nFirst = nWanted, not saved).
FileNumberRange ReserveFileNumbers(const std::string& path, int nWanted, int nCount, bool bFixed);

// The About box's version line: section "Version", key "Version" of the
// given file (GetAppFolder() + "Version.ini" for the one-argument-less form);
// the built-in line when it is missing or empty.
std::string LoadVersionLine(const std::string& path);
std::string LoadVersionLine();
extern const char* const kBuiltinVersionLine;
