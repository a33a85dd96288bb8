// The test-media generator: every preset produces a file that libavformat
// reads back with the intended streams, and the helpers for damaged files,
// temporary folders and content checks behave.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "engine/av_ptr.h"
#include "tools/mkmedia/mkmedia.h"

namespace {

// Reads in binary so that sizes and offsets match the bytes on disk. A file that cannot be opened
// gives an empty string, not an error.
std::string read_all(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// Shared folder for the whole suite: every preset is generated once.
class MkmediaEnv {
public:
    // Created on first use and destroyed at program exit, so the files in it can be shared between
    // tests. Tests must not change them; the damage tests work in folders of their own.
    static mkmedia::TempDir& dir() {
        static mkmedia::TempDir d("mkmedia-test");
        return d;
    }
};

struct PresetCase {
    const char* preset;
    // Compared as a whole string, so a demuxer that goes by several names needs its complete list,
    // as in kMov.
    const char* format;  // demuxer name
    const char* vcodec;  // "" = no video stream
    int width, height;
    double fps;  // 0 = not checked
    const char* acodec;  // "" = no audio stream
    int sample_rate, channels;
    // A range, because compressed sound comes in whole frames and rarely ends exactly at the asked
    // time. One MP3 frame at 44100 Hz holds 1152 samples, about 26 ms.
    double min_duration, max_duration;  // container duration; max 0 = not checked
};

// Found by the test framework through the namespace of its argument, so it has to stay beside
// PresetCase. Without it a failure would print the raw bytes of the row.
void PrintTo(const PresetCase& c, std::ostream* os) { *os << c.preset; }

// One demuxer reads MOV, MP4 and 3GP, and another both Matroska and WebM, so the format name
// cannot tell these presets apart.
constexpr const char* kMov = "mov,mp4,m4a,3gp,3g2,mj2";
constexpr const char* kMkv = "matroska,webm";

// Each preset needs a row here, which EveryPresetIsInTheTable enforces. The timestamp_jump row
// expects about 22 s although far less is recorded, because the gap in its clock counts towards
// the container's duration.
const PresetCase kCases[] = {
    {"avi_mpeg4_mp3", "avi", "mpeg4", 320, 240, 25, "mp3", 44100, 2, 1.9, 2.2},
    {"avi_mpeg4_mp2", "avi", "mpeg4", 320, 240, 25, "mp2", 44100, 2, 1.9, 2.2},
    {"avi_mpeg4_pcm", "avi", "mpeg4", 160, 120, 25, "pcm_s16le", 24000, 2, 1.9, 2.2},
    {"avi_msmpeg4", "avi", "msmpeg4v3", 320, 240, 25, "mp3", 44100, 2, 1.9, 2.2},
    {"wav_pcm", "wav", "", 0, 0, 0, "pcm_s16le", 44100, 2, 1.99, 2.01},
    {"asf_wmv2_wma", "asf", "wmv2", 320, 240, 25, "wmav2", 44100, 2, 1.9, 2.2},
    {"asf_wmv1_wma", "asf", "wmv1", 320, 240, 25, "wmav1", 44100, 2, 1.9, 2.2},
    {"mov_h264_aac", kMov, "h264", 320, 240, 25, "aac", 44100, 2, 1.9, 2.2},
    {"mp4_h264_aac", kMov, "h264", 320, 240, 25, "aac", 44100, 2, 1.9, 2.2},
    {"mp4_mpeg4_aac", kMov, "mpeg4", 320, 240, 29.97, "aac", 48000, 2, 1.9, 2.2},
    {"mpeg_ps_mpeg2_mp2", "mpeg", "mpeg2video", 352, 288, 25, "mp2", 48000, 2, 1.8, 2.2},
    {"mpeg_ps_mpeg2_ac3", "mpeg", "mpeg2video", 352, 240, 29.97, "ac3", 48000, 2, 1.8, 2.2},
    {"vob_mpeg2_ac3", "mpeg", "mpeg2video", 720, 576, 25, "ac3", 48000, 2, 0.9, 1.2},
    {"vcd_mpeg1", "mpeg", "mpeg1video", 352, 288, 25, "mp2", 44100, 2, 1.8, 2.2},
    {"rm_rv10", "rm", "rv10", 320, 240, 25, "ac3", 44100, 2, 1.9, 2.2},
    {"rm_rv20", "rm", "rv20", 320, 240, 25, "ac3", 44100, 2, 1.9, 2.2},
    {"swf_flv1_mp3", "swf", "flv1", 320, 240, 25, "mp3", 22050, 2, 0, 0},  // swf records no duration
    {"flv_flv1_mp3", "flv", "flv1", 320, 240, 25, "mp3", 22050, 2, 1.9, 2.2},
    {"mkv_h264_ac3_51", kMkv, "h264", 320, 240, 25, "ac3", 48000, 6, 1.9, 2.2},
    {"webm_vp9_opus", kMkv, "vp9", 320, 240, 25, "opus", 48000, 2, 1.9, 2.2},
    {"dv", "dv", "dvvideo", 720, 576, 25, "pcm_s16le", 48000, 2, 0.95, 1.05},
    {"3gp_h263", kMov, "h263", 176, 144, 15, "aac", 22050, 1, 1.9, 2.2},
    {"anamorphic_mpeg2_16x9", "mpeg", "mpeg2video", 720, 480, 29.97, "mp2", 48000, 2, 0.9, 1.2},
    {"dvd_720x480_dar15", "avi", "mpeg4", 720, 480, 29.97, "mp3", 44100, 2, 0.9, 1.2},
    {"interlaced_mpeg2", "mpeg", "mpeg2video", 720, 576, 25, "mp2", 48000, 2, 0.9, 1.2},
    {"video_only", "avi", "mpeg4", 160, 120, 25, "", 0, 0, 1.9, 2.1},
    {"audio_only", "mp3", "", 0, 0, 0, "mp3", 44100, 2, 1.9, 2.2},
    {"audio_late", kMkv, "mpeg4", 160, 120, 25, "pcm_s16le", 24000, 2, 1.9, 2.2},
    {"timestamp_jump", "mpegts", "mpeg2video", 352, 288, 25, "mp2", 48000, 2, 21.5, 22.5},
    {"fps_29_97", "avi", "mpeg4", 160, 120, 29.97, "mp2", 44100, 2, 1.9, 2.2},
    {"fps_15", "avi", "mpeg4", 160, 120, 15, "mp2", 44100, 2, 1.9, 2.2},
    {"bframes", "avi", "mpeg4", 160, 120, 25, "mp2", 44100, 2, 1.9, 2.2},
    {"tiny_2x2", "avi", "mpeg4", 2, 2, 25, "mp2", 44100, 2, 1.9, 2.2},
    {"odd_size", "avi", "mpeg4", 321, 241, 25, "mp2", 44100, 2, 1.9, 2.2},
    {"portrait", "avi", "mpeg4", 240, 320, 25, "mp2", 44100, 2, 1.9, 2.2},
    {"long_10s", "avi", "mpeg4", 160, 120, 25, "mp2", 44100, 2, 9.9, 10.2},
    {"letterbox_4x3", "mpeg", "mpeg2video", 640, 480, 25, "mp2", 48000, 2, 2.8, 3.2},
    {"dvd_letterbox_4x3", "mpeg", "mpeg2video", 720, 576, 25, "ac3", 48000, 2, 3.8, 4.2},
    {"mp4_h264_10bit", kMov, "h264", 320, 240, 25, "aac", 44100, 2, 1.9, 2.2},
    {"mp4_hevc_10bit", kMov, "hevc", 320, 240, 25, "aac", 44100, 2, 1.9, 2.2},
    {"mkv_h264_422", kMkv, "h264", 320, 240, 25, "aac", 44100, 2, 1.9, 2.2},
    {"avi_mjpeg", "avi", "mjpeg", 320, 240, 25, "pcm_s16le", 44100, 2, 1.9, 2.2},
};

// Generates a preset once per suite run and returns its path.
std::string generated(const std::string& preset) {
    static std::set<std::string> done;
    // The ending is the same for all presets and says nothing of the container, so the writer must
    // take the format from the recipe and the reader must recognise it from the content.
    const std::string path = MkmediaEnv::dir().file(preset + ".media");
    if (!done.count(preset)) {
        mkmedia::Result r = mkmedia::make_media(mkmedia::preset(preset), path);
        // EXPECT and not ASSERT, because ASSERT returns without a value and this function has to
        // return a path.
        EXPECT_TRUE(r.ok) << preset << ": " << r.error;
        // Recorded even after a failure, so a broken preset is reported here once and later users
        // of the file fail when they open it.
        done.insert(preset);
    }
    return path;
}

class PresetTest : public ::testing::TestWithParam<PresetCase> {};

// Compares what libavformat finds in the file with the row, so a preset whose muxer or encoder
// silently changed a setting is noticed.
TEST_P(PresetTest, FileReadsBackWithTheIntendedStreams) {
    const PresetCase& c = GetParam();
    ASSERT_TRUE(mkmedia::find_preset(c.preset).has_value());
    const std::string path = generated(c.preset);
    mkmedia::FileInfo info;
    mkmedia::Result r = mkmedia::inspect(path, &info);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(info.format, c.format);

    const mkmedia::StreamInfo* v = info.first("video");
    // Looks at the first character: an empty name means that the stream must be absent, and then
    // first() has to return null.
    if (*c.vcodec) {
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->codec, c.vcodec);
        EXPECT_EQ(v->width, c.width);
        EXPECT_EQ(v->height, c.height);
        if (c.fps > 0) {
            // The frame rate is a fraction: 30000/1001 is 29.97003, which passes for 29.97,
            // whereas 30 would not.
            EXPECT_NEAR(av_q2d(v->frame_rate), c.fps, 0.01);
        }
    } else {
        EXPECT_EQ(v, nullptr);
    }
    const mkmedia::StreamInfo* a = info.first("audio");
    if (*c.acodec) {
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->codec, c.acodec);
        EXPECT_EQ(a->sample_rate, c.sample_rate);
        EXPECT_EQ(a->channels, c.channels);
    } else {
        EXPECT_EQ(a, nullptr);
    }
    // Catches additional streams, which the checks on the first video and first audio stream would
    // miss.
    EXPECT_EQ(info.streams.size(), size_t((*c.vcodec ? 1 : 0) + (*c.acodec ? 1 : 0)));
    if (c.max_duration > 0) {  // braces: EXPECT_* expand to if/else
        EXPECT_GE(info.duration, c.min_duration);
        EXPECT_LE(info.duration, c.max_duration);
    }
}

