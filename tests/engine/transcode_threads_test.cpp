// A transcode on several threads writes exactly what it writes on one thread,
// however the threads are scheduled; a stop still gives a finished file, and
// no thread outlives its run.
#include <gtest/gtest.h>
#include <dirent.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <regex>
#include <set>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "engine/engine.h"
#include "tests/engine/transcode_test_util.h"
#include "tools/mkmedia/mkmedia.h"

using transcode_test::inspect_output;
using transcode_test::OutputInfo;
using transcode_test::psp_vector;
using transcode_test::read_file;
using transcode_test::run_engine;

namespace {

constexpr const char* kSingle = "TAVELO_ENGINE_SINGLE_THREAD";

// Runs the vector with the output name replaced by `out`, on one thread or
// threaded; returns the engine's result.
int run_as(std::vector<std::string> args, const std::string& out, bool single) {
    args.back() = out;
    if (single) setenv(kSingle, "1", 1);
    const int result = run_engine(args);
    unsetenv(kSingle);
    return result;
}

// What a run wrote to standard error, with what differs between two runs of
// the same conversion taken out: the output's name, the libraries' object
// addresses and the timing line.
struct Said {
    std::string text;
    std::string first_error;
    int damaged = 0;
};

Said run_saying(const std::vector<std::string>& args, const std::string& out, bool single, int* result) {
    ::testing::internal::CaptureStderr();
    *result = run_as(args, out, single);
    Said said;
    said.text = ::testing::internal::GetCapturedStderr();
    said.first_error = engine_last_error();
    said.damaged = engine_last_damaged_pictures();
    const std::string name = out.substr(out.rfind('/') + 1);
    for (size_t at; (at = said.text.find(name)) != std::string::npos;) said.text.replace(at, name.size(), "OUT");
    said.text = std::regex_replace(said.text, std::regex("0x[0-9a-f]+"), "0x");
    said.first_error = std::regex_replace(said.first_error, std::regex("0x[0-9a-f]+"), "0x");
    said.text = std::regex_replace(said.text, std::regex("bench: [^\n]*\n"), "");
    return said;
}

int thread_count() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') ++n;
        closedir(d);
    }
    return n;
}

enum class Source { preset, damaged, truncated, turned, h264_high_1080p, hevc, vp9, yuv422 };

// Short sources of the decoders that work on threads of their own.
mkmedia::MediaRecipe recipe_of(const char* preset, Source source) {
    mkmedia::MediaRecipe r = mkmedia::preset(preset);
    switch (source) {
    case Source::h264_high_1080p:  // a phone or camera clip: High profile with B-frames
        r.container = "mp4";
        r.video_codec = "libx264";
        r.width = 1920;
        r.height = 1080;
        r.max_b_frames = 3;
        r.gop_size = 12;
        r.video_bit_rate = 2000000;
        r.video_options = {{"profile", "high"}, {"preset", "veryfast"}, {"bf", "3"}};
        r.audio_codec = "aac";
        r.duration = 0.6;
        break;
    // HEVC and VP9 as large as a DVD or more, so that their decoders work
    // on threads of their own in threaded runs.
    case Source::hevc:
        r.container = "mp4";
        r.video_codec = "libx265";
        r.width = 854;
        r.height = 480;
        r.max_b_frames = 2;
        r.video_options = {{"preset", "ultrafast"}, {"x265-params", "log-level=error:bframes=2"}};
        r.audio_codec = "aac";
        r.duration = 1.0;
        break;
    case Source::vp9:
        r = mkmedia::preset("webm_vp9_opus");
        r.width = 854;
        r.height = 480;
        r.video_options = {{"deadline", "realtime"}, {"cpu-used", "8"}};
        r.duration = 1.0;
        break;
    case Source::yuv422:  // studio MPEG-2: 4:2:2 pictures
        r.pix_fmt = "yuv422p";
        break;
    default:
        break;
    }
    return r;
}

// Whether the installed libraries can make this source.
bool can_make(const mkmedia::MediaRecipe& r) {
    return r.video_codec.empty() || avcodec_find_encoder_by_name(r.video_codec.c_str()) != nullptr;
}

