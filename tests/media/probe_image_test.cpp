// Pictures of the job list: the fitting rule of the row frame, the bitmap
// reader/writer and the resampler.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "media/bmp_file.h"
#include "media/image_ops.h"
#include "tests/media/probe_test_media.h"

namespace {

// A picture that fits keeps its size; otherwise the side that is relatively larger is scaled to
// the box and the other follows, rounded to nearest. For 321 x 241 the width leads: 107 * 241 /
// 321 = 80.3, so 80 high. Offsets are half the free space rounded down: (82 - 80) / 2 = 1.
TEST(FitPicture, RuleTable) {
    struct Case {
        int w, h, iw, ih;
        media::FitRect expected;
    } const cases[] = {
        {107, 82, 50, 40, {28, 21, 50, 40}},   // fits: centred, not enlarged
        {107, 82, 107, 82, {0, 0, 107, 82}},   // exactly the box
        {107, 82, 214, 82, {0, 20, 107, 41}},  // wide: to the box width
        {107, 82, 214, 83, {0, 20, 107, 42}},  // 41.5 rounds up like MulDiv
        {107, 82, 200, 50, {0, 27, 107, 27}},  // 26.75 -> 27
        {107, 82, 321, 241, {0, 1, 107, 80}},  // wider and taller, box relatively taller
        {107, 82, 300, 300, {12, 0, 82, 82}},  // square: to the box height
        {107, 82, 100, 300, {40, 0, 27, 82}},  // tall and narrow
        {107, 82, 120, 60, {0, 14, 107, 54}},  // only wider: 53.5 -> 54
        {107, 82, 0, 40, {0, 0, 0, 0}},        // width 0: empty
        {0, 0, 50, 40, {0, 0, 0, 0}},          // no box
    };
    for (const Case& c : cases) {
        const media::FitRect r = media::FitPictureRect(c.w, c.h, c.iw, c.ih);
        EXPECT_EQ(r, c.expected) << c.iw << "x" << c.ih << " in " << c.w << "x" << c.h << " -> " << r.left
                                 << "," << r.top << " " << r.width << "x" << r.height;
    }
}

// The bytes run 3, 10, 17 and so on, modulo 256. Neighbours differ, so swapped channels, shifted
// rows or padding taken for pixels show up in a comparison.
media::Image Pattern(int w, int h) {
    media::Image img;
    img.width = w;
    img.height = h;
    img.rgb.resize(static_cast<size_t>(w) * h * 3);
    for (size_t i = 0; i < img.rgb.size(); ++i) img.rgb[i] = static_cast<uint8_t>(i * 7 + 3);
    return img;
}

TEST(Bitmap, RoundTripWithRowPadding) {
    // Widths 5, 89 and 1 need padding bytes at the end of a row, width 4 needs none.
    for (const auto& [w, h] : {std::pair{5, 3}, std::pair{89, 68}, std::pair{1, 1}, std::pair{4, 2}}) {
        const media::Image img = Pattern(w, h);
        const std::vector<uint8_t> bytes = media::EncodeBmp(img);
        // Bitmap rows are filled up to a multiple of four bytes: 5 pixels take 15 bytes and are
        // stored in 16, so 5 x 3 makes 54 + 48 = 102 bytes.
        const size_t stride = (w * 3 + 3) / 4 * 4;
        ASSERT_EQ(bytes.size(), 54 + stride * h);
        EXPECT_EQ(bytes[28], 24);  // bits per pixel
        const media::Image back = media::DecodeBmp(bytes.data(), bytes.size());
        EXPECT_EQ(back.width, w);
        EXPECT_EQ(back.height, h);
        EXPECT_EQ(back.rgb, img.rgb);
    }
    EXPECT_TRUE(media::EncodeBmp(media::Image{}).empty());
}

// Writes least significant byte first, as bitmap headers store numbers. The vector must already
// reach at + 4, since nothing here grows it.
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

TEST(Bitmap, ReadsTopDownAnd32BitPictures) {
    const media::Image img = Pattern(3, 2);
    std::vector<uint8_t> bottomUp = media::EncodeBmp(img);

    // Top-down: negative height, rows in the other order.
    std::vector<uint8_t> topDown = bottomUp;
    // Offset 22 holds the height. The cast turns -2 into 0xFFFFFFFE, the bytes a signed 32-bit -2
    // has in the file.
    Put32(topDown, 22, static_cast<uint32_t>(-2));
    // Three pixels take 9 bytes, padded to 12.
    const size_t stride = 12;
    std::memcpy(topDown.data() + 54, bottomUp.data() + 54 + stride, stride);
    std::memcpy(topDown.data() + 54 + stride, bottomUp.data() + 54, stride);
    EXPECT_EQ(media::DecodeBmp(topDown.data(), topDown.size()).rgb, img.rgb);

    // 32 bits per pixel, blue-green-red-unused.
    std::vector<uint8_t> b32(54 + 3 * 2 * 4, 0);
    // The 24-bit header can be kept apart from its bit count: a row is 12 bytes in both forms, 9
    // padded or 3 * 4, so the sizes in it still fit.
    std::memcpy(b32.data(), bottomUp.data(), 54);
    b32[28] = 32;
    // Rows are stored from the bottom, hence 1 - y, and blue comes first, hence 2 - c. Pixel (0,
    // 0) lands at offset 54 + 12 = 66. The fourth byte stays 0 and must not affect the result.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            for (int c = 0; c < 3; ++c)
                b32[54 + ((1 - y) * 3 + x) * 4 + c] = img.rgb[(y * 3 + x) * 3 + (2 - c)];
    EXPECT_EQ(media::DecodeBmp(b32.data(), b32.size()).rgb, img.rgb);
}

TEST(Bitmap, RefusesDamagedOrUnsupportedFiles) {
    // A valid file of 54 + 4 * 20 = 134 bytes. Each case spoils one header field in a fresh copy,
    // so a refusal can be put down to that field.
    const std::vector<uint8_t> good = media::EncodeBmp(Pattern(6, 4));
    struct Case {
        const char* what;
        size_t at;
        uint32_t value;
        int width;  // 4 or 2 bytes
    } const cases[] = {
        {"magic", 0, 'X', 1},
        {"compressed", 30, 1, 4},
        {"8 bit", 28, 8, 2},
        {"zero width", 18, 0, 4},
        {"negative width", 18, 0xFFFFFFF0u, 4},
        {"zero height", 22, 0, 4},
        {"most negative height", 22, 0x80000000u, 4},
        {"huge width", 18, 100000, 4},
        {"pixels past the end", 10, 1000, 4},
        {"header too short", 14, 12, 4},
        {"two planes", 26, 2, 2},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bad = good;
        // Overwrites the field in little-endian order. The most negative height is a case of its
        // own because 0x80000000 has no positive counterpart in 32 bits, so a reader cannot simply
        // negate it to get the row count.
        for (int i = 0; i < c.width; ++i) bad[c.at + i] = static_cast<uint8_t>(c.value >> (8 * i));
        EXPECT_TRUE(media::DecodeBmp(bad.data(), bad.size()).empty()) << c.what;
    }
    // One byte short is enough: the last stored row is then incomplete.
    EXPECT_TRUE(media::DecodeBmp(good.data(), good.size() - 1).empty()) << "truncated";
    // Twenty bytes end inside the header, before the width and height are complete.
    EXPECT_TRUE(media::DecodeBmp(good.data(), 20).empty());
    EXPECT_TRUE(media::DecodeBmp(nullptr, 0).empty());
}

TEST(Bitmap, ResampleKeepsFlatColourAndSize) {
    const media::Image red = media::MakePlainPicture(40, 30, 200, 10, 10);
    // The sizes enlarge, shrink, reduce to one pixel, and stretch one way while squeezing the
    // other. Averaging equal pixels must give the same colour, so rounding errors or dark edges
    // would show.
    for (const auto& [w, h] : {std::pair{89, 68}, std::pair{7, 3}, std::pair{1, 1}, std::pair{400, 2}}) {
        const media::Image out = media::ResampleImage(red, w, h);
        ASSERT_EQ(out.width, w);
        ASSERT_EQ(out.height, h);
        for (size_t i = 0; i < out.rgb.size(); i += 3) {
            ASSERT_EQ(out.rgb[i], 200);
            ASSERT_EQ(out.rgb[i + 1], 10);
        }
    }
    EXPECT_TRUE(media::ResampleImage(media::Image{}, 89, 68).empty());
    EXPECT_TRUE(media::ResampleImage(red, 0, 68).empty());
}

class RowFrame : public ::testing::Test {
  protected:
    mkmedia::TempDir dir{"frame"};

