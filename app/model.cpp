/*
 * Brings output settings into range, finds and creates folders, and formats the names, times, crop
 * choices and hints shown to the user. Settings hold row numbers into the fixed tables;
 * UpdateDerivedFields corrects them and copies the row values out, while OutputNamePrefix and
 * SystemSoftwareHint check their rows themselves and so also work on uncorrected settings. The
 * folder helpers rest on GetPathKind. GetAppFolder works out its answer once and sets the flag
 * that IsInstalledAppFolder reads.
 */
#include "app/model.h"

#include <pwd.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/video_title.h"

namespace {

// Guards each table lookup below: a table of four rows takes 0 to 3. The sign is tested before the
// cast, which would turn -1 into a huge unsigned number.
template <typename Table>
bool IndexInTable(int index, const Table& table) {
    return index >= 0 && static_cast<size_t>(index) < table.size();
}

}  // namespace

std::string HomeFolder() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0') return home;
    if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr) return pw->pw_dir;
    return "/";
}

namespace {

// Keeps the trailing slash, so a name can be appended directly: "/usr/bin/x" gives "/usr/bin/".
std::string FolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return "./";
    return path.substr(0, slash + 1);
}

}  // namespace

std::string DefaultOutputFolder() { return JoinPath(HomeFolder(), "TaveloPSPMovie/"); }

bool ConversionSettings::UpdateDerivedFields() {
    bool ok = true;
    if (!IndexInTable(nProfileIndex, ProfileTable)) {
        nProfileIndex = kDefaultProfileIndex;
        ok = false;
    }
    if (!IndexInTable(nResolutionIndex, ResolutionTable)) {
        nResolutionIndex = kDefaultResolutionIndex;
        ok = false;
    }
    if (!IndexInTable(nFramerateIndex, FramerateTable)) {
        nFramerateIndex = kDefaultFramerateIndex;
        ok = false;
    }
    if (!IndexInTable(nChannelsIndex, ChannelTable)) {
        // Channels have no fixed default row; theirs follows the profile. This must come after the
        // profile check, so that a corrected profile 2 gives row 1, stereo.
        nChannelsIndex = ChannelsIndexForProfile(nProfileIndex);
        ok = false;
    }
    if (!IndexInTable(nVideoFormatIndex, VideoFormatTable)) {
        nVideoFormatIndex = kDefaultVideoFormatIndex;
        ok = false;
    }
    nOutputWidth = ResolutionTable[nResolutionIndex].nWidth;
    nOutputHeight = ResolutionTable[nResolutionIndex].nHeight;
    dOutputFramerate = FramerateTable[nFramerateIndex].dFramerate;
    nChannels = ChannelTable[nChannelsIndex].nChannels;
    return ok;
}

const char* FormatTimeText(int64_t seconds) {
    // Shared by every caller; the next call overwrites it.
    static char text[64];
    if (seconds < 0) seconds = 0;
    // 3725 seconds gives "01:02:05". The casts to int lose nothing, as both remainders stay below
    // 60; the hours keep 64 bits.
    std::snprintf(text, sizeof text, "%02" PRId64 ":%02d:%02d", seconds / 3600,
                  static_cast<int>(seconds % 3600 / 60), static_cast<int>(seconds % 60));
    return text;
}

namespace {
bool g_installedAppFolder = false;
}

bool IsInstalledAppFolder() {
    // Called for its side effect: the flag is only meaningful once the folder has been worked out.
    GetAppFolder();
    return g_installedAppFolder;
}

std::string GetAppFolder() {
    // The lambda runs on the first call only; later calls return a copy of the same folder.
    static const std::string folder = [] {
        char buf[4096];
        // readlink writes no terminating zero, so the string is built from the count it returns.
        ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
        if (n <= 0) return std::string("./");
        std::string exeFolder = FolderOf(std::string(buf, static_cast<size_t>(n)));
        // Installed: <prefix>/bin/tavelo-psp with its data in <prefix>/share/tavelo-psp/.
        const std::string bin = "/bin/";
        // The leading slash in the pattern keeps "/opt/sbin/" from matching. "/usr/bin/" loses its
        // last five characters and becomes "/usr/share/tavelo-psp/", used only if that folder
        // exists.
        if (exeFolder.size() >= bin.size() &&
            exeFolder.compare(exeFolder.size() - bin.size(), bin.size(), bin) == 0) {
            std::string data = exeFolder.substr(0, exeFolder.size() - bin.size()) + "/share/tavelo-psp/";
            if (GetPathKind(data) == 2) {
                g_installedAppFolder = true;
                return data;
            }
        }
        return exeFolder;
    }();
    return folder;
}

