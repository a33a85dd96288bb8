// The PSP reads the profile box at the head of the file before it plays
// anything: the frame rate and the bit rates recorded there must be those the
// converter asked for (-muxvb, else -b; -ab).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "tests/engine/transcode_test_util.h"
#include "tools/mkmedia/mkmedia.h"

namespace {

uint32_t be32(const std::vector<uint8_t>& d, size_t at) {
    return at + 4 <= d.size() ? (uint32_t(d[at]) << 24) | (uint32_t(d[at + 1]) << 16) | (uint32_t(d[at + 2]) << 8) |
                                    d[at + 3]
                              : 0;
}

// Offset of a four-character code in the file, or npos.
size_t find_code(const std::vector<uint8_t>& d, const char* code) {
    for (size_t i = 0; i + 4 <= d.size(); ++i)
        if (memcmp(d.data() + i, code, 4) == 0) return i;
    return std::string::npos;
}

struct BoxCase {
    const char* rate;
    const char* video_kbit;
    const char* mux_video_kbit;  // "" = not given
    const char* audio_kbit;
    uint32_t recorded_video_kbit;
    double recorded_rate;
};

class PspProfileBox : public ::testing::TestWithParam<BoxCase> {};

TEST_P(PspProfileBox, RecordsRateAndBitRates) {
    const BoxCase& c = GetParam();
    mkmedia::TempDir dir("psp-box");
    const std::string in = dir.file("in.avi"), out = dir.file("M4V00001.MP4");
    ASSERT_TRUE(mkmedia::make_media(mkmedia::preset("avi_mpeg4_mp3"), in).ok);
    std::vector<std::string> v{"-i", in, "-f", "psp", "-bitexact", "-r", c.rate, "-s", "320X240", "-b", c.video_kbit,
                               "-ac", "2", "-ar", "24000", "-ab", c.audio_kbit};
    if (*c.mux_video_kbit) {
        v.push_back("-muxvb");
        v.push_back(c.mux_video_kbit);
    }
    v.push_back(out);
    ASSERT_EQ(transcode_test::run_engine(v), 2);

    const std::vector<uint8_t> d = transcode_test::read_file(out);
    const size_t vprf = find_code(d, "VPRF"), aprf = find_code(d, "APRF");
    ASSERT_NE(vprf, std::string::npos);
    ASSERT_NE(aprf, std::string::npos);
    ASSERT_LT(vprf, 512u) << "the profile box belongs at the head of the file";
    EXPECT_EQ(memcmp(d.data() + vprf + 12, "mp4v", 4), 0);
    EXPECT_EQ(be32(d, vprf + 24), c.recorded_video_kbit);
    EXPECT_NEAR(be32(d, vprf + 32) / 65536.0, c.recorded_rate, 0.001);
    EXPECT_EQ(memcmp(d.data() + aprf + 12, "mp4a", 4), 0);
    EXPECT_EQ(be32(d, aprf + 24), static_cast<uint32_t>(atoi(c.audio_kbit)));
    EXPECT_EQ(be32(d, aprf + 32), 24000u);
}

INSTANTIATE_TEST_SUITE_P(
    Profiles, PspProfileBox,
    ::testing::Values(BoxCase{"14.985000", "450", "", "48", 450, 14.985},      // the default profile
                      BoxCase{"29.970000", "1000", "768", "32", 768, 29.97},   // -muxvb stands for -b
                      BoxCase{"29.970000", "600", "", "64", 600, 29.97}));

}  // namespace
