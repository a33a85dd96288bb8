// The headless front-end: `tavelo-psp convert [options] FILE...` and the
// program's help and version texts. It fills the job list and the settings
// the same way the main window does and runs the same batch.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/model.h"
#include "app/video_title.h"
#include "media/tracks.h"

// Output settings given on the command line; unset ones come from the
// settings file.
struct ConvertOptions {
    std::optional<std::string> strOutputFolder;
    std::optional<int> nProfileIndex;
    std::optional<int> nResolutionIndex;
    std::optional<int> nFramerateIndex;
    std::optional<int> nVideoBitrate;
    std::optional<int> nAudioBitrate;
    std::optional<int> nChannelsIndex;
    std::optional<int> nVolume;
    bool bLetterbox = false;
    bool bTwoPass = false;
    std::optional<int> nVideoFileNumber;
    bool bVerbose = false;
    bool bYes = false;  // answer Yes to the free-space question
    bool bTransfer = false;                 // copy the converted files to the PSP afterwards
    std::optional<std::string> strDevice;   // the PSP's mount point for --transfer
    std::optional<int> nVideoFormatIndex;   // --format: row of VideoFormatTable
    bool bForce = false;                    // --device need not hold a PSP folder
    std::optional<std::string> strAudioLanguage;     // --audio-language: ISO 639 code
    std::optional<int> nAudioStream;                 // --audio-stream: audio stream number in each file, from 1
    std::optional<std::string> strSubtitles;         // --subtitles: "auto", "none", a stream number or a file
    std::optional<std::string> strSubtitleLanguage;  // --subtitle-language: ISO 639 code
    std::optional<CropChoice> crop;                  // --crop: auto, none or T:B:L:R for every file
    std::optional<int> nDeinterlaceIndex;            // --deinterlace: 0 auto, 1 on, 2 off
    std::optional<std::string> strSubtitleEncoding;  // --subtitle-encoding: iconv name
    std::optional<std::string> strTitle;             // --title: the title of the one file given
    std::optional<TitleSource> titleSource;          // --title-from: tag or name, for every file
    std::vector<std::string> files;
};

// Parses the arguments after "convert". On a usage error returns false and
// sets *error to the reason.
bool ParseConvertOptions(const std::vector<std::string>& args, ConvertOptions* options, std::string* error);

// Applies the given options over settings loaded from the file; recomputes
// the derived fields. A profile sets its bit rates and channel row first;
// explicit bit rates and channels win over it. Power-off after the batch is
// a choice of the window only and is switched off here.
void ApplyConvertOptions(const ConvertOptions& options, ConversionSettings* settings);

// The audio stream and subtitles of one file under the track options: the
// file's default choice (already made from the preferred languages) with
// --audio-stream, --subtitles and --subtitle-encoding applied, against the
// file's probed tracks.
// False, with the reason, when the file has no such audio or subtitle stream
// or the subtitle file is missing.
bool ApplyTrackOptions(const ConvertOptions& options, const media::MediaTracks& tracks, TrackChoice* choice,
                       std::string* error);

// The whole command; argv holds the arguments after "convert". Exit status:
// 0 every file converted, 1 any file skipped or failed (or nothing was
// converted: not enough space without --yes, the file number could not be
// saved without --number), 2 usage error.
int RunConvertCommand(const std::vector<std::string>& args);

// `tavelo-psp` itself: help, version, and the commands.
int TaveloMain(int argc, char** argv);

const char* UsageText();
std::string VersionText();
