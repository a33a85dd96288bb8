// Test-media generator: writes small, deterministic media files of any
// container/codec combination the linked FFmpeg can encode, so that tests never
// need downloaded or committed samples.
//
// Typical use in a test:
//
//     mkmedia::TempDir dir("probe");                       // removed at scope end
//     std::string path = dir.file("in.avi");
//     auto r = mkmedia::make_media(mkmedia::preset("avi_mpeg4_mp3"), path);
//     ASSERT_TRUE(r.ok) << r.error;
//
// Picture content: a diagonal gradient that moves with the frame index, a white
// square sliding left to right, and the frame index written as 16 black/white
// cells in a band along the top (pictures at least 64 x 32; read it back with
// read_frame_index). Audio content: a sine tone, a square wave or a constant
// sample value with an exact amplitude in 16-bit units, the same on every
// channel, so volume tests can check values (exact with PCM codecs).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libavutil/rational.h>
}

namespace mkmedia {

enum class AudioContent {
    sine,      // tone_amplitude * sin(2 pi tone_hz t)
    square,    // +tone_amplitude / -tone_amplitude, tone_hz periods per second
    constant,  // every sample equals tone_amplitude
    silence,   // every sample 0
};

// One subtitle cue: shown from start to end (seconds) with its text. In
// picture subtitles the text is not drawn: the cue is a white box of
// box_w x box_h at (box_x, box_y) of a canvas the size of the video.
struct SubtitleCue {
    double start = 0.0;
    double end = 1.0;
    std::string text = "\u2588\u2588\u2588\u2588";
    int box_x = 0, box_y = 0, box_w = 0, box_h = 0;
};

// A subtitle stream: encoder "ass", "subrip", "mov_text" (text) or
// "dvdsub" (pictures).
struct SubtitleTrackRecipe {
    std::string codec = "ass";
    std::string language;
    bool is_default = false;
    bool forced = false;
    std::vector<SubtitleCue> cues;
};

struct MediaRecipe {
    // FFmpeg muxer name: avi, mp4, mov, asf, mpeg, vob, vcd, svcd, rm, swf,
    // matroska, webm, dv, 3gp, flv, mpegts, mp3, wav, ...
    std::string container = "avi";

    // Video: encoder name ("mpeg4", "libx264", "wmv2", ...); "" = no video.
    std::string video_codec = "mpeg4";
    int width = 320;
    int height = 240;
    AVRational frame_rate{25, 1};
    AVRational sample_aspect{1, 1};  // display aspect = width * sar / height
    bool interlaced = false;         // interlaced coding, top field first
    // The pattern moves two steps a frame (moment 2n in frame n); with
    // `interlaced` the bottom field shows the step between (2n + 1), as a
    // camera recording fields at twice the frame rate does. Without it, the
    // progressive original of such a recording.
    bool field_motion = false;
    // With `interlaced`: the fields are drawn as above, but the stream is
    // coded and flagged progressive (interlaced video stored as progressive,
    // as careless transfers and some cameras write it).
    bool flagged_progressive = false;
    // With `interlaced`: the bottom field comes first (the odd rows show
    // moment 2n, the even rows 2n + 1), as DV and some capture cards write.
    bool bottom_first = false;
    // "" = yuv420p when the encoder takes it, else its first 8-bit planar YUV
    // format. Any other YUV layout (10/12-bit, with alpha, semi-planar) is
    // drawn in 8-bit planar YUV of the same chroma layout and converted.
    std::string pix_fmt;
    // Colour description written with the stream (the pixel values are
    // drawn as they are: a full range flag makes the same values mean
    // darker blacks and brighter whites).
    AVColorRange color_range = AVCOL_RANGE_UNSPECIFIED;
    AVColorPrimaries color_primaries = AVCOL_PRI_UNSPECIFIED;
    AVColorTransferCharacteristic color_trc = AVCOL_TRC_UNSPECIFIED;
    AVColorSpace colorspace = AVCOL_SPC_UNSPECIFIED;
    // Instead of the moving pattern: 75 % colour bars (white, yellow, cyan,
    // green, magenta, red, blue, black, left to right) in BT.709 with a
    // grey square (luma 180) sliding across them, 4 pixels a frame.
    bool color_bars = false;
    // HDR: the SDR BT.709 picture drawn (bars or pattern) is converted by the
    // libraries' colour conversion into 10-bit 4:2:0 BT.2020 with this
    // transfer, SDR white at 100 cd/m², and the stream is tagged so.
    enum class Hdr { none, hlg, pq };
    Hdr hdr = Hdr::none;
    int video_bit_rate = 400000;
    int gop_size = 12;
    int max_b_frames = 0;
    std::map<std::string, std::string> video_options;  // extra encoder options (avcodec_open2 dictionary)