struct Case {
    const char* name;
    const char* preset;
    Source source;
    std::vector<std::string> (*vector)(const std::string& in);
};

std::vector<std::string> plain(const std::string& in) { return psp_vector(in, "out"); }
std::vector<std::string> trimmed(const std::string& in) { return psp_vector(in, "out", "0.50", "1.00"); }
std::vector<std::string> widescreen(const std::string& in) {
    return {"-ss", "0.00", "-i", in, "-f", "psp", "-bitexact", "-r", "14.985000", "-fixaspect", "-s", "480X272",
            "-vol", "180", "-b", "768", "-ac", "1", "-ar", "24000", "-ab", "48", "-muxvb", "768", "-ss", "0.00", "out"};
}
std::vector<std::string> thumbnail(const std::string& in) {
    return {"-ss", "0.50", "-i", in, "-r", "25", "-an", "-vframes", "1", "-s", "160X120", "-ss", "0", "-f",
            "singlejpeg", "-v", "-1", "out"};
}
// A frame limit with audio: the loop ends at the same packet on both paths.
std::vector<std::string> few_frames(const std::string& in) {
    return {"-i", in, "-f", "psp", "-bitexact", "-vframes", "17", "-s", "320X240", "-ar", "24000", "-ac", "2", "out"};
}
// A recording time on the decoders' own threads: their delay does not move
// where the output ends.
std::vector<std::string> short_trim(const std::string& in) { return psp_vector(in, "out", "0.20", "0.30"); }
std::vector<std::string> deinterlaced(const std::string& in) {
    return {"-i", in, "-deinterlace", "-f", "psp", "-bitexact", "-r", "29.970000", "-s", "320X240", "-ar", "24000",
            "-ac", "2", "out"};
}
// The converter's H.264 vector: Main profile, level 2.1, the encoder on one thread.
std::vector<std::string> avc(const std::string& in) {
    return {"-ss", "0.00", "-i", in, "-f", "psp", "-bitexact", "-vcodec", "libx264", "-preset", "superfast",
            "-vprofile", "77", "-vlevel", "21", "-x264params",
            "ref=3:b-pyramid=none:weightp=0:weightb=0:interlaced=0:8x8dct=0:threads=1:vbv-maxrate=768:vbv-bufsize=2000",
            "-r", "29.970000", "-fixaspect", "-s", "480X272", "-vol", "100", "-b", "600", "-ac", "2", "-ar", "24000",
            "-ab", "64", "-ss", "0.00", "out"};
}
std::vector<std::string> synced(const std::string& in) {
    return {"-i", in, "-async", "1", "-f", "psp", "-bitexact", "-s", "160X120", "-ar", "24000", "-ac", "2", "out"};
}

class ThreadedOutput : public ::testing::TestWithParam<Case> {};