// Preset names consist of letters, digits and underscores, so they serve as test names unchanged
// and can be used in a test filter.
INSTANTIATE_TEST_SUITE_P(Presets, PresetTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<PresetCase>& i) { return std::string(i.param.preset); });

// Goes from the generator's list to the table. The opposite direction, a row naming a preset that
// does not exist, is caught by find_preset in PresetTest.
TEST(Mkmedia, EveryPresetIsInTheTable) {
    std::set<std::string> tested;
    for (const PresetCase& c : kCases) tested.insert(c.preset);
    for (const std::string& n : mkmedia::preset_names()) {
        EXPECT_TRUE(tested.count(n)) << n << " has no row in kCases";
        EXPECT_FALSE(mkmedia::preset_description(n).empty()) << n;
    }
}

TEST(Mkmedia, AspectFieldOrderAndTitle) {
    mkmedia::FileInfo info;
    ASSERT_TRUE(mkmedia::inspect(generated("anamorphic_mpeg2_16x9"), &info).ok);
    const mkmedia::StreamInfo* v = info.first("video");
    ASSERT_NE(v, nullptr);
    // Compares by value, so an unreduced fraction would pass too. With 720 x 480 stored pixels,
    // 720 x 32/27 = 853.33, and divided by 480 this is 1.7778, or 16:9.
    EXPECT_EQ(av_cmp_q(v->sample_aspect, AVRational{32, 27}), 0);
    EXPECT_NEAR(v->width * av_q2d(v->sample_aspect) / v->height, 16.0 / 9.0, 1e-6);

    ASSERT_TRUE(mkmedia::inspect(generated("interlaced_mpeg2"), &info).ok);
    ASSERT_NE(info.first("video"), nullptr);
    // Top field first, both in coding and in display order.
    EXPECT_EQ(info.first("video")->field_order, AV_FIELD_TT);

    ASSERT_TRUE(mkmedia::inspect(generated("avi_mpeg4_mp3"), &info).ok);
    EXPECT_EQ(info.title, "tavelo avi_mpeg4_mp3");
}