    // Audio: encoder name ("mp2", "aac", "libmp3lame", "ac3", "pcm_s16le", ...); "" = no audio.
    std::string audio_codec = "mp2";
    int sample_rate = 44100;
    int channels = 2;  // layout: FFmpeg's default for the count (6 -> 5.1)
    int audio_bit_rate = 64000;
    AudioContent audio_content = AudioContent::sine;
    int tone_amplitude = 10000;  // 16-bit units
    double tone_hz = 440.0;
    std::map<std::string, std::string> audio_options;

    // Timing, in seconds.
    double duration = 2.0;       // length of the video; audio ends at the same time
    double audio_start = 0.0;    // first audio sample this much later than the first picture
    double timestamp_jump_at = -1.0;  // < 0: no jump; else packets at or after this time...
    double timestamp_jump = 0.0;      // ...get this much added to their timestamps

    std::string title;  // container metadata "title" ("" = none)

    // Display matrix written with the video stream, as phones write it: the
    // picture is stored turned, and a player turns it clockwise by
    // display_rotation degrees (0, 90, 180 or 270) and then, with
    // display_mirror, mirrors it left to right to show it upright. width and
    // height are the stored size; the upright picture is height x width after
    // a turn of 90 or 270. The picture pattern is drawn upright, so whatever
    // shows it upright reads the frame index band as usual. Containers that
    // keep display matrices: mp4, mov and their relatives.
    bool display_matrix = false;
    int display_rotation = 0;
    bool display_mirror = false;
    // Instead of the moving pattern: a flat mid-grey picture (luma 128) with
    // a white bar (luma 235) along the top edge of the upright picture from
    // its top-left corner, half the picture wide and an eighth high. Where
    // the bar lies, and that it is wide rather than tall, tells every turn
    // and mirroring apart (corner_mark_at reads it back).
    bool corner_mark = false;
    // Black bars inside the frame, as a film letterboxed (or pillarboxed)
    // onto a disc: the picture is drawn into the rectangle left inside this
    // many rows and columns of video black (luma 16, neutral chroma) at each
    // edge. Even counts for 4:2:0 pictures.
    int bars_top = 0, bars_bottom = 0, bars_left = 0, bars_right = 0;
    // Pictures before this time (seconds) are video black throughout, bars
    // and all, as a film's dark opening is.
    double black_until = 0.0;