TEST_P(ThreadedOutput, SameBytesAsOneThreadAlsoOnOneCore) {
    const Case& c = GetParam();
    mkmedia::TempDir dir("threads");
    ASSERT_TRUE(dir.ok());
    const std::string in = dir.file("in.src");
    mkmedia::MediaRecipe recipe = recipe_of(c.preset, c.source);
    if (!can_make(recipe)) GTEST_SKIP() << "no " << recipe.video_codec << " encoder in the installed libraries";
    if (c.source == Source::turned) {  // a phone clip stored on its side
        recipe.display_matrix = true;
        recipe.display_rotation = 90;
    }
    ASSERT_TRUE(mkmedia::make_media(recipe, in).ok);
    if (c.source == Source::damaged) {
        ASSERT_TRUE(mkmedia::damage_file(in, 0.45, 3000, 7).ok);
    }
    if (c.source == Source::truncated) {
        ASSERT_TRUE(mkmedia::truncate_file(in, 0.6).ok);
    }
    const std::vector<std::string> args = c.vector(in);

    int single = 0, threaded = 0;
    const Said said_single = run_saying(args, dir.file("single.MP4"), true, &single);
    const std::vector<uint8_t> expected = read_file(dir.file("single.MP4"));
    ASSERT_FALSE(expected.empty());

    const Said said_threaded = run_saying(args, dir.file("threaded.MP4"), false, &threaded);
    EXPECT_EQ(threaded, single);
    EXPECT_TRUE(read_file(dir.file("threaded.MP4")) == expected) << "threaded output differs";
    // The same messages in the same order, the same first error and count.
    EXPECT_EQ(said_threaded.text, said_single.text);
    EXPECT_EQ(said_threaded.first_error, said_single.first_error);
    EXPECT_EQ(said_threaded.damaged, said_single.damaged);
    if (c.source == Source::damaged) {
        EXPECT_NE(said_single.first_error, "");  // the damage was met
    }
    if (c.vector != thumbnail) {
        EXPECT_NE(said_single.text.find("Stream mapping"), std::string::npos);
    }

    // Held to one core the threads take turns in other places, and here the
    // decoding side scales every picture it can; the bytes stay.
    cpu_set_t saved, one;
    ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &saved)) {
            CPU_SET(cpu, &one);
            break;
        }
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    setenv("TAVELO_ENGINE_SCALE_EARLY", "1", 1);
    const int held = run_as(args, dir.file("one_core.MP4"), false);
    unsetenv("TAVELO_ENGINE_SCALE_EARLY");
    sched_setaffinity(0, sizeof saved, &saved);
    EXPECT_EQ(held, single);
    EXPECT_TRUE(read_file(dir.file("one_core.MP4")) == expected) << "output on one core differs";
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, ThreadedOutput,
    ::testing::Values(Case{"avi_plain", "avi_mpeg4_mp3", Source::preset, plain},
                      Case{"avi_trimmed", "avi_mpeg4_mp3", Source::preset, trimmed},
                      Case{"vob_widescreen", "vob_mpeg2_ac3", Source::preset, widescreen},
                      Case{"ac3_51_downmix", "mkv_h264_ac3_51", Source::preset, plain},
                      Case{"b_frames", "bframes", Source::preset, plain},
                      Case{"audio_late_trimmed", "audio_late", Source::preset, trimmed},
                      Case{"audio_late_async", "audio_late", Source::preset, synced},
                      Case{"timestamp_jump", "timestamp_jump", Source::preset, plain},
                      Case{"video_only_silent_track", "video_only", Source::preset, widescreen},
                      Case{"turned_phone_clip", "mp4_h264_aac", Source::turned, widescreen},
                      Case{"interlaced", "interlaced_mpeg2", Source::preset, deinterlaced},
                      Case{"h264_frame_limit", "mp4_h264_aac", Source::preset, few_frames},
                      Case{"damaged_mpeg2", "mpeg_ps_mpeg2_ac3", Source::damaged, plain},
                      Case{"truncated_avi", "avi_mpeg4_mp3", Source::truncated, plain},
                      Case{"thumbnail", "avi_mpeg4_mp3", Source::preset, thumbnail},
                      Case{"h264_high_1080p_b_frames", "mp4_h264_aac", Source::h264_high_1080p, widescreen},
                      Case{"h264_high_1080p_trimmed", "mp4_h264_aac", Source::h264_high_1080p, short_trim},
                      Case{"h264_high_1080p_frame_limit", "mp4_h264_aac", Source::h264_high_1080p, few_frames},
                      Case{"mpeg2_slices_frame_limit", "vob_mpeg2_ac3", Source::preset, few_frames},
                      // Pictures copied for the encoding side in other layouts.
                      Case{"odd_size", "odd_size", Source::preset, plain},
                      Case{"tiny_2x2", "tiny_2x2", Source::preset, plain},
                      Case{"mpeg2_422", "vob_mpeg2_ac3", Source::yuv422, plain},
                      Case{"dv", "dv", Source::preset, plain},
                      Case{"hevc", "mp4_h264_aac", Source::hevc, plain},
                      Case{"vp9", "webm_vp9_opus", Source::vp9, plain},
                      // Camera and phone layouts, converted to 8-bit 4:2:0 for either encoder.
                      Case{"h264_10bit", "mp4_h264_10bit", Source::preset, plain},
                      Case{"h264_10bit_avc", "mp4_h264_10bit", Source::preset, avc},
                      Case{"hevc_10bit", "mp4_hevc_10bit", Source::preset, plain},
                      Case{"hevc_10bit_avc", "mp4_hevc_10bit", Source::preset, avc},
                      Case{"h264_422", "mkv_h264_422", Source::preset, plain},
                      Case{"h264_422_avc", "mkv_h264_422", Source::preset, avc},
                      Case{"mjpeg", "avi_mjpeg", Source::preset, plain},
                      Case{"mjpeg_avc", "avi_mjpeg", Source::preset, avc}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Damaged sources: the decoder conceals what it cannot decode from the
// memory it is given, so its pictures hold only while every run gives its
// pictures back as one thread does. A decoder on threads of its own (H.264
// larger than 640x480) conceals depending on how its threads ran: such a run
// is made again with the decoder on one thread, and says what one thread says.
struct DamagedCase {
    const char* name;
    const char* preset;
    int width, height;  // 0: the preset's
};
class DamagedSource : public ::testing::TestWithParam<DamagedCase> {};

TEST_P(DamagedSource, TenThreadedRunsGiveTheBytesOfOneThread) {
    const DamagedCase& c = GetParam();
    mkmedia::TempDir dir("threads-damaged");
    ASSERT_TRUE(dir.ok());
    const std::string in = dir.file("in.src");
    mkmedia::MediaRecipe recipe = mkmedia::preset(c.preset);
    recipe.duration = 1.2;
    if (c.width > 0) {
        recipe.width = c.width;
        recipe.height = c.height;
        recipe.video_bit_rate = 1500000;
    }
    ASSERT_TRUE(mkmedia::make_media(recipe, in).ok);
    // A few hundred bytes changed at fixed places.
    for (double at : {0.3, 0.5, 0.7}) ASSERT_TRUE(mkmedia::damage_file(in, at, 120, 11).ok);
    const std::vector<std::string> args = plain(in);
    int single = 0;
    const Said said_single = run_saying(args, dir.file("single.MP4"), true, &single);
    ASSERT_EQ(single, 2);
    const std::vector<uint8_t> expected = read_file(dir.file("single.MP4"));
    ASSERT_FALSE(expected.empty());
    EXPECT_NE(said_single.first_error, "");  // the damage was met

    cpu_set_t saved, one;
    ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &saved)) {
            CPU_SET(cpu, &one);
            break;
        }
    std::set<std::vector<uint8_t>> outputs;
    for (int run = 0; run < 10; ++run) {
        SCOPED_TRACE(run);
        const bool held = run % 2 == 1;  // every other run held to one core
        if (held) {
            ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
        }
        int result = 0;
        const Said said = run_saying(args, dir.file("threaded.MP4"), false, &result);
        if (held) sched_setaffinity(0, sizeof saved, &saved);
        EXPECT_EQ(result, 2);
        EXPECT_EQ(said.text, said_single.text);
        EXPECT_EQ(said.first_error, said_single.first_error);
        EXPECT_EQ(said.damaged, said_single.damaged);
        outputs.insert(read_file(dir.file("threaded.MP4")));
        unlink(dir.file("threaded.MP4").c_str());  // each run writes a new file
    }
    EXPECT_EQ(outputs.size(), 1u) << "different outputs of 10 threaded runs";
    EXPECT_TRUE(outputs.count(expected)) << "threaded output differs from one thread's";
}

