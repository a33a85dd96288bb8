// A conversion with a recording time (-t) stops reading once every stream
// has what it needs, on one thread and on several: a short piece cut from a
// long film must not cost the decoding of the whole film. The audio encoder
// holds back its last frames until the end, so the audio's written time
// never reaches the recording time by itself.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "tests/engine/transcode_test_util.h"
#include "tools/mkmedia/mkmedia.h"

namespace {

using transcode_test::inspect_output;
using transcode_test::OutputInfo;
using transcode_test::run_engine;

int g_packets = 0;
void counting_pump() { ++g_packets; }

// Packets the run handled (the pump runs once per packet).
int packets_of(const std::vector<std::string>& args, bool single) {
    if (single) setenv("TAVELO_ENGINE_SINGLE_THREAD", "1", 1);
    g_packets = 0;
    engine_set_message_pump(counting_pump);
    EXPECT_EQ(run_engine(args), 2);
    engine_set_message_pump(nullptr);
    unsetenv("TAVELO_ENGINE_SINGLE_THREAD");
    return g_packets;
}

TEST(TrimEnd, ReadingStopsSoonAfterTheRecordingTime) {
    mkmedia::TempDir dir("trim-end");
    ASSERT_TRUE(dir.ok());
    const std::string in = dir.file("in.avi");
    ASSERT_TRUE(mkmedia::make_media(mkmedia::preset("long_10s"), in).ok);  // 10 s, video and audio
    const std::string out = dir.file("M4V00001.MP4");
    const std::vector<std::string> whole{"-i", in, "-f", "psp", "-s", "320X240", "-ar", "24000", "-ac", "2", "-y", out};
    std::vector<std::string> piece = whole;
    piece.insert(piece.end() - 1, {"-t", "1.00"});
    for (bool single : {true, false}) {
        SCOPED_TRACE(single ? "one thread" : "threaded");
        const int all = packets_of(whole, single);
        const int part = packets_of(piece, single);
        ASSERT_GT(all, 100);
        // One second of ten, with a little reading ahead of the audio.
        EXPECT_LT(part, all / 5) << part << " of " << all << " packets";
        const OutputInfo info = inspect_output(out);
        EXPECT_EQ(info.error, "");
        EXPECT_NEAR(info.video_end, 1.0, 0.1);
        EXPECT_GT(info.audio_packets, 0);
    }
}

}  // namespace