    // Languages and more streams, for track choice and subtitle tests.
    std::string audio_language;   // language tag of the first audio stream ("" = none)
    bool audio_default = false;   // the first audio stream carries the default flag
    struct ExtraAudio {
        double tone_hz = 880.0;   // each stream its own tone, to tell them apart in an output
        std::string language;
        bool is_default = false;
    };
    std::vector<ExtraAudio> extra_audio;  // more audio streams, same codec and format as the first
    std::vector<SubtitleTrackRecipe> subtitles;  // subtitle streams, after the audio streams
};

struct Result {
    bool ok = true;
    std::string error;  // what failed, with the library's error text
};

// Writes the media file described by `recipe` to `path` (overwritten).
Result make_media(const MediaRecipe& recipe, const std::string& path);

// The ASS script header the text streams and files are written with: one
// "Default" style, white text with a black outline, bottom centre.
std::string ass_header();

// Writes cues as a subtitle file: kind "srt" or "ass". `encoding` (an iconv
// name, "" for UTF-8) is what the file is written in; "UTF-16LE" and
// "UTF-16BE" start with their byte-order mark, others have none.
Result write_subtitle_file(const std::string& path, const std::string& kind, const std::vector<SubtitleCue>& cues,
                           const std::string& encoding = "");

// Named recipes for the inputs the converter must handle. Sizes and
// rates respect each codec's limits (see the table in mkmedia_presets.cpp).
// find_preset returns nothing for an unknown name; preset() then returns a
// recipe whose container names the problem, so make_media fails with that text.
std::optional<MediaRecipe> find_preset(const std::string& name);
MediaRecipe preset(const std::string& name);
std::vector<std::string> preset_names();
// One-line description of a preset ("" for an unknown name).
std::string preset_description(const std::string& name);

// Damaged files. truncate_file keeps the first keep_fraction (0..1) of the
// bytes. damage_file overwrites `bytes` bytes starting at at_fraction of the
// size with pseudo-random garbage from `seed`; every overwritten byte differs
// from the one it replaces.
Result truncate_file(const std::string& path, double keep_fraction);
Result damage_file(const std::string& path, double at_fraction, size_t bytes, unsigned seed);
// Writes `bytes` pseudo-random bytes (not a media file at all).
Result write_garbage_file(const std::string& path, size_t bytes, unsigned seed);

// A fresh private folder "tavelo-<tag>-XXXXXX" under $TMPDIR (or /tmp);
// empty on failure. The caller removes it (remove_tree) or uses TempDir.
std::string temp_dir(const std::string& tag);
// Removes a folder and everything in it; false when that failed.
bool remove_tree(const std::string& path);

// Owns a temporary folder for one test; removes it on destruction.
class TempDir {
public:
    explicit TempDir(const std::string& tag) : path_(temp_dir(tag)) {}
    ~TempDir() {
        if (!path_.empty()) remove_tree(path_);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    bool ok() const { return !path_.empty(); }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Reads the frame index written into a picture's top band from its luma plane;
// -1 when the picture is too small or the band cannot be read.
int read_frame_index(const uint8_t* luma, int linesize, int width, int height);

// Where the bar of a corner_mark picture lies in a picture (or in the part of
// it given by left/top/width/height): the corner it starts from, and whether
// it runs along the horizontal edge as drawn. Decided from luma samples
// (bright > 185 counts as the bar; 8-bit luma of limited or full range), so
// it survives scaling and lossy coding.
enum class Corner { none, top_left, top_right, bottom_left, bottom_right };
struct MarkPlace {
    Corner corner = Corner::none;
    bool horizontal = false;  // wider than tall, as drawn in the upright picture
};
MarkPlace corner_mark_at(const uint8_t* luma, int linesize, int left, int top, int width, int height);
const char* corner_name(Corner c);

// What libavformat/libavcodec see in a file; for checks in tests.
struct StreamInfo {
    std::string type;   // "video", "audio", "subtitle", "data", "other"
    std::string codec;  // codec name as avcodec_get_name reports it ("mpeg4", "h264", "mp3", ...)
    int width = 0, height = 0;
    AVRational sample_aspect{0, 1};
    AVRational frame_rate{0, 1};  // average rate, else the real base rate
    int field_order = 0;          // AVFieldOrder value
    int sample_rate = 0;
    int channels = 0;
    double start = 0.0;  // seconds, 0 when unknown
    bool display_matrix = false;  // the stream carries one
    int32_t matrix[9] = {0};      // as stored, when it does
};
struct FileInfo {
    std::string format;  // demuxer name
    double duration = 0.0;  // seconds, 0 when unknown
    std::string title;
    std::vector<StreamInfo> streams;
    const StreamInfo* first(const std::string& type) const;
};
Result inspect(const std::string& path, FileInfo* out);

// Decodes the first audio stream as interleaved 16-bit samples (at most
// max_samples per channel); for checking sample values in tests.
Result decode_audio_s16(const std::string& path, size_t max_samples, std::vector<int16_t>* samples,
                        int* channels, int* sample_rate);

// Decodes up to max_frames pictures of the first video stream and reports the
// frame index read from each (-1 where unreadable) with its time in seconds.
struct DecodedFrame {
    int index;
    double time;
};
Result decode_frame_indices(const std::string& path, int max_frames, std::vector<DecodedFrame>* frames);

// The luma rows (width x height bytes) of the n-th picture (0-based) of the
// first video stream, as stored: a display matrix is not applied.
Result decode_stored_luma(const std::string& path, int n, std::vector<uint8_t>* luma, int* width, int* height);

}  // namespace mkmedia
