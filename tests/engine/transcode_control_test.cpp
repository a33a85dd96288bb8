// The transcode's use of the progress hook, the stop request and the message
// pump; two-pass logs.
#include <gtest/gtest.h>

#include <chrono>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "engine/engine.h"
#include "tests/engine/transcode_test_util.h"
#include "tools/mkmedia/mkmedia.h"

using transcode_test::inspect_output;
using transcode_test::OutputInfo;
using transcode_test::psp_vector;
using transcode_test::run_engine;

namespace {

// Runs the engine on a generated ten-second clip and compares what it reports while working with
// the file it leaves behind. The hook appends a timed copy of each report to a global list, and
// can ask for a stop from inside the running transcode. The fixture resets that state and installs
// hook and pump before each test, then removes both. Tests that need no spread of reports drop the
// slow pump first.
struct HookCall {
    std::chrono::steady_clock::time_point when;
    EngineProgress progress;
};
std::vector<HookCall> g_calls;
bool g_stop_in_hook = false;

// The context must point to an int, here the fixture's counter, so a wrong pointer handed back
// would show as a count that differs from the list's length.
void record_hook(const EngineProgress* p, void* context) {
    g_calls.push_back({std::chrono::steady_clock::now(), *p});
    if (g_stop_in_hook) engine_request_stop();
    *static_cast<int*>(context) += 1;
}

// Slows the loop down so that a short clip spans several report periods.
void slow_pump() { std::this_thread::sleep_for(std::chrono::milliseconds(2)); }

class TranscodeControl : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.ok());
        mkmedia::Result r = mkmedia::make_media(mkmedia::preset("long_10s"), in);
        ASSERT_TRUE(r.ok) << r.error;
        g_calls.clear();
        g_stop_in_hook = false;
        engine_set_progress_hook(record_hook, &context_calls);
        engine_set_message_pump(slow_pump);
    }
    void TearDown() override {
        // The registered context points into this fixture object, which is destroyed after the
        // test, so the hook must not stay installed.
        engine_set_progress_hook(nullptr, nullptr);
        engine_set_message_pump(nullptr);
    }
    std::vector<std::string> vector_with(std::vector<std::string> extra) {
        std::vector<std::string> v = psp_vector(in, out);
        // The output path is the last argument, so extra options go in just before it.
        v.insert(v.end() - 1, extra.begin(), extra.end());
        return v;
    }
    // Must stay declared before the two paths, whose initialisers call it.
    mkmedia::TempDir dir{"control"};
    std::string in = dir.file("in.avi");
    std::string out = dir.file("out.MP4");
    int context_calls = 0;
};

TEST_F(TranscodeControl, HookAtMostTwiceASecondAndOnceAtTheEnd) {
    EXPECT_EQ(run_engine(psp_vector(in, out)), 2);
    ASSERT_GE(g_calls.size(), 2u);
    EXPECT_EQ(context_calls, static_cast<int>(g_calls.size()));  // the context is handed back
    // The last interval is left out because the final report comes whenever the run ends. With
    // four calls, gaps 0-1 and 1-2 are checked but not 2-3. The 490 ms bound leaves 10 ms of slack
    // below half a second.
    for (size_t i = 1; i + 1 < g_calls.size(); ++i)
        EXPECT_GE(g_calls[i].when - g_calls[i - 1].when, std::chrono::milliseconds(490)) << "call " << i;
    for (size_t i = 1; i < g_calls.size(); ++i) {
        EXPECT_GE(g_calls[i].progress.frames, g_calls[i - 1].progress.frames);
        EXPECT_GE(g_calls[i].progress.kbytes, g_calls[i - 1].progress.kbytes);
    }
    const EngineProgress& last = g_calls.back().progress;
    OutputInfo o = inspect_output(out);
    EXPECT_EQ(last.frames, o.video_packets);
    EXPECT_NEAR(last.seconds, 10.0, 0.2);
    struct stat sb {};
    ASSERT_EQ(stat(out.c_str(), &sb), 0);
    // Both sides are whole kilobytes rounded down: 2047 bytes count as 1.
    EXPECT_EQ(last.kbytes, static_cast<int64_t>(sb.st_size / 1024));
}

TEST_F(TranscodeControl, VerbosityZeroOnlyFinalCallNegativeNone) {
    engine_set_message_pump(nullptr);
    EXPECT_EQ(run_engine(vector_with({"-v", "0"})), 2);
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_GT(g_calls[0].progress.frames, 250);
    // Emptied so that the second run is judged on its own calls.
    g_calls.clear();
    EXPECT_EQ(run_engine(vector_with({"-v", "-1"})), 2);
    EXPECT_TRUE(g_calls.empty());
}

TEST_F(TranscodeControl, StopFromTheHookEndsWithAPlayableFile) {
    g_stop_in_hook = true;
    // A stopped run returns 1, where a full one returns 2.
    EXPECT_EQ(run_engine(psp_vector(in, out)), 1);
    ASSERT_GE(g_calls.size(), 2u);  // the call that stopped, and the final one
    OutputInfo o = inspect_output(out);
    ASSERT_EQ(o.error, "");
    EXPECT_EQ(o.brand, "MSNV");
    EXPECT_GT(o.video_packets, 0);
    EXPECT_GT(o.audio_packets, 0);
    // Ending well short of ten seconds proves the stop cut the clip.
    EXPECT_LT(o.video_end, 9.0);
    EXPECT_EQ(g_calls.back().progress.frames, o.video_packets);
}

TEST_F(TranscodeControl, StopRequestBeforeARunHasNoEffect) {
    engine_set_message_pump(nullptr);
    engine_request_stop();
    EXPECT_EQ(run_engine(psp_vector(in, out)), 2);
    // Ten seconds at 29.97 fps is about 300 pictures, so more than 290 means the earlier request
    // did not shorten the run.
    EXPECT_GT(inspect_output(out).video_packets, 290);
}

TEST_F(TranscodeControl, TwoPassLogIsWrittenAndReadBack) {
    engine_set_message_pump(nullptr);
    const std::string prefix = dir.file("tav2pass");
    EXPECT_EQ(run_engine(vector_with({"-pass", "1", "-passlogfile", prefix})), 2);
    std::vector<uint8_t> log = transcode_test::read_file(prefix + "-0.log");
    ASSERT_GT(log.size(), 100u);
    EXPECT_EQ(inspect_output(out).brand, "MSNV");

    const std::string out2 = dir.file("pass2.MP4");
    std::vector<std::string> v = psp_vector(in, out2);
    v.insert(v.end() - 1, {"-pass", "2", "-passlogfile", prefix});
    EXPECT_EQ(run_engine(v), 2);
    OutputInfo o = inspect_output(out2);
    ASSERT_EQ(o.error, "");
    EXPECT_GT(o.video_packets, 290);

    // A missing log ends the transcode before any header is written.
    const std::string out3 = dir.file("nolog.MP4");
    v = psp_vector(in, out3);
    v.insert(v.end() - 1, {"-pass", "2", "-passlogfile", dir.file("missing")});
    // The result is 2 even here, so only the unreadable output reveals the failure.
    EXPECT_EQ(run_engine(v), 2);
    EXPECT_NE(inspect_output(out3).error, "");
}

}  // namespace
