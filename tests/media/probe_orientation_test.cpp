// Phone videos (a display matrix on the video stream): the probe reports the
// upright size, and the row thumbnail and the frame grabs show the picture
// upright, as players do.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media/bmp_file.h"
#include "media/frame_grab.h"
#include "media/probe.h"
#include "tests/media/probe_test_media.h"

namespace {

struct TurnCase {
    int rotation;  // clockwise turn a player makes
    bool mirror;
};

void PrintTo(const TurnCase& c, std::ostream* os) { *os << c.rotation << (c.mirror ? " mirrored" : ""); }

std::string turn_name(const ::testing::TestParamInfo<TurnCase>& info) {
    return "turn" + std::to_string(info.param.rotation) + (info.param.mirror ? "_mirrored" : "");
}

// Brightness of every pixel (mean of red, green and blue).
std::vector<uint8_t> brightness(const media::Image& img) {
    std::vector<uint8_t> out(static_cast<size_t>(img.width) * img.height);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<uint8_t>((img.rgb[3 * i] + img.rgb[3 * i + 1] + img.rgb[3 * i + 2]) / 3);
    return out;
}

// The picture inside `img` spans columns [left, img.width - left).
void expect_upright(const media::Image& img, const char* what, int left = 0) {
    ASSERT_FALSE(img.empty()) << what;
    const std::vector<uint8_t> luma = brightness(img);
    const mkmedia::MarkPlace mark =
        mkmedia::corner_mark_at(luma.data(), img.width, left, 0, img.width - 2 * left, img.height);
    EXPECT_EQ(mark.corner, mkmedia::Corner::top_left) << what << ": mark at " << mkmedia::corner_name(mark.corner);
    EXPECT_TRUE(mark.horizontal) << what << ": mark runs down instead of across";
}

class TurnedSource : public ::testing::TestWithParam<TurnCase> {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.ok());
        mkmedia::MediaRecipe r = mkmedia::preset("mp4_mpeg4_aac");  // 320 x 240 stored
        r.duration = 0.5;
        r.display_matrix = true;
        r.display_rotation = GetParam().rotation;
        r.display_mirror = GetParam().mirror;
        r.corner_mark = true;
        std::string error;
        path = probe_test::Make(dir, "phone.mp4", r, &error);
        ASSERT_FALSE(path.empty()) << error;
    }
    bool portrait() const { return GetParam().rotation == 90 || GetParam().rotation == 270; }

    mkmedia::TempDir dir{"orientation"};
    std::string path;
};

// The row text and the size estimate describe the picture the user sees.
TEST_P(TurnedSource, ProbeReportsTheUprightSize) {
    const media::MediaInfo info = media::ProbeMediaFile(path);
    ASSERT_EQ(info.status, media::kStatusOk);
    EXPECT_EQ(info.nWidth, portrait() ? 240 : 320);
    EXPECT_EQ(info.nHeight, portrait() ? 320 : 240);
}

TEST_P(TurnedSource, RowThumbnailAndFrameGrabAreUpright) {
    const std::string bmp = dir.file("grabImage.bmp");
    ASSERT_EQ(media::GrabImage(path, bmp), 1);
    const media::Image thumb = media::ReadBmpFile(bmp);
    ASSERT_EQ(thumb.width, media::kThumbWidth);
    ASSERT_EQ(thumb.height, media::kThumbHeight);
    // A portrait picture keeps its shape: 51 x 68 (3:4) with black bands of
    // 19 columns at its sides. The landscape one (4:3) fills the thumbnail.
    const int band = portrait() ? 19 : 0;
    const std::vector<uint8_t> luma = brightness(thumb);
    for (int y = 0; y < thumb.height; ++y) {
        for (int x : {0, band - 1, thumb.width - band}) {
            if (band == 0 || x < 0) continue;
            EXPECT_LT(luma[static_cast<size_t>(y) * thumb.width + x], 8) << "band at " << x << "," << y;
        }
        // The grey picture itself (mid-grey with a white mark).
        EXPECT_GT(luma[static_cast<size_t>(y) * thumb.width + band + 1], 100) << "picture at " << band + 1 << "," << y;
        EXPECT_GT(luma[static_cast<size_t>(y) * thumb.width + thumb.width - band - 2], 100);
    }
    expect_upright(thumb, "row thumbnail", band);

    // At its own size: the upright size.
    const media::Image full = media::GrabFrame(path, 0.2, 0, 0);
    EXPECT_EQ(full.width, portrait() ? 240 : 320);
    EXPECT_EQ(full.height, portrait() ? 320 : 240);
    expect_upright(full, "frame grab");
}

INSTANTIATE_TEST_SUITE_P(Turns, TurnedSource,
                         ::testing::Values(TurnCase{0, false}, TurnCase{90, false}, TurnCase{180, false},
                                           TurnCase{270, false}, TurnCase{0, true}, TurnCase{90, true},
                                           TurnCase{180, true}, TurnCase{270, true}),
                         turn_name);

}  // namespace