TEST(Mkmedia, FrameIndexIsReadableAfterDecoding) {
    std::vector<mkmedia::DecodedFrame> frames;
    // The limit of 100 is above the 50 pictures expected, so surplus pictures would show up in the
    // count.
    mkmedia::Result r = mkmedia::decode_frame_indices(generated("video_only"), 100, &frames);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(frames.size(), 50u);  // 2 s at 25 fps
    for (size_t i = 0; i < frames.size(); ++i) {
        // The number is read from the picture itself, so a lost, repeated or swapped picture is
        // seen even when the times look right.
        EXPECT_EQ(frames[i].index, int(i));
        EXPECT_NEAR(frames[i].time, i / 25.0, 0.002);
    }
    // B-frames come out in display order after decoding.
    ASSERT_TRUE(mkmedia::decode_frame_indices(generated("bframes"), 100, &frames).ok);
    ASSERT_EQ(frames.size(), 50u);
    for (size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(frames[i].index, int(i));
    // Pictures too small for the band report -1.
    ASSERT_TRUE(mkmedia::decode_frame_indices(generated("tiny_2x2"), 3, &frames).ok);
    ASSERT_FALSE(frames.empty());
    // Callers have to treat -1 as unreadable and not as a picture number.
    EXPECT_EQ(frames[0].index, -1);
}

// Turned sources: the matrix is written as asked and the picture is stored
// turned the other way, so that a player applying the matrix (turn the
// stored picture clockwise, then mirror it) shows the bar from the top-left
// corner, running across.
TEST(Mkmedia, TurnedSourceStoresThePictureForTheMatrix) {
    struct Case {
        int rotation;
        bool mirror;
        // Where the bar lies in the stored picture. For 90 degrees it is bottom left and upright:
        // turning that picture clockwise brings the bottom-left corner to the top left and lays
        // the bar across. For 90 mirrored it starts top left, goes to the top right with the turn,
        // and the mirror brings it back.
        mkmedia::Corner stored_corner;
        bool stored_horizontal;
        int a, b, c, d;  // matrix coefficients, 16.16 units
    } const cases[] = {
        {0, false, mkmedia::Corner::top_left, true, 1, 0, 0, 1},
        {90, false, mkmedia::Corner::bottom_left, false, 0, 1, -1, 0},
        {180, false, mkmedia::Corner::bottom_right, true, -1, 0, 0, -1},
        {270, false, mkmedia::Corner::top_right, false, 0, -1, 1, 0},
        {0, true, mkmedia::Corner::top_right, true, -1, 0, 0, 1},
        {90, true, mkmedia::Corner::top_left, false, 0, 1, 1, 0},
    };
    mkmedia::TempDir dir("mkmedia-turn");
    for (const Case& c : cases) {
        const std::string what = std::to_string(c.rotation) + (c.mirror ? " mirrored" : "");
        mkmedia::MediaRecipe s = mkmedia::preset("mp4_mpeg4_aac");
        // Sound is removed and the length cut to 0.2 s, since a single picture is enough to find
        // the mark.
        s.audio_codec = "";
        s.duration = 0.2;
        s.display_matrix = true;
        s.display_rotation = c.rotation;
        s.display_mirror = c.mirror;
        s.corner_mark = true;
        // The same name in each round, so the file of the round before is overwritten.
        const std::string path = dir.file("turn.mp4");
        ASSERT_TRUE(mkmedia::make_media(s, path).ok) << what;

        mkmedia::FileInfo info;
        ASSERT_TRUE(mkmedia::inspect(path, &info).ok) << what;
        const mkmedia::StreamInfo* v = info.first("video");
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->width, 320) << what;  // the stored size
        EXPECT_EQ(v->height, 240) << what;
        // The container leaves out a matrix that changes nothing.
        const bool identity = c.rotation == 0 && !c.mirror;
        EXPECT_EQ(v->display_matrix, !identity) << what;
        if (v->display_matrix) {
            // The matrix has three rows of three. Entries 0, 1, 3 and 4 hold the turn and the
            // mirror, and 65536 stands for 1.0.
            EXPECT_EQ(v->matrix[0], c.a * 65536) << what;
            EXPECT_EQ(v->matrix[1], c.b * 65536) << what;
            EXPECT_EQ(v->matrix[3], c.c * 65536) << what;
            EXPECT_EQ(v->matrix[4], c.d * 65536) << what;
        }

        std::vector<uint8_t> luma;
        int w = 0, h = 0;
        // Fetches the picture as it is stored, without applying the matrix. A decoder helper that
        // turned it would show the bar top left in all cases and hide a wrong turn.
        ASSERT_TRUE(mkmedia::decode_stored_luma(path, 0, &luma, &w, &h).ok) << what;
        const mkmedia::MarkPlace mark = mkmedia::corner_mark_at(luma.data(), w, 0, 0, w, h);
        EXPECT_EQ(mark.corner, c.stored_corner) << what << ": " << mkmedia::corner_name(mark.corner);
        EXPECT_EQ(mark.horizontal, c.stored_horizontal) << what;
    }
}

