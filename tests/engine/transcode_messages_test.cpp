// A threaded run writes the messages a run on one thread writes, in the same
// order, for every generated source and the converter's vectors: the
// libraries' messages included (the scaler's warning about the full-range
// JPEG formats among them), not only the engine's own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "engine/engine.h"
#include "tests/engine/transcode_test_util.h"
#include "tools/mkmedia/mkmedia.h"

using transcode_test::psp_vector;
using transcode_test::read_file;
using transcode_test::run_engine;

namespace {

std::string said_by(const std::vector<std::string>& args, bool single) {
    unlink(args.back().c_str());  // a new output each time
    if (single) setenv("TAVELO_ENGINE_SINGLE_THREAD", "1", 1);
    ::testing::internal::CaptureStderr();
    run_engine(args);
    std::string said = ::testing::internal::GetCapturedStderr();
    unsetenv("TAVELO_ENGINE_SINGLE_THREAD");
    said = std::regex_replace(said, std::regex("0x[0-9a-f]+"), "0x");
    return std::regex_replace(said, std::regex("bench: [^\n]*\n"), "");
}

// The converter's vectors: the PSP's MPEG-4 at 320 × 240 and H.264 filling
// the 480 × 272 screen.
std::vector<std::string> mpeg4_vector(const std::string& in, const std::string& out) { return psp_vector(in, out); }
std::vector<std::string> avc_vector(const std::string& in, const std::string& out) {
    return {"-ss", "0.00", "-i", in, "-title", "Holiday", "-f", "psp", "-bitexact", "-vcodec", "libx264", "-preset",
            "veryfast", "-vprofile", "77", "-vlevel", "30", "-r", "29.970000", "-fixaspect", "-s", "480X272", "-vol",
            "100", "-b", "768", "-ac", "2", "-ar", "24000", "-ab", "64", "-muxvb", "768", "-ss", "0.00", out};
}

struct Source {
    std::string name;
    mkmedia::MediaRecipe recipe;
};

std::vector<Source> corpus() {
    std::vector<Source> all;
    for (const std::string& name : mkmedia::preset_names()) all.push_back({name, mkmedia::preset(name)});
    // A camera's MJPEG clip: pictures in a full-range JPEG format.
    mkmedia::MediaRecipe mjpeg = mkmedia::preset("video_only");
    mjpeg.video_codec = "mjpeg";
    mjpeg.pix_fmt = "yuvj420p";
    all.push_back({"video_only_mjpeg", mjpeg});
    return all;
}

TEST(SlowMessages, ThreadedRunsSayWhatOneThreadSaysForTheWholeCorpus) {
    mkmedia::TempDir dir("messages");
    ASSERT_TRUE(dir.ok());
    int compared = 0;
    for (Source& s : corpus()) {
        SCOPED_TRACE(s.name);
        if (!s.recipe.video_codec.empty() && !avcodec_find_encoder_by_name(s.recipe.video_codec.c_str())) continue;
        // Short clips; a timestamp jump stays inside its clip.
        if (s.recipe.timestamp_jump_at < 0) s.recipe.duration = std::min(s.recipe.duration, 1.2);
        const std::string in = dir.file(s.name + ".src");
        mkmedia::Result made = mkmedia::make_media(s.recipe, in);
        ASSERT_TRUE(made.ok) << made.error;
        for (auto vector : {mpeg4_vector, avc_vector}) {
            SCOPED_TRACE(vector == avc_vector ? "H.264 output" : "MPEG-4 output");
            const std::vector<std::string> args = vector(in, dir.file("out.MP4"));
            const std::string single = said_by(args, true);
            const std::vector<uint8_t> single_bytes = read_file(args.back());
            // Runs made one after another in one process write the same
            // bytes and messages: each is made twice more, threaded.
            for (int k = 0; k < 2; ++k) {
                const std::string threaded = said_by(args, false);
                EXPECT_EQ(threaded, single) << "threaded run " << k;
                EXPECT_TRUE(read_file(args.back()) == single_bytes) << "threaded run " << k;
            }
            ++compared;
        }
    }
    EXPECT_GT(compared, 20);
}

}  // namespace
