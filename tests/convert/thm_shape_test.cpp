// The THM picture keeps the video's shape: a portrait video gets black bands
// at its sides instead of being stretched to 160 x 120.
#include <gtest/gtest.h>

#include <string>

#include "convert/thumb_grab.h"
#include "convert/video_converter.h"
#include "media/frame_grab.h"
#include "tools/mkmedia/mkmedia.h"

namespace {

int Brightness(const media::Image& img, int x, int y) {
    const uint8_t* p = img.rgb.data() + (static_cast<size_t>(y) * img.width + x) * 3;
    return (p[0] + p[1] + p[2]) / 3;
}

TEST(ThmShape, PortraitVideosArePillarboxed) {
    mkmedia::TempDir dir("thmshape");
    ASSERT_TRUE(dir.ok());
    const struct Case {
        const char* what;
        int width, height;  // stored
        int rotation;       // display matrix turn; 0 = none written
        int bandLeft, bandRight;  // columns of band in the 160 x 120 picture
    } cases[] = {
        // 3:4 upright: 90 x 120 in the middle (bands of 34 and 36 columns).
        {"portrait phone video (stored turned)", 320, 240, 90, 34, 36},
        {"portrait stored upright", 240, 320, 0, 34, 36},
        {"4:3 fills the picture", 320, 240, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mkmedia::MediaRecipe r = mkmedia::preset("mp4_mpeg4_aac");
        r.width = c.width;
        r.height = c.height;
        r.duration = 1.0;
        r.display_matrix = c.rotation != 0;
        r.display_rotation = c.rotation;
        r.corner_mark = true;  // flat mid-grey with a white mark at the top
        const std::string source = dir.file(std::string("src") + std::to_string(&c - cases) + ".mp4");
        ASSERT_TRUE(mkmedia::make_media(r, source).ok);

        CVideoConverter converter;
        converter.SetInputFile(source);
        const std::string thm = dir.file(std::string("M4V0000") + std::to_string(&c - cases) + ".THM");
        converter.MakeThumbnail(thm, 0.5, kThmWidth, kThmHeight);
        const media::Image img = media::GrabFrame(thm, 0, 0, 0);
        ASSERT_EQ(img.width, kThmWidth);
        ASSERT_EQ(img.height, kThmHeight);
        // Pixel columns well inside each band are black, from top to bottom;
        // the columns just inside the picture are grey (JPEG blurs the edges
        // by a pixel or two).
        for (int y = 20; y < kThmHeight; y += 10) {
            if (c.bandLeft) {
                EXPECT_LT(Brightness(img, 1, y), 24) << "left band, row " << y;
                EXPECT_LT(Brightness(img, c.bandLeft - 4, y), 24) << "left band, row " << y;
                EXPECT_LT(Brightness(img, kThmWidth - 2, y), 24) << "right band, row " << y;
                EXPECT_LT(Brightness(img, kThmWidth - c.bandRight + 3, y), 24) << "right band, row " << y;
            }
            EXPECT_GT(Brightness(img, c.bandLeft + 3, y), 90) << "picture, row " << y;
            EXPECT_GT(Brightness(img, kThmWidth - c.bandRight - 4, y), 90) << "picture, row " << y;
        }
    }
}

}  // namespace