TEST(Mkmedia, PcmSampleValuesAreExact) {
    std::vector<int16_t> s;
    int ch = 0, rate = 0;
    // The limit counts samples per channel: 100000 is more than the 88200 that 2 s at 44100 Hz
    // hold, so the file is read to its end.
    mkmedia::Result r = mkmedia::decode_audio_s16(generated("wav_pcm"), 100000, &s, &ch, &rate);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(ch, 2);
    EXPECT_EQ(rate, 44100);
    ASSERT_EQ(s.size(), 88200u * 2);  // exactly 2 s, all of it
    // ASSERT stops at the first wrong value instead of printing a failure for each of up to 176400
    // samples.
    for (int16_t v : s) ASSERT_EQ(v, 10000);

    // The vector is reused, so the call has to replace the samples of the WAV file. 48000 per
    // channel is 2 s at 24000 Hz.
    ASSERT_TRUE(mkmedia::decode_audio_s16(generated("avi_mpeg4_pcm"), 48000, &s, &ch, &rate).ok);
    ASSERT_EQ(rate, 24000);
    int pos = 0, neg = 0;
    for (int16_t v : s) {
        // The signal jumps between two levels with nothing in between. A value such as 0 would
        // mean padding or resampling on the way.
        ASSERT_TRUE(v == 10000 || v == -10000) << v;
        (v > 0 ? pos : neg)++;
    }
    // The counts may differ by 2 percent of the total, which leaves room for a last period that is
    // cut short.
    EXPECT_NEAR(pos, neg, 0.02 * (pos + neg));  // half the time up, half down
}

