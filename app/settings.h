// The settings file "Settings.ini" and the version file "Version.ini".
// Every key stands in a section of its own name ([Volume] / Volume=100).
#pragma once

#include <functional>
#include <string>
#include <vector>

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
// from its build folder and that folder is writable (portable use) or
// already holds a Settings.ini (a read-only portable copy is still the
// user's settings: it is read, and writes to it are refused and reported),
// otherwise $XDG_CONFIG_HOME/Tavelo/Settings.ini ($HOME/.config when the
// variable is unset). An installed program (data in <prefix>/share/tavelo-psp)
// always uses the configuration folder, whoever runs it. SetSettingsFilePath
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

// What the last LoadSettings could not read, for the user, once: a saved
// "Video File Number" that is not a file number ("abc", "0x10", a number
// beyond 99999) is quoted as it stands in the file, and numbering goes on
// from the default (taken numbers are still skipped). Empty when all was
// read; cleared by taking it.
std::string TakeSettingsWarning();

// The file a write of the settings file at path goes to: path itself, or,
// when path is a symbolic link, the file at the end of its links (which is
// then replaced, so the link keeps pointing at the settings). Empty, with the
// reason in *error, when that file is read-only (no write permission bit set,
// or not writable by this user): the user's protection is kept, the file is
// never replaced.
std::string SettingsWriteTarget(const std::string& path, std::string* error);

// Writes every key (other entries of the file are kept). Creates the folder
// of the file when missing. Writes through a link to its target and refuses
// a read-only file (see SettingsWriteTarget). False when the file could not be written, with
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
    bool bSaved = false;    // the number after the batch's last is in the file
    std::string strError;   // the system's reason when !bSaved ("Permission denied")
    // The number of every job, in job order (nCount of them, ascending; a
    // number the free test refused is skipped). Empty when refused.
    std::vector<int> numbers;
    // The numbers would leave 0-99999 (the start is outside, or the jobs
    // would pass 99999): nothing was taken or saved; strError says why.
    bool bOutOfRange = false;
    int nNext = 0;          // the number after the last one taken
};
// Whether a number may be used for a job (job: 0-based position in the
// batch): false when a file of that number is in the output folder.
using FileNumberFree = std::function<bool(int number, int job)>;
// nWanted: the settings' number. bFixed false: the range starts at the higher
// of nWanted and the file's number, and the number written is never lower
// than the file's. bFixed true (a number the user chose): the range starts at
// nWanted and the number after the batch is written as it is; with nCount 0
// this just sets the stored number. From the start on every job gets the
// next number that isFree accepts (every number when isFree is empty).
// Numbers stay within 0-99999: a start outside that range, or jobs that
// would need a number above 99999, are refused before anything is taken.
FileNumberRange ReserveFileNumbers(const std::string& path, int nWanted, int nCount, bool bFixed,
                                   const FileNumberFree& isFree = {});

// "The file number %d is outside 0-99999 ..." / "... would pass 99999 ...".
std::string FileNumberRangeText(int64_t first, int count);

// The About box's version line: section "Version", key "Version" of the
// given file (GetAppFolder() + "Version.ini" for the one-argument-less form);
// the built-in line when it is missing or empty.
std::string LoadVersionLine(const std::string& path);
std::string LoadVersionLine();
extern const char* const kBuiltinVersionLine;
