// What a source offers besides its picture: its audio streams, its subtitle
// streams and the subtitle files lying beside it; the default choice among
// them and the text that describes a choice. Plain C++ over libavformat.
#pragma once

#include <string>
#include <vector>

#include "app/model.h"

namespace media {

struct AudioTrack {
    int nIndex = -1;          // stream index in the file
    std::string strLanguage;  // ISO 639 code as the file tags it ("" when untagged)
    std::string strTitle;
    std::string strCodec;     // "AAC", "MP3", ...
    int nChannels = 0;
    bool bDefault = false;
};

struct SubtitleTrack {
    int nIndex = -1;
    std::string strLanguage;
    std::string strTitle;
    std::string strCodec;  // "SubRip", "ASS", "DVD", ...
    bool bPicture = false;  // bitmaps (DVD, Blu-ray) rather than text
    bool bDefault = false;
    bool bForced = false;
};

// A subtitle file beside the source: the same base name with .srt, .ass,
// .ssa or .vtt, maybe with a language part between ("film.en.srt").
struct SubtitleFile {
    std::string strPath;
    std::string strLanguage;  // the language part, "" when there is none
};

struct MediaTracks {
    int status = -1;          // 0 when the file could be read
    int nVideoStream = -1;    // the picture stream a conversion takes
    std::vector<AudioTrack> audio;
    std::vector<SubtitleTrack> subtitles;
    std::vector<SubtitleFile> files;
};

// Reads the streams of the file and looks for subtitle files beside it.
MediaTracks ProbeTracks(const std::string& path);

// The subtitle files beside `path`, sorted by name.
std::vector<SubtitleFile> FindSubtitleFiles(const std::string& path);

// True for "en"/"eng", "de"/"ger"/"deu" and so on: two- and three-letter
// ISO 639 codes (either three-letter form) of one language, any case.
bool SameLanguage(const std::string& a, const std::string& b);
// True when `code` is a two- or three-letter code of letters only.
bool IsLanguageCode(const std::string& code);
// "Japanese" for "ja"/"jpn"; the code itself for a code not in the table;
// "Unknown" for an empty code.
std::string LanguageName(const std::string& code);

// The default choice: the audio stream in the preferred language, else the
// default-flagged one, else the first; subtitles: forced subtitles in the
// chosen audio's language, else a file or stream in the preferred subtitle
// language, else none. A file with at most one audio stream keeps
// nAudioStream at -1 (the engine takes the only one anyway). strText is the
// choice's TrackChoiceText.
TrackChoice DefaultTrackChoice(const MediaTracks& tracks, const std::string& audioLanguage,
                               const std::string& subtitleLanguage);

// A choice kept from an earlier session, as far as it still fits the file:
// an audio or subtitle stream the file no longer has, or a subtitle file
// that is gone, falls back to the default's part. strText is set anew.
TrackChoice KeptTrackChoice(const MediaTracks& tracks, const TrackChoice& kept, const TrackChoice& defaults);

// "Audio: #2 Japanese (AAC 2ch) · Subtitles: #1 English, burned in" (the
// streams' numbers among those of their kind); empty when the file has at
// most one audio stream and nothing is burned in.
std::string TrackChoiceText(const MediaTracks& tracks, const TrackChoice& choice);

// Sets the choice's strText and its streams' numbers (nAudioNumber,
// nSubtitleNumber) after its streams were chosen.
void DescribeTrackChoice(const MediaTracks& tracks, TrackChoice* choice);

// The number a user sees for a stream: its place among the file's streams
// of its kind (audio or subtitles), from 1; 0 when the file has no such
// stream. mpv numbers its tracks the same way.
int TrackNumber(const MediaTracks& tracks, int streamIndex, bool audio);
inline int PlayerTrackId(const MediaTracks& tracks, int streamIndex, bool audio) {
    return TrackNumber(tracks, streamIndex, audio);
}
// The stream index of the file's audio or subtitle stream number `number`
// (from 1); -1 when there is no such stream.
int StreamOfTrackNumber(const MediaTracks& tracks, int number, bool audio);

// One line per stream and file, for the probe's summary:
//   "audio #1: jpn, AAC 2ch, default"
std::vector<std::string> TrackSummaryLines(const MediaTracks& tracks);

}  // namespace media