INSTANTIATE_TEST_SUITE_P(Sources, DamagedSource,
                         ::testing::Values(DamagedCase{"mpeg2_program_stream", "mpeg_ps_mpeg2_ac3", 0, 0},
                                           DamagedCase{"h264", "mp4_h264_aac", 0, 0},
                                           DamagedCase{"h264_720p_decoder_threads", "mp4_h264_aac", 1280, 720}),
                         [](const ::testing::TestParamInfo<DamagedCase>& info) { return std::string(info.param.name); });

// A stop still encodes the pictures its decoder holds for the packets read
// before it (its reordering delay, and with threads of its own the pictures
// on those threads), as a single-threaded run drains its decoder: stopped
// after the same packet, the threaded run writes the same bytes. Video
// alone: the audio thread runs ahead of a stop on its own.
struct StopCase {
    const char* name;
    const char* preset;
    Source source;
};
class StoppedRun : public ::testing::TestWithParam<StopCase> {};

TEST_P(StoppedRun, DrainsTheDecoderAsOneThreadDoes) {
    const StopCase& c = GetParam();
    mkmedia::TempDir dir("threads-stopped");
    ASSERT_TRUE(dir.ok());
    const std::string in = dir.file("in.src");
    mkmedia::MediaRecipe recipe = recipe_of(c.preset, c.source);
    if (c.source == Source::h264_high_1080p) recipe.duration = 1.2;
    ASSERT_TRUE(mkmedia::make_media(recipe, in).ok);
    const std::vector<std::string> args = {"-i", in, "-an", "-f", "psp", "-bitexact", "-r", "29.970000",
                                           "-s", "320X240", "out"};
    for (const char* after : {"7", "12", "19", "30"}) {
        SCOPED_TRACE(std::string("stopped after packet ") + after);
        setenv("TAVELO_ENGINE_STOP_AFTER_PACKETS", after, 1);
        const int single = run_as(args, dir.file("single.MP4"), true);
        const int threaded = run_as(args, dir.file("threaded.MP4"), false);
        unsetenv("TAVELO_ENGINE_STOP_AFTER_PACKETS");
        EXPECT_EQ(single, 1);
        EXPECT_EQ(threaded, 1);
        const std::vector<uint8_t> expected = read_file(dir.file("single.MP4"));
        EXPECT_FALSE(expected.empty());
        EXPECT_TRUE(read_file(dir.file("threaded.MP4")) == expected) << "threaded output differs";
        EXPECT_EQ(inspect_output(dir.file("threaded.MP4")).error, "");
    }
}

