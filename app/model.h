// The records the whole program shares (job list entries, the per-job table,
// the output settings), the fixed tables the output settings are chosen from,
// and four small helpers. Everything here is used on the UI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/image.h"

// One entry per file in the job list. The main window keeps them in a
// VideoItemList in list order; row i of the list always shows entry i and
// the list owns its entries.
struct VideoItemData {
    media::ImagePtr pThumbImage;  // 89 x 68 list thumbnail (shared, read-only); null = none
    std::string filepath;         // full path of the source file, UTF-8
    double dSourceLength = 0.0;   // seconds: the longer of the audio and the video stream
    double dFrames = 0.0;         // dSourceLength * dFramerate
    double dStartTime = 0.0;      // trim start, seconds
    double dEndTime = 0.0;        // trim end, seconds (dSourceLength when added)
    int nWidth = 0;               // source picture size, pixels
    int nHeight = 0;
    double dFileSizeMB = 0.0;  // (size in bytes, low 32 bits) / 1048576
    double dFramerate = 0.0;   // frames per second
};

using VideoItemList = std::vector<std::unique_ptr<VideoItemData>>;

// One job per list entry, rebuilt as a whole by GetSourceInformation
// (app/job_table.h) and read by row position.
struct SourceInformation {
    std::string filepath;        // copied from the entry
    double dSourceLength = 0.0;  // from a fresh probe of the file
    std::string strOutputFile;   // strOutputFolder + "M4V%05d.MP4" (nVideoFileNumber + row)
    double dFramerate = 0.0;     // from the fresh probe
    double dStartTime = 0.0;     // copied from the entry
    double dEndTime = 0.0;       // copied from the entry
    int nWidth = 0;              // from the fresh probe
    int nHeight = 0;
    std::string strThmFile;  // strOutputFolder + "M4V%05d.THM", same number
};

using SourceTable = std::vector<SourceInformation>;

// ---------------------------------------------------------------------------
// Fixed tables.

struct ProfileRow {
    const char* text;   // shown in the profile box exactly as it stands
    int nVideoBitrate;  // kbit/s
    int nAudioBitrate;  // kbit/s
};

inline constexpr std::array<ProfileRow, 6> ProfileTable = {{
    {"Lowest Quality,  Video: 150kbps,  Audio: 16kbps,   1 Channels, Mono", 150, 16},
    {"Low Quality,       Video: 300kbps,  Audio: 32kbps,   1 Channels, Mono", 300, 32},
    {"Normal Quality,  Video: 450kbps,  Audio: 48kbps,   2 Channels, Stereo", 450, 48},
    {"Medium Quality, Video: 600kbps,  Audio: 64kbps,   2 Channels, Stereo", 600, 64},
    {"High Quality,      Video: 800kbps,  Audio: 96kbps,    2 Channels, Stereo", 800, 96},
    {"Superb Quality,  Video: 1000kbps, Audio: 128kbps, 2 Channels, Stereo", 1000, 128},
}};

struct ResolutionRow {
    const char* text;
    int nWidth;
    int nHeight;
};

inline constexpr std::array<ResolutionRow, 3> ResolutionTable = {{
    {"320X240", 320, 240},
    {"368X208", 368, 208},
    {"400X192", 400, 192},
}};

struct FramerateRow {
    const char* text;
    double dFramerate;
};

inline constexpr std::array<FramerateRow, 2> FramerateTable = {{
    {"14.985", 14.985},
    {"29.97", 29.97},
}};

struct ChannelRow {
    const char* text;
    int nChannels;
};

inline constexpr std::array<ChannelRow, 2> ChannelTable = {{
    {"1 Channels, Mono", 1},
    {"2 Channels, Stereo", 2},
}};

// The channel row that goes with a profile row: stereo (1) for rows 2 and up,
// mono (0) below.
constexpr int ChannelsIndexForProfile(int nProfileIndex) { return nProfileIndex >= 2 ? 1 : 0; }

inline constexpr int kDefaultProfileIndex = 2;
inline constexpr int kDefaultResolutionIndex = 2;
inline constexpr int kDefaultFramerateIndex = 0;
inline constexpr int kDefaultVideoFileNumber = 20005;

// The user's home folder: $HOME, else the password database's entry.
std::string HomeFolder();

// "~/TaveloPSPMovie/" with the user's real home folder ($HOME, else the
// password database); ends in "/".
std::string DefaultOutputFolder();

// ---------------------------------------------------------------------------
// The output settings of the main window; loaded and saved by app/settings.h,
// copied into the converter for every job.
struct ConversionSettings {
    int nProfileIndex = kDefaultProfileIndex;        // 0-5, row of ProfileTable
    int nResolutionIndex = kDefaultResolutionIndex;  // 0-2, row of ResolutionTable
    int nOutputWidth = 400;                          // derived from nResolutionIndex
    int nOutputHeight = 192;                         // derived from nResolutionIndex
    int nFramerateIndex = kDefaultFramerateIndex;    // 0-1, row of FramerateTable
    double dOutputFramerate = 14.985;                // derived from nFramerateIndex
    int nVideoBitrate = 450;                         // kbit/s
    int nAudioBitrate = 48;                          // kbit/s
    int nChannelsIndex = 1;                          // 0-1, row of ChannelTable
    int nChannels = 2;                               // derived from nChannelsIndex
    bool bKeepAspect = false;                        // letterbox to keep the aspect
    int nVolume = 100;                               // percent, 100 = unchanged
    bool b2PassEncode = false;
    int nVideoFileNumber = kDefaultVideoFileNumber;       // first output number of the next batch
    bool bShutdownComputer = false;                       // shut down after a batch
    std::string strOutputFolder = DefaultOutputFolder();  // ends in "/" normally
    int nAspectRatio = 1;                                 // hidden "4:3"/"16:9" choice; unused

    // Recomputes nOutputWidth/Height, dOutputFramerate and nChannels from
    // their indices. An index outside its table is first set to the table's
    // default row. Returns false when an index had to be corrected.
    bool UpdateDerivedFields();
};

// ---------------------------------------------------------------------------
// Helpers.

// Whole seconds as "%02d:%02d:%02d" (hours not limited to two digits).
// The text lives in one shared buffer that the next call overwrites.
// Negative values are formatted as 0.
const char* FormatTimeText(int64_t seconds);

// The program folder with a trailing "/": the folder of the running
// executable (/proc/self/exe); when the executable lies in ".../bin/" and
// "../share/tavelo-psp/" exists, that data folder instead.
std::string GetAppFolder();
// True when GetAppFolder() is an installed program's data folder.
bool IsInstalledAppFolder();

// 2 = a folder exists there, 1 = a file (or anything else that is not a
// folder), 0 = nothing there (no such file or path), -1 = any other failure.
int GetPathKind(const std::string& path);

// Creates the folder and every missing folder above it. Failures are not
// reported; callers check with GetPathKind.
void CreateFolderPath(const std::string& folder);

// folder + "/" + name, the "/" left out when folder already ends in one
// (or is empty).
std::string JoinPath(const std::string& folder, const std::string& name);

// "M4V%05d.MP4" / "M4V%05d.THM" with the given number (not cut to 5 digits).
std::string OutputVideoName(int64_t number);
std::string OutputThumbName(int64_t number);
