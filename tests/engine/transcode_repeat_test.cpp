// Conversions made one after another in one process (the application makes
// many) write the same bytes each time, whatever the memory they are given
// held before.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine.h"
#include "tests/engine/transcode_test_util.h"
#include "tools/mkmedia/mkmedia.h"

using transcode_test::read_file;
using transcode_test::run_engine;

namespace {

// The converter's H.264 vector filling the 480 × 272 screen.
std::vector<std::string> avc_vector(const std::string& in, const std::string& out) {
    return {"-ss", "0.00", "-i", in, "-title", "Holiday", "-f", "psp", "-bitexact", "-vcodec", "libx264", "-preset",
            "veryfast", "-vprofile", "77", "-vlevel", "30", "-r", "29.970000", "-fixaspect", "-s", "480X272", "-vol",
            "100", "-b", "768", "-ac", "2", "-ar", "24000", "-ab", "64", "-muxvb", "768", "-ss", "0.00", out};
}

// Leaves the memory the next run is given full of what earlier work left:
// blocks of the sizes an encoder asks for, written with noise and freed, in
// the memory of the calling thread and in that of a thread that has ended
// (the next thread the engine starts takes that memory over).
void noise_in_free_memory(unsigned seed) {
    std::mt19937 noise(seed);
    std::vector<void*> blocks;
    // A large block freed first makes later blocks of these sizes come from
    // the heap rather than from fresh (zeroed) pages.
    free(malloc(8 << 20));
    for (int k = 0; k < 64; ++k) {
        const size_t size = (size_t{64} << (noise() % 14)) + noise() % 4096;  // 64 bytes to 512 kB
        auto* p = static_cast<uint32_t*>(malloc(size));
        if (!p) continue;
        for (size_t i = 0; i < size / 4; ++i) p[i] = noise();
        blocks.push_back(p);
    }
    for (void* p : blocks) free(p);
}

void leave_noise_in_free_memory(unsigned seed) {
    noise_in_free_memory(seed);
    std::thread ended([seed] { noise_in_free_memory(seed + 1000); });
    ended.join();
}

TEST(TranscodeRepeat, H264ConversionsInOneProcessWriteTheSameBytes) {
    mkmedia::TempDir dir("repeat");
    ASSERT_TRUE(dir.ok());
    // Three short sources converted in turn, as a job list is: each run finds
    // the memory the others left.
    struct Source {
        std::string input;
        std::vector<uint8_t> first;
    };
    std::vector<Source> sources;
    for (const char* name : {"bframes", "letterbox_4x3", "mkv_h264_422"}) {
        mkmedia::MediaRecipe recipe = mkmedia::preset(name);
        recipe.duration = 1.2;
        sources.push_back({dir.file(std::string(name) + ".src"), {}});
        const mkmedia::Result made = mkmedia::make_media(recipe, sources.back().input);
        ASSERT_TRUE(made.ok) << name << ": " << made.error;
    }
    const std::string out = dir.file("out.MP4");
    for (int round = 0; round < 3; ++round) {
        for (Source& s : sources) {
            SCOPED_TRACE(s.input);
            const bool single = round == 1;  // threaded and single-threaded runs write the same bytes too
            unlink(out.c_str());
            if (round > 0) leave_noise_in_free_memory(static_cast<unsigned>(round));
            if (single) setenv("TAVELO_ENGINE_SINGLE_THREAD", "1", 1);
            ::testing::internal::CaptureStderr();
            const int result = run_engine(avc_vector(s.input, out));
            const std::string said = ::testing::internal::GetCapturedStderr();
            unsetenv("TAVELO_ENGINE_SINGLE_THREAD");
            ASSERT_EQ(result, 2) << said;
            const std::vector<uint8_t> bytes = read_file(out);
            ASSERT_FALSE(bytes.empty());
            if (round == 0)
                s.first = bytes;
            else
                EXPECT_TRUE(bytes == s.first) << (single ? "single-threaded" : "threaded") << " run " << round
                                              << " wrote " << bytes.size() << " bytes, the first " << s.first.size();
        }
    }
}

}  // namespace
