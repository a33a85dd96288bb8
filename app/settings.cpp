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

constexpr int kRows = 15;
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
        if (slash != std::string::npos && slash > 0) CreateFolderPath(path.substr(0, slash));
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

// The number stored in a loaded file, if any.
std::optional<int> StoredNumber(const IniFile& ini) {
    std::optional<std::string> value = ini.Get(kNumberKey, kNumberKey);
    if (!value.has_value() || value->empty()) return std::nullopt;
    return ParseDecimal(value->c_str());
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
    if (!installed && access(appFolder.c_str(), W_OK) == 0) return JoinPath(appFolder, "Settings.ini");
    return ConfigFolder() + "Settings.ini";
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
            s.*row.textField = present ? *value : DefaultOutputFolder();
            continue;
        }
        int n = present ? ParseDecimal(value->c_str()) : DefaultOfRow(row, s);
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

bool SaveSettings(const ConversionSettings& settings, const std::string& path, std::string* error) {
    ConversionSettings s = settings;
    s.UpdateDerivedFields();  // width and height are written for information
    SettingsLock lock(path);
    if (!lock.Held()) {
        if (error != nullptr) *error = lock.Error();
        return false;
    }
    IniFile ini;
    ini.Load(path);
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
    if (ini.Save(path)) return true;
    if (error != nullptr) *error = std::strerror(errno);
    return false;
}

FileNumberRange ReserveFileNumbers(const std::string& path, int nWanted, int nCount, bool bFixed) {
    FileNumberRange range;
    range.nFirst = nWanted;
    SettingsLock lock(path);
    if (!lock.Held()) {
        range.strError = lock.Error();
        return range;
    }
    IniFile ini;
    ini.Load(path);
    const std::optional<int> stored = StoredNumber(ini);
    int64_t first = nWanted;
    if (!bFixed && stored && *stored > first) first = *stored;
    const int64_t next = first + (nCount > 0 ? nCount : 0);
    if (next > INT_MAX) {
        range.strError = "the file number would pass " + std::to_string(INT_MAX);
        return range;
    }
    range.nFirst = static_cast<int>(first);
    // Without a chosen start the file's number is never lowered: a range
    // taken by a batch with a higher start stays taken. A chosen start sets
    // the number, as the user asked.
    const int64_t keep = !bFixed && stored && *stored > next ? *stored : next;
    ini.Set(kNumberKey, kNumberKey, std::to_string(keep));
    if (!ini.Save(path)) {
        range.strError = std::strerror(errno);
        return range;
    }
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
