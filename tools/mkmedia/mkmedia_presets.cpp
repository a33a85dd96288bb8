// Named media recipes: the kinds of input the converter meets.
//
// Codec limits respected here:
// - h263: only the standard sizes (128x96, 176x144, 352x288, ...).
// - dvvideo: 720x576 at 25 fps (4:2:0) or 720x480 at 29.97 fps (4:1:1); the
//   dv muxer wants 16-bit PCM at 48000 or 32000 Hz, stereo.
// - mpeg1video/mpeg2video: only the MPEG frame rates (23.976, 24, 25, 29.97, 30, 50, 59.94, 60).
// - swf: mp3 at 11025, 22050 or 44100 Hz.
// - ac3: 32000, 44100 or 48000 Hz; mp2: 16000..48000 Hz; libopus: 8000..48000 Hz (48000 native).
// - rv10/rv20: sizes in multiples of 16 are safest.
// - mpeg4 takes odd sizes; libx264 with 4:2:0 does not.
#include <cstdio>
#include <functional>

#include "tools/mkmedia/mkmedia.h"

namespace mkmedia {
namespace {

// Keeps a table of named recipes and looks them up by exact name. Each row holds a function that
// edits a default-built MediaRecipe, so a row states only what differs from the defaults in
// mkmedia.h, and changing a default there changes every preset that does not set that field.
// find_preset builds a fresh recipe, runs the row's function on it and adds a title. preset,
// preset_names and preset_description rest on the same table, so a new row shows up in all of them
// without further edits.
struct PresetRow {
    const char* name;
    const char* description;
    std::function<void(MediaRecipe&)> fill;  // changes to the default recipe
};

// The default 160x120 has a quarter of the pixels of the recipe's own 320x240, for presets where
// picture size does not matter. Rows that test the size itself pass their own numbers.
void small(MediaRecipe& s, int w = 160, int h = 120) {
    s.width = w;
    s.height = h;
}

// The rows are built once, on the first call, and stay unchanged until the program ends. That is
// what lets find_row hand out pointers into the vector.
const std::vector<PresetRow>& table() {
    static const std::vector<PresetRow> rows = {
        {"avi_mpeg4_mp3", "AVI, MPEG-4 Part 2 320x240 25 fps, MP3 44100 Hz stereo",
         [](MediaRecipe& s) { s.audio_codec = "libmp3lame"; }},
        {"avi_mpeg4_mp2", "AVI, MPEG-4 Part 2 320x240 25 fps, MP2 44100 Hz stereo", [](MediaRecipe&) {}},
        {"avi_mpeg4_pcm", "AVI, MPEG-4 Part 2 160x120 25 fps, 16-bit PCM 24000 Hz stereo square wave +-10000",
         [](MediaRecipe& s) {
             small(s);
             s.audio_codec = "pcm_s16le";
             s.sample_rate = 24000;
             // The amplitude stays at the recipe's default of 10000, so samples are +10000 or
             // -10000; PCM keeps them exact.
             s.audio_content = AudioContent::square;
         }},
        {"avi_msmpeg4", "AVI, MS-MPEG-4 v3 320x240, MP3", [](MediaRecipe& s) {
             s.video_codec = "msmpeg4";
             s.audio_codec = "libmp3lame";
         }},
        {"wav_pcm", "WAV, 16-bit PCM 44100 Hz stereo, constant sample value 10000", [](MediaRecipe& s) {
             s.container = "wav";
             // An empty encoder name means no video stream. It must be set here because the
             // default recipe has mpeg4 video.
             s.video_codec = "";
             s.audio_codec = "pcm_s16le";
             // Uses the default tone_amplitude, which is where the 10000 in the description comes
             // from; changing that default would make the text wrong.
             s.audio_content = AudioContent::constant;
         }},
        {"asf_wmv2_wma", "ASF, WMV 8 320x240 25 fps, WMA v2 44100 Hz stereo", [](MediaRecipe& s) {
             s.container = "asf";
             s.video_codec = "wmv2";
             s.audio_codec = "wmav2";
         }},
        {"asf_wmv1_wma", "ASF, WMV 7 320x240 25 fps, WMA v1 44100 Hz stereo", [](MediaRecipe& s) {
             s.container = "asf";
             s.video_codec = "wmv1";
             s.audio_codec = "wmav1";
         }},
        {"mov_h264_aac", "QuickTime, H.264 320x240 25 fps, AAC 44100 Hz stereo", [](MediaRecipe& s) {
             s.container = "mov";
             s.video_codec = "libx264";
             s.audio_codec = "aac";
         }},
        {"mp4_h264_aac", "MP4, H.264 320x240 25 fps, AAC 44100 Hz stereo", [](MediaRecipe& s) {
             s.container = "mp4";
             s.video_codec = "libx264";
             s.audio_codec = "aac";
         }},
        {"mp4_mpeg4_aac", "MP4, MPEG-4 Part 2 320x240 29.97 fps, AAC 48000 Hz stereo", [](MediaRecipe& s) {
             s.container = "mp4";
             // NTSC rate as an exact fraction: 30000/1001 = 29.97003. A rounded 29.97 would drift
             // from it.
             s.frame_rate = {30000, 1001};
             s.audio_codec = "aac";
             s.sample_rate = 48000;
         }},
        {"mpeg_ps_mpeg2_mp2", "MPEG-2 program stream, MPEG-2 352x288 25 fps, MP2 48000 Hz stereo", [](MediaRecipe& s) {
             s.container = "vob";  // MPEG-2 program stream
             s.video_codec = "mpeg2video";
             s.width = 352;
             s.height = 288;
             s.sample_rate = 48000;
             s.audio_bit_rate = 128000;
         }},
        {"mpeg_ps_mpeg2_ac3", "MPEG-2 program stream, MPEG-2 352x240 29.97 fps, AC-3 48000 Hz stereo", [](MediaRecipe& s) {
             s.container = "vob";  // MPEG-2 program stream
             s.video_codec = "mpeg2video";
             s.width = 352;
             s.height = 240;
             s.frame_rate = {30000, 1001};
             s.audio_codec = "ac3";
             s.sample_rate = 48000;
             s.audio_bit_rate = 128000;
         }},
        {"vob_mpeg2_ac3", "DVD VOB, MPEG-2 720x576 25 fps 4:3, AC-3 48000 Hz stereo", [](MediaRecipe& s) {
             s.container = "vob";
             s.video_codec = "mpeg2video";
             s.width = 720;
             s.height = 576;
             // Pixels slightly wider than tall: 720 * 16/15 = 768, and 768/576 = 4/3.
             s.sample_aspect = {16, 15};
             // The picture has 414720 pixels against 76800 in the default size, over five times as
             // many, so the default 400000 bit/s is raised as well.
             s.video_bit_rate = 2000000;
             s.audio_codec = "ac3";
             s.sample_rate = 48000;
             s.audio_bit_rate = 192000;
             // Half the default length: 25 pictures at 25 fps, which keeps the large picture cheap
             // to encode.
             s.duration = 1.0;
         }},
        {"vcd_mpeg1", "VCD, MPEG-1 352x288 25 fps 1150 kbit/s, MP2 44100 Hz stereo 224 kbit/s", [](MediaRecipe& s) {
             s.container = "vcd";
             s.video_codec = "mpeg1video";
             // The frame rate stays at the default 25, one of the rates MPEG-1 allows; 352x288 is
             // the PAL size of a Video CD.
             s.width = 352;
             s.height = 288;
             s.video_bit_rate = 1150000;
             s.audio_bit_rate = 224000;
         }},
        {"rm_rv10", "RealMedia, RealVideo 1 320x240 25 fps, AC-3 44100 Hz stereo", [](MediaRecipe& s) {
             s.container = "rm";
             s.video_codec = "rv10";
             s.audio_codec = "ac3";
             s.audio_bit_rate = 96000;
         }},
        {"rm_rv20", "RealMedia, RealVideo 2 320x240 25 fps, AC-3 44100 Hz stereo", [](MediaRecipe& s) {
             s.container = "rm";
             s.video_codec = "rv20";
             s.audio_codec = "ac3";
             s.audio_bit_rate = 96000;
         }},
        {"swf_flv1_mp3", "Flash SWF, Sorenson H.263 320x240 25 fps, MP3 22050 Hz stereo", [](MediaRecipe& s) {
             s.container = "swf";
             s.video_codec = "flv";
             s.audio_codec = "libmp3lame";
             // The default 44100 would be valid too; this row covers one of the lower rates SWF
             // can carry.
             s.sample_rate = 22050;
         }},
        {"flv_flv1_mp3", "Flash Video, Sorenson H.263 320x240 25 fps, MP3 22050 Hz stereo", [](MediaRecipe& s) {
             s.container = "flv";
             s.video_codec = "flv";
             s.audio_codec = "libmp3lame";
             s.sample_rate = 22050;
         }},
        {"mkv_h264_ac3_51", "Matroska, H.264 320x240 25 fps, AC-3 48000 Hz 5.1", [](MediaRecipe& s) {
             s.container = "matroska";
             s.video_codec = "libx264";
             s.audio_codec = "ac3";
             s.sample_rate = 48000;
             // Six channels select the 5.1 layout. The bit rate below grows with them: 384000 / 6
             // = 64000 bit/s per channel on average.
             s.channels = 6;
             s.audio_bit_rate = 384000;
         }},
        {"webm_vp9_opus", "WebM, VP9 320x240 25 fps, Opus 48000 Hz stereo", [](MediaRecipe& s) {
             s.container = "webm";
             s.video_codec = "libvpx-vp9";
             s.audio_codec = "libopus";
             // Has to be set, since Opus does not take the default rate of 44100 Hz.
             s.sample_rate = 48000;
         }},
        {"dv", "DV, 720x576 25 fps 4:3 (PAL), 16-bit PCM 48000 Hz stereo", [](MediaRecipe& s) {
             s.container = "dv";
             s.video_codec = "dvvideo";
             // Size and the default 25 fps belong together here: 720x576 is the PAL form of DV,
             // and 720x480 would need 29.97 fps.
             s.width = 720;
             s.height = 576;
             s.sample_aspect = {16, 15};
             s.audio_codec = "pcm_s16le";
             // The default 44100 Hz is not among the rates the dv muxer wants; the default two
             // channels already fit.
             s.sample_rate = 48000;
             s.duration = 1.0;
         }},
        {"3gp_h263", "3GP, H.263 176x144 15 fps, AAC 22050 Hz mono", [](MediaRecipe& s) {
             s.container = "3gp";
             s.video_codec = "h263";
             // H.263 takes only its standard sizes, so the default 320x240 would be refused;
             // 176x144 is one of them.
             s.width = 176;
             s.height = 144;
             s.frame_rate = {15, 1};
             s.video_bit_rate = 128000;
             s.audio_codec = "aac";
             s.sample_rate = 22050;
             s.channels = 1;
             // Half the default audio bit rate for half the channels, so the single channel gets
             // the same share.
             s.audio_bit_rate = 32000;
         }},
        {"anamorphic_mpeg2_16x9", "MPEG program stream, MPEG-2 720x480 29.97 fps, display aspect 16:9, MP2",
         [](MediaRecipe& s) {
             s.container = "mpeg";
             s.video_codec = "mpeg2video";
             s.width = 720;
             s.height = 480;
             s.frame_rate = {30000, 1001};
             s.sample_aspect = {32, 27};  // 720 * 32/27 / 480 = 16/9
             s.video_bit_rate = 1500000;
             s.sample_rate = 48000;
             s.duration = 1.0;
         }},
        {"dvd_720x480_dar15", "AVI, MPEG-4 Part 2 720x480 29.97 fps, square pixels (display aspect 1.5), MP3",
         [](MediaRecipe& s) {
             // The sample aspect stays 1:1, so the display aspect is simply 720/480 = 1.5. This is
             // what sets the row apart from the anamorphic one of the same size.
             s.width = 720;
             s.height = 480;
             s.frame_rate = {30000, 1001};
             s.video_bit_rate = 1000000;
             s.audio_codec = "libmp3lame";
             s.duration = 1.0;
         }},
        {"interlaced_mpeg2", "MPEG program stream, MPEG-2 720x576 25 fps interlaced top field first, MP2",
         [](MediaRecipe& s) {
             s.container = "mpeg";
             s.video_codec = "mpeg2video";
             s.width = 720;
             s.height = 576;
             s.sample_aspect = {16, 15};
             // bottom_first stays false, which gives top field first. field_motion stays false
             // too, so the faster pattern with a separate moment for each field is not used.
             s.interlaced = true;
             s.video_bit_rate = 2000000;
             s.sample_rate = 48000;
             s.duration = 1.0;
         }},
        {"video_only", "AVI, MPEG-4 Part 2 160x120 25 fps, no audio", [](MediaRecipe& s) {
             small(s);
             s.audio_codec = "";
         }},
        {"audio_only", "MP3 file, 44100 Hz stereo, no video", [](MediaRecipe& s) {
             s.container = "mp3";
             s.video_codec = "";
             s.audio_codec = "libmp3lame";
         }},
        {"audio_late", "Matroska, MPEG-4 Part 2 160x120 25 fps, 16-bit PCM 24000 Hz starting 0.5 s after the video",
         [](MediaRecipe& s) {
             small(s);
             s.container = "matroska";
             s.audio_codec = "pcm_s16le";  // no encoder delay: the first sample is at exactly 0.5 s
             s.sample_rate = 24000;
             // Audio ends together with the video, so it lasts 2.0 - 0.5 = 1.5 s.
             s.audio_start = 0.5;
             s.duration = 2.0;
         }},
        {"timestamp_jump", "MPEG transport stream, MPEG-2 352x288 25 fps, MP2; timestamps jump forward 20 s at 1 s",
         [](MediaRecipe& s) {
             s.container = "mpegts";
             s.video_codec = "mpeg2video";
             s.width = 352;
             s.height = 288;
             s.sample_rate = 48000;
             // With the two values here a packet at 1.0 s is stamped 21.0 s, while one at 0.96 s
             // keeps its time. The gap falls about halfway through the default 2 s.
             s.timestamp_jump_at = 1.0;
             s.timestamp_jump = 20.0;
         }},
        {"fps_29_97", "AVI, MPEG-4 Part 2 160x120 29.97 fps, MP2", [](MediaRecipe& s) {
             small(s);
             s.frame_rate = {30000, 1001};
         }},
        {"fps_15", "AVI, MPEG-4 Part 2 160x120 15 fps, MP2", [](MediaRecipe& s) {
             small(s);
             s.frame_rate = {15, 1};
         }},
        {"bframes", "AVI, MPEG-4 Part 2 160x120 25 fps with 2 B-frames, MP2", [](MediaRecipe& s) {
             small(s);
             // The default is 0. With B-frames, packets are stored in a different order from the
             // one in which pictures are shown.
             s.max_b_frames = 2;
         }},
        {"tiny_2x2", "AVI, MPEG-4 Part 2 2x2 25 fps, MP2", [](MediaRecipe& s) { small(s, 2, 2); }},
        {"odd_size", "AVI, MPEG-4 Part 2 321x241 25 fps, MP2", [](MediaRecipe& s) { small(s, 321, 241); }},
        {"portrait", "AVI, MPEG-4 Part 2 240x320 25 fps, MP2", [](MediaRecipe& s) { small(s, 240, 320); }},
        {"long_10s", "AVI, MPEG-4 Part 2 160x120 25 fps, MP2, 10 s", [](MediaRecipe& s) {
             small(s);
             s.duration = 10.0;
         }},
        {"letterbox_4x3",
         "MPEG-2 program stream, MPEG-2 640x480 25 fps (4:3, square pixels) holding a 640x360 (16:9) film "
         "between black bars of 60 rows, black for its first 0.6 s, MP2 48000 Hz stereo, 3 s",
         [](MediaRecipe& s) {
             s.container = "vob";
             s.video_codec = "mpeg2video";
             s.width = 640;
             s.height = 480;
             s.video_bit_rate = 1500000;
             // 480 - 2 * 60 = 360 rows remain, and with square pixels 640/360 = 16/9. Even bar
             // heights suit 4:2:0 chroma.
             s.bars_top = s.bars_bottom = 60;
             // 0.6 s at 25 fps is 15 black pictures, leaving 2.4 s of the 3 s with the film
             // visible.
             s.black_until = 0.6;
             s.sample_rate = 48000;
             s.audio_bit_rate = 128000;
             s.duration = 3.0;
         }},
        {"dvd_letterbox_4x3",
         "DVD VOB, MPEG-2 720x576 25 fps 4:3 holding a 16:9 film between black bars of 72 rows, "
         "black for its first second, AC-3 48000 Hz stereo, 4 s",
         [](MediaRecipe& s) {
             s.container = "vob";
             s.video_codec = "mpeg2video";
             s.width = 720;
             s.height = 576;
             s.sample_aspect = {16, 15};
             s.video_bit_rate = 4000000;
             // 576 - 2 * 72 = 432 rows remain. The width shows as 720 * 16/15 = 768, and 768/432 =
             // 16/9, so the sample aspect has to be part of the sum.
             s.bars_top = s.bars_bottom = 72;
             s.black_until = 1.0;
             s.audio_codec = "ac3";
             s.sample_rate = 48000;
             s.audio_bit_rate = 192000;
             s.duration = 4.0;
         }},
        // Camera and phone pictures in layouts other than 8-bit 4:2:0.
        {"mp4_h264_10bit", "MP4, H.264 High 10 320x240 25 fps 4:2:0 10-bit, AAC 44100 Hz stereo", [](MediaRecipe& s) {
             s.container = "mp4";
             s.video_codec = "libx264";
             // Must be named: left empty, the format would be yuv420p, which libx264 also takes,
             // and the file would be 8-bit.
             s.pix_fmt = "yuv420p10le";
             s.audio_codec = "aac";
         }},
        {"mp4_hevc_10bit", "MP4, HEVC Main 10 320x240 25 fps 4:2:0 10-bit, AAC 44100 Hz stereo", [](MediaRecipe& s) {
             s.container = "mp4";
             s.video_codec = "libx265";
             s.pix_fmt = "yuv420p10le";
             // ultrafast trades compression for speed, and the log level keeps x265's information
             // lines out of test output.
             s.video_options = {{"preset", "ultrafast"}, {"x265-params", "log-level=error"}};
             s.audio_codec = "aac";
         }},
        {"mkv_h264_422", "Matroska, H.264 High 4:2:2 320x240 25 fps 4:2:2 8-bit, AAC 44100 Hz stereo",
         [](MediaRecipe& s) {
             s.container = "matroska";
             s.video_codec = "libx264";
             s.pix_fmt = "yuv422p";
             s.audio_codec = "aac";
         }},
        {"avi_mjpeg", "AVI, motion JPEG 320x240 25 fps full-range 4:2:0 (yuvj420p), 16-bit PCM 44100 Hz stereo",
         [](MediaRecipe& s) {
             s.video_codec = "mjpeg";
             // The "j" formats are FFmpeg's full-range variants, where luma spans 0..255 instead
             // of 16..235.
             s.pix_fmt = "yuvj420p";
             s.audio_codec = "pcm_s16le";
         }},
    };
    return rows;
}

// Exact, case-sensitive search from the top, so of two rows with the same name only the first is
// reachable. The pointer stays valid because the table is static; null means no such row.
const PresetRow* find_row(const std::string& name) {
    for (const PresetRow& r : table())
        if (name == r.name) return &r;
    return nullptr;
}

}  // namespace

std::optional<MediaRecipe> find_preset(const std::string& name) {
    const PresetRow* row = find_row(name);
    if (!row) return std::nullopt;
    MediaRecipe s;
    row->fill(s);
    // Set after the row's function, so a title assigned in a row would be overwritten. Preset "dv"
    // gets the title "tavelo dv".
    s.title = "tavelo " + name;
    return s;
}

MediaRecipe preset(const std::string& name) {
    // The copy belongs to the caller, who can change fields before making the file without
    // affecting later lookups.
    if (auto s = find_preset(name)) return *s;
    MediaRecipe s;
    // preset("nope") gives the container "unknown preset 'nope'". The other fields keep their
    // defaults, so only the container shows that the lookup failed.
    s.container = "unknown preset '" + name + "'";
    return s;
}

// Names come in table order, not sorted.
std::vector<std::string> preset_names() {
    std::vector<std::string> names;
    for (const PresetRow& r : table()) names.emplace_back(r.name);
    return names;
}

std::string preset_description(const std::string& name) {
    const PresetRow* row = find_row(name);
    return row ? row->description : "";
}

}  // namespace mkmedia