    // The pixel of a 107-wide picture at (x, y).
    static const uint8_t* At(const media::Image& img, int x, int y) {
        // The picture is not copied, so the pointer lives no longer than img, and x and y must lie
        // inside it. At width 107, (28, 21) is byte (21 * 107 + 28) * 3 = 6825.
        return img.rgb.data() + (static_cast<size_t>(y) * img.width + x) * 3;
    }
};

// The 50 x 40 picture covers columns 28 to 77 and rows 21 to 60. The probes sit just inside and
// just outside these edges, so a shift by one pixel fails. The upper-case extension must be
// accepted too.
TEST_F(RowFrame, SmallPictureIsCentredUnscaledOnBlack) {
    const std::string path = dir.file("back.BMP");
    ASSERT_TRUE(media::WriteBmpFile(path, media::MakePlainPicture(50, 40, 255, 255, 255)));
    probe_test::LogCapture log;
    const media::Image out = media::LoadImage(107, 82, path);
    EXPECT_TRUE(log.has(path + " loaded in LoadImage"));
    ASSERT_EQ(out.width, 107);
    ASSERT_EQ(out.height, 82);
    EXPECT_EQ(At(out, 27, 21)[0], 0);
    EXPECT_EQ(At(out, 28, 20)[0], 0);
    EXPECT_EQ(At(out, 28, 21)[0], 255);
    EXPECT_EQ(At(out, 77, 60)[0], 255);
    EXPECT_EQ(At(out, 78, 60)[0], 0);
    EXPECT_EQ(At(out, 77, 61)[0], 0);
}

TEST_F(RowFrame, WidePictureIsScaledToTheWidthAndCentredVertically) {
    const std::string path = dir.file("back.bmp");
    ASSERT_TRUE(media::WriteBmpFile(path, media::MakePlainPicture(214, 82, 255, 255, 255)));
    const media::Image out = media::LoadImage(107, 82, path);
    ASSERT_EQ(out.width, 107);
    for (int y = 0; y < 82; ++y) {
        // 214 x 82 shrinks to 107 x 41, and (82 - 41) / 2 gives 20 as the first row, so rows 20 to
        // 60 are white and the rest black.
        const uint8_t expected = (y >= 20 && y < 61) ? 255 : 0;
        EXPECT_EQ(At(out, 0, y)[1], expected) << y;
        // The right-most column as well, since the scaled picture has to fill the whole width.
        EXPECT_EQ(At(out, 106, y)[1], expected) << y;
    }
}

TEST_F(RowFrame, MissingOrUnknownPictureGivesNoBitmap) {
    const std::string png = dir.file("back.png");
    // The content is a valid bitmap, so the refusal below rests on the file name.
    ASSERT_TRUE(media::WriteBmpFile(png, media::MakePlainPicture(5, 5, 1, 1, 1)));  // wrong extension
    probe_test::LogCapture log;
    EXPECT_TRUE(media::LoadImage(107, 82, png).empty());
    EXPECT_TRUE(media::LoadImage(107, 82, dir.file("missing.bmp")).empty());
    // The path of an existing folder must give an empty picture too.
    EXPECT_TRUE(media::LoadImage(107, 82, dir.path()).empty());
    EXPECT_TRUE(log.has(dir.file("missing.bmp") + ": no picture loaded in LoadImage"));
}

}  // namespace
