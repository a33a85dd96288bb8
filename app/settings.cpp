#include "app/settings.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>

#include "app/ini_file.h"
#include "app/parse_decimal.h"
#include "app/log.h"
#include "platform/temp_folder.h"

const char* const kBuiltinVersionLine = "Tavelo PSP Video Converter Version 1.1.0";

namespace {

using CS = ConversionSettings;
using Kind = SettingsKey::Kind;

int DefaultVideoBitrate(const CS& s) { return ProfileTable[s.nProfileIndex].nVideoBitrate; }
int DefaultAudioBitrate(const CS& s) { return ProfileTable[s.nProfileIndex].nAudioBitrate; }
int DefaultChannelsIndex(const CS& s) { return ChannelsIndexForProfile(s.nProfileIndex); }

// One row per key, in the order of the file. For Int and Bool rows exactly
// one of intField/boolField is set; defaultValue is used unless defaultOf
// (a default that depends on what was read before) is given. tableSize > 0
// marks an index into a table of that many rows.
struct KeyRow {
    const char* name;
    Kind kind;
    int CS::*intField;
    bool CS::*boolField;
    std::string CS::*textField;
    int defaultValue;
    int (*defaultOf)(const CS&);
    int tableSize;
};

constexpr int kRows = 22;
const KeyRow kKeyRows[kRows] = {
    {"Aspect Ratio", Kind::Int, &CS::nAspectRatio, nullptr, nullptr, 1, nullptr, 0},
    {"Shutdown Computer", Kind::Bool, nullptr, &CS::bShutdownComputer, nullptr, 0, nullptr, 0},
    {"Temp Folder", Kind::Text, nullptr, nullptr, &CS::strOutputFolder, 0, nullptr, 0},
    {"Profiles Index", Kind::Int, &CS::nProfileIndex, nullptr, nullptr, kDefaultProfileIndex, nullptr,
     static_cast<int>(ProfileTable.size())},
    {"Resolution Index", Kind::Int, &CS::nResolutionIndex, nullptr, nullptr, kDefaultResolutionIndex, nullptr,
     static_cast<int>(ResolutionTable.size())},
    {"Resolution Width", Kind::WriteOnly, &CS::nOutputWidth, nullptr, nullptr, 0, nullptr, 0},
    {"Resolution Height", Kind::WriteOnly, &CS::nOutputHeight, nullptr, nullptr, 0, nullptr, 0},
    {"Framerate Index", Kind::Int, &CS::nFramerateIndex, nullptr, nullptr, kDefaultFramerateIndex, nullptr,
     static_cast<int>(FramerateTable.size())},
    {"Video Bitrate", Kind::Int, &CS::nVideoBitrate, nullptr, nullptr, 0, DefaultVideoBitrate, 0},
    {"Keep Aspect", Kind::Bool, nullptr, &CS::bKeepAspect, nullptr, 0, nullptr, 0},
    {"Audio Bitrate", Kind::Int, &CS::nAudioBitrate, nullptr, nullptr, 0, DefaultAudioBitrate, 0},
    {"Channels Index", Kind::Int, &CS::nChannelsIndex, nullptr, nullptr, 0, DefaultChannelsIndex,
     static_cast<int>(ChannelTable.size())},
    {"Volume", Kind::Int, &CS::nVolume, nullptr, nullptr, 100, nullptr, 0},
    {"2 Pass Encode", Kind::Bool, nullptr, &CS::b2PassEncode, nullptr, 0, nullptr, 0},
    {"Video File Number", Kind::Int, &CS::nVideoFileNumber, nullptr, nullptr, kDefaultVideoFileNumber,
     nullptr, 0},
    // Keys added later stand after the first ones; a file without them reads
    // their defaults.
    {"Video Format", Kind::Int, &CS::nVideoFormatIndex, nullptr, nullptr, kDefaultVideoFormatIndex, nullptr,
     static_cast<int>(VideoFormatTable.size())},
    {"Preferred Audio Language", Kind::Text, nullptr, nullptr, &CS::strAudioLanguage, 0, nullptr, 0},
    {"Preferred Subtitle Language", Kind::Text, nullptr, nullptr, &CS::strSubtitleLanguage, 0, nullptr, 0},
    {"Window Place", Kind::Text, nullptr, nullptr, &CS::strWindowPlace, 0, nullptr, 0},
    {"Add Folder", Kind::Text, nullptr, nullptr, &CS::strAddFolder, 0, nullptr, 0},
    {"Deinterlace", Kind::Int, &CS::nDeinterlaceIndex, nullptr, nullptr, 0, nullptr, 3},
    {"Copy To PSP When Done", Kind::Bool, nullptr, &CS::bCopyToPspWhenDone, nullptr, 0, nullptr, 0},
};

std::string g_settingsPathOverride;

int DefaultOfRow(const KeyRow& row, const CS& s) {
    return row.defaultOf != nullptr ? row.defaultOf(s) : row.defaultValue;
}

// The lock file for a settings file: in the user's runtime folder
// ($XDG_RUNTIME_DIR/tavelo/, else the private temporary folder), named after
// the settings file's resolved path, so that the settings folder holds only
// Settings.ini and every process using the same file takes the same lock.
std::string LockPathFor(const std::string& path) {
    std::string folder;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat st;
    if (runtime != nullptr && runtime[0] == '/' && ::stat(runtime, &st) == 0 && S_ISDIR(st.st_mode) &&
        st.st_uid == ::getuid()) {
        folder = JoinPath(runtime, "tavelo");
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) folder.clear();
        if (!folder.empty()) folder += '/';
    }
    if (folder.empty()) folder = platform::PrivateTempRoot();
    if (folder.empty()) return path + ".lock";  // nowhere private: beside the file, as a last resort
    std::error_code ec;
    std::string resolved = std::filesystem::weakly_canonical(path, ec).string();
    if (ec || resolved.empty()) resolved = path;
    uint64_t hash = 1469598103934665603ull;  // FNV-1a: the same name in every process
    for (unsigned char c : resolved) hash = (hash ^ c) * 1099511628211ull;
    char name[64];
    std::snprintf(name, sizeof name, "settings-%016" PRIx64 ".lock", hash);
    return folder + name;
}

