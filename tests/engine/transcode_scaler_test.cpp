// A source whose pictures come in a full-range JPEG format (MJPEG, as cameras
// write it) is scaled by one scaler for the whole run: one warning about the
// format at most, not one for every picture.
#include <gtest/gtest.h>

#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "engine/engine.h"
#include "tests/engine/transcode_test_util.h"
#include "tools/mkmedia/mkmedia.h"

namespace {

size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(Scaler, OneScalerForAnMjpegSource) {
    if (!avcodec_find_encoder_by_name("mjpeg")) GTEST_SKIP() << "no MJPEG encoder";
    mkmedia::TempDir dir("scaler");
    ASSERT_TRUE(dir.ok());
    const std::string in = dir.file("in.avi");
    mkmedia::MediaRecipe recipe = mkmedia::preset("avi_mpeg4_mp3");
    recipe.video_codec = "mjpeg";
    recipe.pix_fmt = "yuvj420p";
    recipe.duration = 1.0;
    mkmedia::Result r = mkmedia::make_media(recipe, in);
    ASSERT_TRUE(r.ok) << r.error;
    for (bool single : {true, false}) {
        SCOPED_TRACE(single ? "one thread" : "threaded");
        if (single) setenv("TAVELO_ENGINE_SINGLE_THREAD", "1", 1);
        ::testing::internal::CaptureStderr();
        const int result = transcode_test::run_engine(transcode_test::psp_vector(in, dir.file("out.MP4")));
        const std::string said = ::testing::internal::GetCapturedStderr();
        unsetenv("TAVELO_ENGINE_SINGLE_THREAD");
        EXPECT_EQ(result, 2);
        EXPECT_LE(count_of(said, "deprecated pixel format"), 1u) << said;
        EXPECT_EQ(transcode_test::inspect_output(dir.file("out.MP4")).video_packets > 20, true);
    }
}

}  // namespace