int GetPathKind(const std::string& path) {
    struct stat st;
    // stat follows symbolic links, so a link to a folder counts as 2 and a dangling link as
    // nothing there.
    if (stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 2 : 1;
    if (errno == ENOENT || errno == ENOTDIR) return 0;
    return -1;
}

void CreateFolderPath(const std::string& folder) {
    std::string path = folder;
    if (!path.empty() && path.back() == '/') path.pop_back();
    if (path.empty() || GetPathKind(path) == 2) return;
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return;  // a bare name: nothing to build on
    // Parents come first, since mkdir makes one level only. With just "/a" present, "/a/b/c" makes
    // "/a/b" and then "/a/b/c"; the recursion ends at a folder that exists or below the root.
    if (slash > 0) CreateFolderPath(path.substr(0, slash));
    mkdir(path.c_str(), 0777);
}

std::string CreateFolderPathReason(const std::string& folder) {
    CreateFolderPath(folder);
    std::string path = folder;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const int kind = GetPathKind(path);
    if (kind == 2) return {};
    if (kind == 1) return "it is a file";
    // Walk up to the deepest folder that exists; making the one below it
    // tells why the path could not be made.
    std::string missing = path;
    // If "/a" exists but "/a/b/c" could not be made, missing moves up to "/a/b" and stops, because
    // its parent is there. Trying "/a/b/c" itself would only report that its parent is missing.
    for (;;) {
        const size_t slash = missing.rfind('/');
        if (slash == std::string::npos || slash == 0) break;
        const std::string parent = missing.substr(0, slash);
        if (GetPathKind(parent) != 0) break;
        missing = parent;
    }
    if (mkdir(missing.c_str(), 0777) != 0) return std::strerror(errno);
    return "it could not be made";
}

std::string JoinPath(const std::string& folder, const std::string& name) {
    if (folder.empty() || folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

std::string OutputVideoName(int64_t number, const char* prefix) {
    char name[40];
    std::snprintf(name, sizeof name, "%s%05" PRId64 ".MP4", prefix, number);
    return name;
}

std::string OutputThumbName(int64_t number, const char* prefix) {
    char name[40];
    std::snprintf(name, sizeof name, "%s%05" PRId64 ".THM", prefix, number);
    return name;
}

const char* OutputNamePrefix(const ConversionSettings& settings) {
    // An index outside the table falls back to the default row here without changing the settings.
    const int row = IndexInTable(settings.nVideoFormatIndex, VideoFormatTable) ? settings.nVideoFormatIndex
                                                                                : kDefaultVideoFormatIndex;
    return VideoFormatTable[row].prefix;
}

std::string SystemSoftwareHint(int nVideoFormatIndex, int nResolutionIndex) {
    int version = 0;
    if (IndexInTable(nVideoFormatIndex, VideoFormatTable))
        version = VideoFormatTable[nVideoFormatIndex].nSystemSoftware;
    // The higher requirement wins: H.264 (200) with 480X272 (330) gives 330, written as 3.30. An
    // index outside its table adds no requirement.
    if (IndexInTable(nResolutionIndex, ResolutionTable) && ResolutionTable[nResolutionIndex].nSystemSoftware > version)
        version = ResolutionTable[nResolutionIndex].nSystemSoftware;
    if (version == 0) return "Plays on every PSP";
    char text[64];
    // 2.0 and 3.30, as the PSP's system software versions are written.
    if (version % 100 == 0)
        std::snprintf(text, sizeof text, "Needs PSP system software %d.0 or later", version / 100);
    else
        std::snprintf(text, sizeof text, "Needs PSP system software %d.%02d or later", version / 100, version % 100);
    return text;
}

std::string CropChoiceText(const CropChoice& crop) {
    switch (crop.mode) {
        case CropChoice::Mode::Auto: return "auto";
        case CropChoice::Mode::None: return "none";
        case CropChoice::Mode::Manual: break;
    }
    char text[64];
    std::snprintf(text, sizeof text, "%d:%d:%d:%d", crop.nTop, crop.nBottom, crop.nLeft, crop.nRight);
    return text;
}

bool ParseCropChoice(const std::string& text, CropChoice* crop) {
    if (strcasecmp(text.c_str(), "auto") == 0) {
        *crop = CropChoice{};
        return true;
    }
    if (strcasecmp(text.c_str(), "none") == 0) {
        *crop = CropChoice{CropChoice::Mode::None};
        return true;
    }
    // Parsed into v first, so a text that fails halfway leaves *crop untouched.
    int v[4];
    const char* p = text.c_str();
    for (int i = 0; i < 4; ++i) {
        if (*p < '0' || *p > '9') return false;
        long n = 0;
        while (*p >= '0' && *p <= '9') {
            n = n * 10 + (*p++ - '0');
            // Checked after each digit, so n stays below 100000 and cannot overflow however long
            // the text is.
            if (n > 9999) return false;
        }
        v[i] = static_cast<int>(n);
        // The first three counts must be followed by a colon, which is stepped over; "1:2:3" fails
        // here. After the fourth, the end of the text is required instead.
        if (i < 3 && *p++ != ':') return false;
    }
    if (*p != '\0') return false;
    *crop = CropChoice{CropChoice::Mode::Manual, v[0], v[1], v[2], v[3]};
    return true;
}

std::string VideoItemTitle(const VideoItemData& item) {
    if (!item.strTitle.empty()) return item.strTitle;
    if (!item.strDefaultTitle.empty()) return item.strDefaultTitle;
    // Worked out afresh on each call; the item itself is not changed.
    return TidyTitleFromName(item.filepath);
}