TEST(Mkmedia, LossyToneKeepsItsLevel) {
    std::vector<int16_t> s;
    int ch = 0, rate = 0;
    ASSERT_TRUE(mkmedia::decode_audio_s16(generated("mp4_h264_aac"), 44100, &s, &ch, &rate).ok);
    int peak = 0;
    // The first quarter is left out, because a lossy codec needs some frames to settle. The peak
    // is then within 10 percent of the 10000 that the uncompressed presets hold exactly.
    for (size_t i = s.size() / 4; i < s.size(); ++i) peak = std::max(peak, std::abs(int(s[i])));
    EXPECT_NEAR(peak, 10000, 1000);
}

// Start times are in seconds and read per stream, so a late sound track must not shift the video's
// start away from 0.
TEST(Mkmedia, AudioStartsLate) {
    mkmedia::FileInfo info;
    ASSERT_TRUE(mkmedia::inspect(generated("audio_late"), &info).ok);
    ASSERT_NE(info.first("video"), nullptr);
    ASSERT_NE(info.first("audio"), nullptr);
    EXPECT_NEAR(info.first("video")->start, 0.0, 1e-3);
    EXPECT_NEAR(info.first("audio")->start, 0.5, 1e-3);
}

// Packet times of every stream: the jump must show in both, once.
TEST(Mkmedia, TimestampsJumpForward) {
    av::InputFormatPtr ic;
    {
        // A plain pointer is needed for the call that opens the file; ownership then passes to ic.
        // On failure avformat_open_input frees the context itself, so leaving through the ASSERT
        // leaks nothing.
        AVFormatContext* raw = nullptr;
        ASSERT_EQ(avformat_open_input(&raw, generated("timestamp_jump").c_str(), nullptr, nullptr), 0);
        ic.reset(raw);
    }
    av::PacketPtr pkt = av::make_packet();
    // -1 marks a stream that has not had a timed packet yet.
    std::vector<double> last(ic->nb_streams, -1.0);
    std::vector<int> jumps(ic->nb_streams, 0);
    while (av_read_frame(ic.get(), pkt.get()) >= 0) {
        const AVStream* st = ic->streams[pkt->stream_index];
        // Decoding times rise from packet to packet even where B-frames make display times go back
        // and forth, so a large step can only be the jump.
        if (pkt->dts != AV_NOPTS_VALUE) {
            const double t = pkt->dts * av_q2d(st->time_base);
            double& prev = last[pkt->stream_index];
            // Neighbouring packets lie fractions of a second apart, so 15 s separates the jump
            // from ordinary spacing. The first packet of a stream has no predecessor and is not
            // judged.
            if (prev >= 0 && t - prev > 15) {
                ++jumps[pkt->stream_index];
                // prev is the last time before the jump, which must be about 1 s into the file.
                // The tolerance allows for a container clock that does not start at 0.
                EXPECT_NEAR(prev, 1.0, 0.6);
            }
            prev = t;
        }
        // Releases the packet's data before the next read fills it again, also when it had no
        // time.
        av_packet_unref(pkt.get());
    }
    for (unsigned i = 0; i < ic->nb_streams; ++i) EXPECT_EQ(jumps[i], 1) << "stream " << i;
}