// The exclusive lock that orders every read-modify-write of the file number.
// It is held on a lock file of its own (the settings file itself is replaced
// by each write, so a lock on it would not hold across writers). Closing the
// descriptor releases it.
class SettingsLock {
  public:
    explicit SettingsLock(const std::string& path) {
        const size_t slash = path.rfind('/');
        if (slash != std::string::npos && slash > 0) {
            const std::string folder = path.substr(0, slash);
            if (std::string reason = CreateFolderPathReason(folder); !reason.empty()) {
                m_error = folder + " cannot be made: " + reason;
                return;
            }
        }
        m_fd = ::open(LockPathFor(path).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (m_fd < 0) {
            m_error = std::strerror(errno);
            return;
        }
        while (::flock(m_fd, LOCK_EX) != 0) {
            if (errno == EINTR) continue;
            m_error = std::strerror(errno);
            ::close(m_fd);
            m_fd = -1;
            return;
        }
    }
    ~SettingsLock() {
        if (m_fd >= 0) ::close(m_fd);
    }
    SettingsLock(const SettingsLock&) = delete;
    SettingsLock& operator=(const SettingsLock&) = delete;

    bool Held() const { return m_fd >= 0; }
    const std::string& Error() const { return m_error; }

  private:
    int m_fd = -1;
    std::string m_error;
};

constexpr const char* kNumberKey = "Video File Number";

// A file number as it is written: decimal digits with an optional sign
// (blanks around them allowed); values beyond the int range saturate.
// Nothing for anything else ("abc", "0x10", "12abc").
std::optional<int> ReadFileNumber(const std::string& text) {
    const size_t begin = text.find_first_not_of(" \t\r");
    const size_t end = text.find_last_not_of(" \t\r");
    if (begin == std::string::npos) return std::nullopt;
    size_t i = begin;
    const bool negative = text[i] == '-';
    if (negative || text[i] == '+') ++i;
    if (i > end) return std::nullopt;
    long long n = 0;
    for (; i <= end; ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        if (n < 2147483648LL) n = n * 10 + (text[i] - '0');
    }
    if (n > 2147483647LL) n = negative ? 2147483648LL : 2147483647LL;
    return static_cast<int>(negative ? -n : n);
}

// The number stored in a loaded file, if it can be read.
std::optional<int> StoredNumber(const IniFile& ini) {
    std::optional<std::string> value = ini.Get(kNumberKey, kNumberKey);
    if (!value.has_value() || value->empty()) return std::nullopt;
    return ReadFileNumber(*value);
}

std::string g_settingsWarning;  // of the last LoadSettings, until taken

// The folder part of path ("" for a bare name).
std::string FolderPart(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string ConfigFolder() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg != nullptr && xdg[0] == '/') return JoinPath(xdg, "Tavelo/");
    return JoinPath(HomeFolder(), ".config/Tavelo/");
}

}  // namespace

const SettingsKey* SettingsKeys(int* count) {
    static const auto keys = [] {
        std::array<SettingsKey, kRows> k{};
        for (int i = 0; i < kRows; ++i) k[i] = {kKeyRows[i].name, kKeyRows[i].kind};
        return k;
    }();
    if (count != nullptr) *count = kRows;
    return keys.data();
}