INSTANTIATE_TEST_SUITE_P(Sources, StoppedRun,
                         ::testing::Values(StopCase{"mpeg4_b_frames", "bframes", Source::preset},
                                           StopCase{"h264_1080p_decoder_threads", "mp4_h264_aac", Source::h264_high_1080p},
                                           StopCase{"mpeg2_slice_threads", "vob_mpeg2_ac3", Source::preset}),
                         [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

TEST(ThreadedOutput, TwoPassWritesTheSameLogAndFile) {
    mkmedia::TempDir dir("threads-2pass");
    ASSERT_TRUE(dir.ok());
    const std::string in = dir.file("in.avi");
    ASSERT_TRUE(mkmedia::make_media(mkmedia::preset("avi_mpeg4_mp3"), in).ok);
    std::vector<std::vector<uint8_t>> logs, files;
    for (bool single : {true, false}) {
        const std::string prefix = dir.file(single ? "single" : "threaded");
        for (const char* pass : {"1", "2"}) {
            std::vector<std::string> args = psp_vector(in, "out");
            args.insert(args.begin() + 4, {"-pass", pass, "-passlogfile", prefix});
            ASSERT_EQ(run_as(args, prefix + ".MP4", single), 2);
        }
        logs.push_back(read_file(prefix + "-0.log"));
        files.push_back(read_file(prefix + ".MP4"));
    }
    ASSERT_FALSE(logs[0].empty());
    EXPECT_TRUE(logs[0] == logs[1]);
    EXPECT_TRUE(files[0] == files[1]);
}

// The application's Cancel runs inside the event pump.
int g_pumped = 0;
int g_stop_after = 0;
void stopping_pump() {
    if (++g_pumped == g_stop_after) engine_request_stop();
}

TEST(ThreadedOutput, StopGivesAFinishedFileEndingAtMostHalfASecondLater) {
    mkmedia::TempDir dir("threads-stop");
    ASSERT_TRUE(dir.ok());
    const std::string in = dir.file("in.avi");
    ASSERT_TRUE(mkmedia::make_media(mkmedia::preset("long_10s"), in).ok);
    engine_set_message_pump(stopping_pump);
    OutputInfo info[2];
    for (bool single : {true, false}) {
        g_pumped = 0;
        g_stop_after = 150;  // about 3 s into the clip
        const std::string out = dir.file(single ? "single.MP4" : "threaded.MP4");
        EXPECT_EQ(run_as(psp_vector(in, "out"), out, single), 1);
        info[single ? 0 : 1] = inspect_output(out);
    }
    engine_set_message_pump(nullptr);
    for (const OutputInfo& i : info) {
        EXPECT_EQ(i.error, "");
        EXPECT_GT(i.video_packets, 0);
        EXPECT_GT(i.audio_packets, 0);
    }
    EXPECT_GT(info[0].video_end, 2.0);
    EXPECT_LT(info[0].video_end, 5.0);
    EXPECT_GE(info[1].video_end, info[0].video_end);
    EXPECT_LE(info[1].video_end, info[0].video_end + 0.5);
    // The audio, encoded on a thread of its own, ends no later either.
    EXPECT_LE(info[1].audio_end, std::max(info[0].video_end, info[0].audio_end) + 0.5);
    printf("stop: single ends %.3f s (audio %.3f s), threaded %.3f s (audio %.3f s)\n", info[0].video_end,
           info[0].audio_end, info[1].video_end, info[1].audio_end);
}

// A stop right at the start still gives a file with its audio track (a PSP
// file always has one), as long as its video, on both paths.
TEST(ThreadedOutput, EarlyStopKeepsTheAudioTrack) {
    mkmedia::TempDir dir("threads-early-stop");
    ASSERT_TRUE(dir.ok());
    const std::string in = dir.file("in.avi");
    ASSERT_TRUE(mkmedia::make_media(mkmedia::preset("long_10s"), in).ok);
    engine_set_message_pump(stopping_pump);
    for (bool single : {true, false}) {
        SCOPED_TRACE(single ? "one thread" : "threaded");
        g_pumped = 0;
        g_stop_after = 3;
        const std::string out = dir.file(single ? "single.MP4" : "threaded.MP4");
        EXPECT_EQ(run_as(psp_vector(in, "out"), out, single), 1);
        const OutputInfo info = inspect_output(out);
        EXPECT_EQ(info.error, "");
        EXPECT_GT(info.video_packets, 0);
        EXPECT_GT(info.audio_packets, 0);
        EXPECT_LT(info.video_end, 1.0);
    }
    engine_set_message_pump(nullptr);
}

TEST(ThreadedOutput, NoThreadOutlivesItsRun) {
    mkmedia::TempDir dir("threads-count");
    ASSERT_TRUE(dir.ok());
    // Video alone, and video with audio (which gets a thread of its own).
    for (const char* preset : {"video_only", "avi_mpeg4_mp3"}) {
        SCOPED_TRACE(preset);
        const std::string in = dir.file(std::string(preset) + ".avi");
        ASSERT_TRUE(mkmedia::make_media(mkmedia::preset(preset), in).ok);
        // One run first: a sanitizer's runtime starts a helper thread of its
        // own the first time a thread is created.
        EXPECT_EQ(run_as(psp_vector(in, "out"), dir.file("out.MP4"), false), 2);
        const int before = thread_count();
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(run_as(psp_vector(in, "out"), dir.file("out.MP4"), false), 2);
            EXPECT_EQ(thread_count(), before) << "after run " << i;
        }
        // A run stopped at once.
        g_pumped = 0;
        g_stop_after = 1;
        engine_set_message_pump(stopping_pump);
        EXPECT_EQ(run_as(psp_vector(in, "out"), dir.file("out.MP4"), false), 1);
        engine_set_message_pump(nullptr);
        EXPECT_EQ(thread_count(), before);
    }
}

}  // namespace