TEST(Mkmedia, TruncatedAndDamagedFiles) {
    mkmedia::TempDir dir("mkmedia-damage");
    ASSERT_TRUE(dir.ok());
    const std::string orig = dir.file("orig.avi"), cut = dir.file("cut.avi"), bad = dir.file("bad.avi");
    ASSERT_TRUE(mkmedia::make_media(mkmedia::preset("avi_mpeg4_mp3"), orig).ok);
    // Works on copies, because both helpers change the file in place and the original is needed
    // for comparison.
    std::filesystem::copy_file(orig, cut);
    std::filesystem::copy_file(orig, bad);

    ASSERT_TRUE(mkmedia::truncate_file(cut, 0.5).ok);
    const std::string o = read_all(orig), c = read_all(cut);
    // The size is cut by integer division, so a file of odd length loses the larger half.
    EXPECT_EQ(c.size(), o.size() / 2);
    EXPECT_EQ(o.compare(0, c.size(), c), 0);

    ASSERT_TRUE(mkmedia::damage_file(bad, 0.5, 4096, 7).ok);
    const std::string b = read_all(bad);
    // Damage overwrites bytes and adds or removes none, so offsets in both files still correspond.
    ASSERT_EQ(b.size(), o.size());
    const size_t at = o.size() / 2;
    EXPECT_EQ(b.compare(0, at, o, 0, at), 0);
    // Each byte in the range must really change. Plain random bytes would match the original about
    // once in 256, or some 16 times in 4096, so the helper has to avoid equal values.
    for (size_t i = at; i < at + 4096; ++i) ASSERT_NE(b[i], o[i]) << i;
    // Everything after the damaged range is untouched.
    EXPECT_EQ(b.compare(at + 4096, std::string::npos, o, at + 4096, std::string::npos), 0);

    // Same seed, same garbage.
    std::filesystem::copy_file(orig, dir.file("bad2.avi"));
    // A fixed seed makes a failure found with a damaged file repeatable.
    ASSERT_TRUE(mkmedia::damage_file(dir.file("bad2.avi"), 0.5, 4096, 7).ok);
    EXPECT_EQ(read_all(dir.file("bad2.avi")), b);

    // Both remain readable enough to open; decoding the damage must not fail hard.
    mkmedia::FileInfo info;
    EXPECT_TRUE(mkmedia::inspect(cut, &info).ok);
    std::vector<mkmedia::DecodedFrame> frames;
    EXPECT_TRUE(mkmedia::decode_frame_indices(bad, 1000, &frames).ok);

    EXPECT_FALSE(mkmedia::truncate_file(dir.file("missing"), 0.5).ok);
    // A file cannot be cut to more than its own length.
    EXPECT_FALSE(mkmedia::truncate_file(cut, 1.5).ok);
    EXPECT_FALSE(mkmedia::damage_file(dir.file("missing"), 0.5, 10, 1).ok);
    // A position of 1.0 is the end of the file, where no byte is left to damage.
    EXPECT_FALSE(mkmedia::damage_file(cut, 1.0, 10, 1).ok);

    ASSERT_TRUE(mkmedia::write_garbage_file(dir.file("junk.avi"), 10000, 3).ok);
    EXPECT_EQ(read_all(dir.file("junk.avi")).size(), 10000u);
}