std::string SettingsFilePath() {
    if (!g_settingsPathOverride.empty()) return g_settingsPathOverride;
    return SettingsFilePathFor(GetAppFolder(), IsInstalledAppFolder());
}

std::string SettingsFilePathFor(const std::string& appFolder, bool installed) {
    const std::string beside = JoinPath(appFolder, "Settings.ini");
    if (installed) return ConfigFolder() + "Settings.ini";
    if (access(appFolder.c_str(), W_OK) == 0) return beside;
    // A settings file the user keeps beside the program stays theirs even
    // when the folder cannot be written: it is read, and a write is refused
    // with a reason instead of silently starting a second file elsewhere.
    struct stat st;
    if (::lstat(beside.c_str(), &st) == 0) return beside;
    return ConfigFolder() + "Settings.ini";
}

std::string SettingsWriteTarget(const std::string& path, std::string* error) {
    std::string target = path;
    for (int hops = 0;; ++hops) {
        struct stat st;
        if (::lstat(target.c_str(), &st) != 0) {
            if (errno == ENOENT) return target;  // made by the write
            if (error != nullptr) *error = std::strerror(errno);
            return {};
        }
        if (S_ISLNK(st.st_mode)) {
            if (hops >= 40) {
                if (error != nullptr) *error = std::strerror(ELOOP);
                return {};
            }
            char buf[4096];
            const ssize_t n = ::readlink(target.c_str(), buf, sizeof buf - 1);
            if (n <= 0) {
                if (error != nullptr) *error = std::strerror(errno);
                return {};
            }
            std::string next(buf, static_cast<size_t>(n));
            target = next[0] == '/' ? next : FolderPart(target) + next;
            continue;
        }
        if (!S_ISREG(st.st_mode)) {
            if (error != nullptr) *error = std::strerror(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
            return {};
        }
        // Read-only by its mode (even for a user the system lets write
        // anything) or by its permissions: the user's protection holds.
        if ((st.st_mode & 0222) == 0 || ::access(target.c_str(), W_OK) != 0) {
            if (error != nullptr) *error = "the file is read-only";
            return {};
        }
        return target;
    }
}

void SetSettingsFilePath(const std::string& path) { g_settingsPathOverride = path; }

void LoadSettings(ConversionSettings& s, const std::string& path) {
    IniFile ini;
    ini.Load(path);  // a missing or unreadable file leaves every entry missing
    for (const KeyRow& row : kKeyRows) {
        if (row.kind == Kind::WriteOnly) continue;
        std::optional<std::string> value = ini.Get(row.name, row.name);
        const bool present = value.has_value() && !value->empty();
        if (row.kind == Kind::Text) {
            if (row.textField == &CS::strOutputFolder)
                s.*row.textField = present ? *value : DefaultOutputFolder();
            else
                s.*row.textField = present ? *value : std::string();
            continue;
        }
        int n = present ? ParseDecimal(value->c_str()) : DefaultOfRow(row, s);
        if (present && row.intField == &CS::nVideoFileNumber) {
            // Unreadable: numbering goes on from the default (taken numbers
            // are skipped all the same). Out of range: kept, so that the
            // batch refuses to convert until a number is chosen.
            const std::optional<int> number = ReadFileNumber(*value);
            n = number.value_or(kDefaultVideoFileNumber);
            if (!number || *number < kMinVideoFileNumber || *number > kMaxVideoFileNumber) {
                g_settingsWarning = "the saved \"" + std::string(kNumberKey) + "\" is \"" + *value + "\" in " + path +
                                    ", not a number from " + std::to_string(kMinVideoFileNumber) + " to " +
                                    std::to_string(kMaxVideoFileNumber) +
                                    (number ? std::string("; choose the next file number")
                                            : "; numbering goes on from " + std::to_string(kDefaultVideoFileNumber));
                LogMessage(kLogWarn, "%s", g_settingsWarning.c_str());
            }
        }
        if (row.tableSize > 0 && (n < 0 || n >= row.tableSize)) {
            const int fallback = DefaultOfRow(row, s);
            LogMessage(kLogWarn, "%s=%d is outside its table of %d rows, using %d, in LoadSettings", row.name,
                       n, row.tableSize, fallback);
            n = fallback;
        }
        if (row.kind == Kind::Bool)
            s.*row.boolField = n != 0;
        else
            s.*row.intField = n;
    }
    s.UpdateDerivedFields();
}

void LoadSettings(ConversionSettings& settings) { LoadSettings(settings, SettingsFilePath()); }

std::string TakeSettingsWarning() {
    std::string warning;
    warning.swap(g_settingsWarning);
    return warning;
}

bool SaveSettings(const ConversionSettings& settings, const std::string& path, std::string* error) {
    ConversionSettings s = settings;
    s.UpdateDerivedFields();  // width and height are written for information
    const std::string target = SettingsWriteTarget(path, error);
    if (target.empty()) return false;
    SettingsLock lock(target);
    if (!lock.Held()) {
        if (error != nullptr) *error = lock.Error();
        return false;
    }
    IniFile ini;
    ini.Load(target);
    if (std::optional<int> stored = StoredNumber(ini); stored && *stored > s.nVideoFileNumber)
        s.nVideoFileNumber = *stored;
    for (const KeyRow& row : kKeyRows) {
        std::string value;
        if (row.kind == Kind::Text) {
            value = s.*row.textField;
        } else {
            char number[32];
            const int n = row.kind == Kind::Bool ? (s.*row.boolField ? 1 : 0) : s.*row.intField;
            std::snprintf(number, sizeof number, "%d", n);
            value = number;
        }
        ini.Set(row.name, row.name, value);
    }
    if (ini.Save(target)) return true;
    if (error != nullptr) *error = std::strerror(errno);
    return false;
}

std::string FileNumberRangeText(int64_t first, int count) {
    char text[512];
    if (first < kMinVideoFileNumber || first > kMaxVideoFileNumber)
        std::snprintf(text, sizeof text,
                      "The file number %lld is outside %d-%d: a PSP lists only M4V%05d to M4V%05d. "
                      "Choose a file number in that range.",
                      static_cast<long long>(first), kMinVideoFileNumber, kMaxVideoFileNumber, kMinVideoFileNumber,
                      kMaxVideoFileNumber);
    else
        std::snprintf(text, sizeof text,
                      "%d file%s from number %lld on would pass %d (the output folder's taken numbers are "
                      "skipped): a PSP lists only M4V%05d to M4V%05d. Choose a lower file number.",
                      count, count == 1 ? "" : "s", static_cast<long long>(first), kMaxVideoFileNumber,
                      kMinVideoFileNumber, kMaxVideoFileNumber);
    return text;
}

FileNumberRange ReserveFileNumbers(const std::string& path, int nWanted, int nCount, bool bFixed,
                                   const FileNumberFree& isFree) {
    FileNumberRange range;
    range.nFirst = nWanted;
    range.nNext = nWanted;
    const std::string target = SettingsWriteTarget(path, &range.strError);
    // An unwritable file still gives its number: the batch may go on.
    IniFile ini;
    ini.Load(target.empty() ? path : target);
    std::optional<SettingsLock> lock;
    if (!target.empty()) {
        lock.emplace(target);
        if (!lock->Held()) range.strError = lock->Error();
        ini.Load(target);  // again, under the lock
    }
    const std::optional<int> stored = StoredNumber(ini);
    int64_t first = nWanted;
    if (!bFixed && stored && *stored > first) first = *stored;
    const int count = nCount > 0 ? nCount : 0;
    if (first < kMinVideoFileNumber || first > kMaxVideoFileNumber) {
        range.bOutOfRange = true;
        range.strError = FileNumberRangeText(first, count);
        return range;
    }
    std::vector<int> numbers;
    int64_t n = first;
    for (int job = 0; job < count; ++job, ++n) {
        while (n <= kMaxVideoFileNumber && isFree && !isFree(static_cast<int>(n), job)) ++n;
        if (n > kMaxVideoFileNumber) {
            range.bOutOfRange = true;
            range.strError = FileNumberRangeText(first, count);
            return range;
        }
        numbers.push_back(static_cast<int>(n));
    }
    range.nFirst = static_cast<int>(first);
    range.numbers = std::move(numbers);
    range.nNext = static_cast<int>(n);
    if (target.empty() || !lock->Held()) return range;
    // Without a chosen start the file's number is never lowered: a range
    // taken by a batch with a higher start stays taken. A chosen start sets
    // the number, as the user asked.
    const int64_t keep = !bFixed && stored && *stored > n ? *stored : n;
    ini.Set(kNumberKey, kNumberKey, std::to_string(keep));
    if (!ini.Save(target)) {
        range.strError = std::strerror(errno);
        return range;
    }
    range.strError.clear();
    range.bSaved = true;
    return range;
}

bool SaveSettings(const ConversionSettings& settings) { return SaveSettings(settings, SettingsFilePath(), nullptr); }

std::string LoadVersionLine(const std::string& path) {
    IniFile ini;
    ini.Load(path);
    std::optional<std::string> line = ini.Get("Version", "Version");
    if (!line.has_value() || line->empty()) return kBuiltinVersionLine;
    return *line;
}

std::string LoadVersionLine() { return LoadVersionLine(GetAppFolder() + "Version.ini"); }
