// Sources at least twice the output in both directions are decoded with less
// work (no loop filter on H.264 pictures nothing refers to; MJPEG at a
// reduced size), and those four times larger are averaged 2 × 2 before the
// scaler: the output stays close to the one made in full. Smaller sources
// keep their bytes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "engine/engine.h"
#include "tests/engine/transcode_test_util.h"
#include "tools/mkmedia/mkmedia.h"

using transcode_test::decode_luma;
using transcode_test::psp_vector;
using transcode_test::read_file;
using transcode_test::run_engine;

namespace {

int convert(const std::string& in, const std::string& out, bool full) {
    if (full) setenv("TAVELO_ENGINE_FULL_WORK", "all", 1);
    ::testing::internal::CaptureStderr();
    const int result = run_engine(psp_vector(in, out));
    ::testing::internal::GetCapturedStderr();
    unsetenv("TAVELO_ENGINE_FULL_WORK");
    return result;
}

// Luma PSNR between the n-th pictures of two outputs.
double psnr_between(const std::string& a, const std::string& b, int n) {
    int wa = 0, ha = 0, wb = 0, hb = 0;
    const std::vector<uint8_t> pa = decode_luma(a, n, &wa, &ha), pb = decode_luma(b, n, &wb, &hb);
    if (pa.empty() || pa.size() != pb.size()) return 0.0;
    double sq = 0.0;
    for (size_t i = 0; i < pa.size(); ++i) sq += (double(pa[i]) - pb[i]) * (double(pa[i]) - pb[i]);
    return sq == 0.0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 * pa.size() / sq);
}

struct LargeCase {
    const char* name;
    const char* container;
    const char* encoder;
    const char* pix_fmt;
    int width, height;
    bool changes;  // whether less work is done (the bytes differ from the full work's)
};

void PrintTo(const LargeCase& c, std::ostream* os) { *os << c.name; }

class LargeSource : public ::testing::TestWithParam<LargeCase> {};

TEST_P(LargeSource, LessWorkOnlyWhereItCannotBeSeen) {
    const LargeCase& c = GetParam();
    if (!avcodec_find_encoder_by_name(c.encoder)) GTEST_SKIP() << "no " << c.encoder << " encoder";
    mkmedia::TempDir dir("large-source");
    ASSERT_TRUE(dir.ok());
    mkmedia::MediaRecipe r = mkmedia::preset("mp4_h264_aac");
    r.container = c.container;
    r.video_codec = c.encoder;
    r.pix_fmt = c.pix_fmt;
    r.width = c.width;
    r.height = c.height;
    r.max_b_frames = std::string(c.encoder) == "mjpeg" ? 0 : 2;
    if (std::string(c.container) != "mp4") r.audio_codec = "mp2";
    r.video_bit_rate = 3000000;
    r.video_options = {};
    if (std::string(c.encoder) == "libx264") r.video_options = {{"preset", "veryfast"}, {"bf", "2"}};
    r.duration = 0.8;
    const std::string in = dir.file("in.src");
    mkmedia::Result made = mkmedia::make_media(r, in);
    ASSERT_TRUE(made.ok) << made.error;

    ASSERT_EQ(convert(in, dir.file("full.MP4"), true), 2);
    ASSERT_EQ(convert(in, dir.file("less.MP4"), false), 2);
    const bool same = read_file(dir.file("full.MP4")) == read_file(dir.file("less.MP4"));
    EXPECT_EQ(!same, c.changes);
    // Every picture close to the full work's (B-pictures among them).
    for (int n : {0, 3, 7, 12, 18}) {
        SCOPED_TRACE(n);
        EXPECT_GT(psnr_between(dir.file("full.MP4"), dir.file("less.MP4"), n), 36.0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sources, LargeSource,
    ::testing::Values(LargeCase{"h264_1280x720", "mp4", "libx264", "", 1280, 720, true},
                      LargeCase{"mjpeg_1280x720", "avi", "mjpeg", "yuvj420p", 1280, 720, true},
                      // Less than twice the output: as before, byte for byte.
                      LargeCase{"h264_600x400", "mp4", "libx264", "", 600, 400, false},
                      LargeCase{"mjpeg_600x400", "avi", "mjpeg", "yuvj420p", 600, 400, false},
                      // MPEG-2's reduced size drifts: decoded in full, averaged before the scaler.
                      LargeCase{"mpeg2_1280x720", "mpeg", "mpeg2video", "", 1280, 720, true},
                      // Three times the output: nothing for MPEG-2.
                      LargeCase{"mpeg2_960x540", "mpeg", "mpeg2video", "", 960, 540, false},
                      // Half a row of chroma blocks left over at each side.
                      LargeCase{"mpeg2_1282x722", "mpeg", "mpeg2video", "", 1282, 722, true}),
    [](const ::testing::TestParamInfo<LargeCase>& info) { return std::string(info.param.name); });

}  // namespace