TEST(Mkmedia, ErrorsAreReportedNotHidden) {
    mkmedia::TempDir dir("mkmedia-errors");
    const std::string out = dir.file("x.avi");
    struct Bad {
        const char* what;
        // A plain function pointer is enough, because the lambdas capture nothing.
        void (*change)(mkmedia::MediaRecipe&);
        // Names the faulty value or setting, so a message that merely says that something failed
        // does not pass.
        const char* text;  // part of the error message
    } bad[] = {
        {"unknown container", [](mkmedia::MediaRecipe& s) { s.container = "nosuchmux"; }, "nosuchmux"},
        {"unknown video codec", [](mkmedia::MediaRecipe& s) { s.video_codec = "nosuchcodec"; }, "nosuchcodec"},
        {"audio codec as video", [](mkmedia::MediaRecipe& s) { s.video_codec = "mp2"; }, "mp2"},
        {"unsupported rate", [](mkmedia::MediaRecipe& s) { s.sample_rate = 12345; }, "12345"},
        {"no streams", [](mkmedia::MediaRecipe& s) { s.video_codec = s.audio_codec = ""; }, "neither"},
        {"zero duration", [](mkmedia::MediaRecipe& s) { s.duration = 0; }, "duration"},
        {"h263 odd size", [](mkmedia::MediaRecipe& s) { s.video_codec = "h263"; }, "h263"},
        {"bad option", [](mkmedia::MediaRecipe& s) { s.video_options["nosuchoption"] = "1"; }, "nosuchoption"},
        {"odd turn", [](mkmedia::MediaRecipe& s) { s.display_matrix = true; s.display_rotation = 45; }, "rotation"},
    };
    for (const Bad& b : bad) {
        // Starts from a recipe that works and then changes one aspect, so the failure can be put
        // down to that change. Sound is added because the unsupported rate needs an audio encoder
        // to refuse it. The H.263 case fails by the preset's own 160 x 120, which is not one of
        // that codec's sizes.
        mkmedia::MediaRecipe s = mkmedia::preset("video_only");
        s.audio_codec = "mp2";
        b.change(s);
        mkmedia::Result r = mkmedia::make_media(s, out);
        EXPECT_FALSE(r.ok) << b.what;
        EXPECT_NE(r.error.find(b.text), std::string::npos) << b.what << ": " << r.error;
    }
    // Looking up an unknown preset does not stop the caller: the name travels in the recipe, and
    // make_media reports it.
    mkmedia::Result r = mkmedia::make_media(mkmedia::preset("no_such_preset"), out);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("no_such_preset"), std::string::npos) << r.error;
    // Missing parent folders are an error and are not created.
    EXPECT_FALSE(mkmedia::make_media(mkmedia::preset("video_only"), dir.file("no/such/folder.avi")).ok);
}

