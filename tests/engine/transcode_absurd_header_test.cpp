// Damaged headers that claim absurd stream parameters must end the run
// cheaply instead of building gigantic resampler tables.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdio>

#include "tests/engine/transcode_test_util.h"
#include "tools/mkmedia/mkmedia.h"

namespace {

// Overwrites the little-endian 32-bit field at `offset` of a file.
void patch_u32(const std::string& path, long offset, uint32_t value) {
    FILE* f = fopen(path.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(fseek(f, offset, SEEK_SET), 0);
    const unsigned char b[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                                static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
    ASSERT_EQ(fwrite(b, 1, 4, f), 4u);
    fclose(f);
}

TEST(TranscodeAbsurdHeader, WaveWithGigahertzSampleRateEndsCheaply) {
    mkmedia::TempDir dir("absurd-rate");
    const std::string in = dir.file("in.wav");
    ASSERT_TRUE(mkmedia::make_media(mkmedia::preset("wav_pcm"), in).ok);
    patch_u32(in, 24, 1761651780u);  // the "fmt " chunk's sample rate

    struct rusage before {};
    getrusage(RUSAGE_SELF, &before);
    const int result = transcode_test::run_engine(transcode_test::psp_vector(in, dir.file("out.mp4")));
    struct rusage after {};
    getrusage(RUSAGE_SELF, &after);

    EXPECT_EQ(result, 2);
    // Peak resident size may not grow by anything like the gigabytes the
    // resampler would have asked for.
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 200 * 1024);
}

}  // namespace
