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

// Which audio stream a job converts and which subtitles it burns into the
// picture. Stream numbers are the source's own stream indices. The empty
// choice (every field as initialised) converts the way a file with one
// audio stream and no subtitles always has.
struct TrackChoice {
    int nVideoStream = -1;         // the picture stream the audio goes with; set with nAudioStream
    int nAudioStream = -1;         // the chosen audio stream; -1: the first one
    int nSubtitleStream = -1;      // subtitle stream burned in; -1: none from the file itself
    std::string strSubtitleFile;   // subtitle file burned in instead; empty: none
    std::string strSubtitleEncoding;  // what that file is written in (iconv name); empty: found from its bytes
    std::string strText;           // the choice as the row shows it; empty: nothing to choose
    // The chosen streams' numbers among the file's streams of their kind, from
    // 1 (0: none chosen), as the user and the saved job list know them; set
    // with strText.
    int nAudioNumber = 0;
    int nSubtitleNumber = 0;

    bool HasSubtitles() const { return nSubtitleStream >= 0 || !strSubtitleFile.empty(); }
    bool operator==(const TrackChoice&) const = default;
};

// How a job's black bars are cut off before its picture is scaled. Only
// jobs converted with the aspect kept (letterbox) are cropped; stretched
// pictures stay as they are.
struct CropChoice {
    enum class Mode {
        Auto,    // the bars found in the source (none found: nothing cut)
        None,    // nothing cut
        Manual,  // the rows and columns below
    };
    Mode mode = Mode::Auto;
    int nTop = 0, nBottom = 0, nLeft = 0, nRight = 0;  // Manual: cut off each edge, pixels

    bool operator==(const CropChoice&) const = default;
};

// "auto", "none" or "T:B:L:R" (the manual counts).
std::string CropChoiceText(const CropChoice& crop);
// Reads the texts CropChoiceText writes ("auto" and "none" in any case; four
// counts of 0 to 9999 separated by ':'). False for anything else; *crop is
// then unchanged.
bool ParseCropChoice(const std::string& text, CropChoice* crop);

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
    TrackChoice tracks;        // audio stream and subtitles of this file
    CropChoice crop;           // black bars cut off (with the aspect kept)
    // The title the converted video shows on the PSP: the user's own
    // (strTitle, which always wins), else the default found when the file
    // was added (its title tag or its tidied file name). VideoItemTitle()
    // gives the one that counts.
    std::string strTitle;         // UTF-8; empty: not written by the user
    std::string strDefaultTitle;  // UTF-8; empty: the tidied file name
};

// The job's title: strTitle, else strDefaultTitle, else the tidied file name.
std::string VideoItemTitle(const VideoItemData& item);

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
    TrackChoice tracks;      // copied from the entry
    CropChoice crop;         // copied from the entry
    std::string strTitle;    // VideoItemTitle of the entry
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
    int nSystemSoftware = 0;  // the PSP system software it needs, x100 (330: 3.30); 0 every PSP
};

// The PSP's own screen size, 480 x 272, plays from system software 3.30 on;
// the older sizes play on every PSP.
inline constexpr std::array<ResolutionRow, 4> ResolutionTable = {{
    {"320X240", 320, 240},
    {"368X208", 368, 208},
    {"400X192", 400, 192},
    {"480X272", 480, 272, 330},
}};

// The video formats a PSP plays. Each has its own file names and its own
// folder on the PSP ("MP_ROOT/<folder>"); the file number counter is shared,
// so names never collide across formats.
struct VideoFormatRow {
    const char* text;     // shown in the "Video Format" list
    const char* prefix;   // file name prefix: "M4V%05d.MP4" / "MAQ%05d.MP4"
    const char* folder;   // the PSP's folder below MP_ROOT
    int nSystemSoftware;  // the PSP system software it needs, x100 (200: 2.0); 0 every PSP
};

inline constexpr std::array<VideoFormatRow, 2> VideoFormatTable = {{
    {"MPEG-4 (every PSP)", "M4V", "100MNV01", 0},
    {"H.264 AVC (PSP system software 2.0 or later)", "MAQ", "100ANV01", 200},
}};
inline constexpr int kVideoFormatMpeg4 = 0;
inline constexpr int kVideoFormatAvc = 1;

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
inline constexpr int kDefaultVideoFormatIndex = kVideoFormatMpeg4;
// A PSP lists only five-digit numbers: M4V00000 to M4V99999.
inline constexpr int kMinVideoFileNumber = 0;
inline constexpr int kMaxVideoFileNumber = 99999;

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
    int nResolutionIndex = kDefaultResolutionIndex;  // 0-3, row of ResolutionTable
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
    int nVideoFormatIndex = kDefaultVideoFormatIndex;     // 0-1, row of VideoFormatTable
    std::string strAudioLanguage;     // ISO 639 code of the preferred audio language; empty: none
    std::string strSubtitleLanguage;  // ISO 639 code of the preferred subtitle language; empty: none
    // The main window's last place and size on its screen, "x,y,width,height"
    // in device-independent pixels (the frame's top left, the inside's size);
    // empty before the first close.
    std::string strWindowPlace;
    // The folder the Add dialogs showed last; empty: the working folder.
    std::string strAddFolder;
    int nDeinterlaceIndex = 0;        // 0 Automatic (sources flagged interlaced), 1 Always, 2 Never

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
// The same, and why it failed: "" when the folder is there afterwards, else
// the system's reason for the first folder that could not be made ("Read-only
// file system"), or "it is a file" when a file stands in the way.
std::string CreateFolderPathReason(const std::string& folder);

// folder + "/" + name, the "/" left out when folder already ends in one
// (or is empty).
std::string JoinPath(const std::string& folder, const std::string& name);

// "M4V%05d.MP4" / "M4V%05d.THM" with the given number (not cut to 5 digits);
// another format's prefix ("MAQ") in place of "M4V" when given.
std::string OutputVideoName(int64_t number, const char* prefix = "M4V");
std::string OutputThumbName(int64_t number, const char* prefix = "M4V");

// The file name prefix of the settings' video format.
const char* OutputNamePrefix(const ConversionSettings& settings);

// What the chosen format and picture size ask of the PSP: "Plays on every
// PSP", or "Needs PSP system software 2.0 or later" with the highest version
// of the two choices (3.30 for 480X272).
std::string SystemSoftwareHint(int nVideoFormatIndex, int nResolutionIndex);