TEST(Mkmedia, TempDirsArePrivateAndRemoved) {
    std::string kept;
    {
        // The same prefix twice must give two different folders, so test programs running side by
        // side do not share files.
        mkmedia::TempDir a("t"), b("t");
        ASSERT_TRUE(a.ok());
        ASSERT_TRUE(b.ok());
        EXPECT_NE(a.path(), b.path());
        struct stat st{};
        ASSERT_EQ(stat(a.path().c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        // Access for the owner alone. The mask drops the file type bits, which st_mode holds as
        // well.
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        // Puts a file inside, so removing the folder has to work on one that is not empty.
        std::ofstream(a.file("f")) << "x";
        kept = a.path();
    }
    EXPECT_FALSE(std::filesystem::exists(kept));
}

// The command-line front end.
int run(const std::string& args) {
    const std::string cmd = std::string(TAVELO_BUILD_DIR) + "/tavelo-mkmedia " + args + " >/dev/null 2>&1";
    const int st = std::system(cmd.c_str());
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

TEST(MkmediaCli, OptionsAndUsageErrors) {
    // Skipped and not failed when the tool is absent, so the library tests can run without it.
    if (!std::filesystem::exists(std::string(TAVELO_BUILD_DIR) + "/tavelo-mkmedia")) GTEST_SKIP() << "tool not built";
    mkmedia::TempDir dir("mkmedia-cli");
    const std::string out = dir.file("cli.mkv");
    EXPECT_EQ(run("--list-presets"), 0);
    // Options override the preset they follow: the container, size, rate and sound all differ from
    // what avi_mpeg4_mp2 sets, and the checks below confirm that each one took effect.
    EXPECT_EQ(run("--preset avi_mpeg4_mp2 --container matroska --size 176x144 --rate 30000/1001 --sar 4:3 --acodec ac3 "
                  "--ar 48000 --ac 6 --duration 1 --audio-start 0.25 --title T " + out),
              0);
    mkmedia::FileInfo info;
    ASSERT_TRUE(mkmedia::inspect(out, &info).ok);
    ASSERT_NE(info.first("video"), nullptr);
    ASSERT_NE(info.first("audio"), nullptr);
    EXPECT_EQ(info.first("video")->width, 176);
    EXPECT_EQ(info.first("video")->height, 144);
    EXPECT_EQ(av_cmp_q(info.first("video")->sample_aspect, AVRational{4, 3}), 0);
    EXPECT_NEAR(av_q2d(info.first("video")->frame_rate), 29.97, 0.01);
    EXPECT_EQ(info.first("audio")->channels, 6);
    // Wider than the check in AudioStartsLate, because an AC-3 frame of 1536 samples lasts 32 ms
    // at 48000 Hz.
    EXPECT_NEAR(info.first("audio")->start, 0.25, 0.05);
    EXPECT_EQ(info.title, "T");

    const std::string cut = dir.file("cut.avi");
    EXPECT_EQ(run("--preset video_only --truncate 0.5 " + cut), 0);
    EXPECT_EQ(run("--preset video_only --damage 0.5:100:3 " + dir.file("bad.avi")), 0);
    EXPECT_EQ(run("--preset video_only " + dir.file("ok.avi")), 0);
    // The cut file and the complete one come from separate runs, so this also relies on a preset
    // giving the same size each time.
    EXPECT_EQ(read_all(cut).size(), read_all(dir.file("ok.avi")).size() / 2);

    // Exit code 2 stands for a command line that is refused: no output file, an unknown preset or
    // option, a value out of range, a missing value or two output names. Code 1 is for a run that
    // was accepted but failed in generating, as with the unknown codec.
    EXPECT_EQ(run(""), 2);
    EXPECT_EQ(run("--preset nope " + out), 2);
    EXPECT_EQ(run("--size 0x10 " + out), 2);
    EXPECT_EQ(run("--bogus 1 " + out), 2);
    EXPECT_EQ(run("--duration"), 2);
    EXPECT_EQ(run("a b"), 2);
    EXPECT_EQ(run("--vcodec nosuch " + out), 1);

    const std::string turned = dir.file("turned.mp4");
    // No preset is named, so the tool's defaults supply the video settings.
    EXPECT_EQ(run("--container mp4 --acodec aac --duration 0.2 --rotate 270 --mirror 1 --corner-mark 1 " + turned), 0);
    ASSERT_TRUE(mkmedia::inspect(turned, &info).ok);
    ASSERT_NE(info.first("video"), nullptr);
    EXPECT_TRUE(info.first("video")->display_matrix);
    // Refused as a usage error with code 2, before the generator gets to report the rotation
    // itself.
    EXPECT_EQ(run("--rotate 45 " + turned), 2);
    EXPECT_EQ(run("--mirror 2 " + turned), 2);
}

}  // namespace
