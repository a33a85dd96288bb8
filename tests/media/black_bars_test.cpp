// Black bar detection: what one picture shows, how the pictures of a source
// are combined (a dark scene never cuts off picture), and the bars found in
// generated files, dark opening included.
#include "media/black_bars.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include "tools/mkmedia/mkmedia.h"

extern "C" {
#include <libavutil/error.h>
}

namespace {

using media::BarScan;
using media::CropBands;

// A w x h luma picture: video black, with `paint` drawing into it.
struct Picture {
    int w, h;
    // Declared before y because members are initialised in declaration order, and the pixels are
    // stored row by row without padding.
    std::vector<uint8_t> y;
    Picture(int width, int height) : w(width), h(height), y(size_t(width) * height, 16) {}
    // Paints a half-open rectangle: column x1 and row y1 stay as they were. Fill(0, 30, 320, 210,
    // 120) on a 240-row picture therefore leaves rows 0 to 29 and 210 to 239 black, which makes
    // bars of 30 and 30. Nothing is clipped, so the rectangle must lie inside the picture.
    void Fill(int x0, int y0, int x1, int y1, uint8_t v) {
        for (int r = y0; r < y1; ++r)
            for (int c = x0; c < x1; ++c) y[size_t(r) * w + c] = v;
    }
    // Hands out a pointer into y, so the Picture has to outlive the result. The width is given
    // twice because the rows have no padding: the distance from row to row equals the picture
    // width.
    media::LumaPicture Luma() const { return {y.data(), w, w, h}; }
};

// One painted picture and what a scan of it must report. A picture without content is expected to
// come back with bands of zero, not with bands covering the whole height.
struct ScanCase {
    const char* name;
    std::function<void(Picture&)> paint;  // on a 320 x 240 black picture
    bool content;
    // Order is top, bottom, left, right, as black rows or columns counted from each edge.
    CropBands bands;
};

// The uneven case shows how the bands follow from the rectangle. Filling columns 11 to 300 and
// rows 21 to 226 of a 320 x 240 picture leaves 21 rows on top, 240 - 227 = 13 below, 11 columns on
// the left and 320 - 301 = 19 on the right.
const ScanCase kScanCases[] = {
    {"letterboxed film", [](Picture& p) { p.Fill(0, 30, 320, 210, 120); }, true, {30, 30, 0, 0}},
    {"pillarboxed programme", [](Picture& p) { p.Fill(40, 0, 280, 240, 90); }, true, {0, 0, 40, 40}},
    {"boxed on all sides, unevenly",
     [](Picture& p) { p.Fill(11, 21, 301, 227, 200); },
     true,
     {21, 13, 11, 19}},
    {"no bars", [](Picture& p) { p.Fill(0, 0, 320, 240, 128); }, true, {0, 0, 0, 0}},
    {"black throughout", [](Picture&) {}, false, {0, 0, 0, 0}},
    {"bars with coding noise stay bars",
     [](Picture& p) {
         // The bar is disturbed in every third column, 107 of the 320, by a value just above
         // black. A scan that demanded exactly 16 would report a top band of 0 here.
         p.Fill(0, 30, 320, 210, 120);
         for (int x = 0; x < 320; x += 3) p.Fill(x, 0, x + 1, 30, 22);  // dots of 22 in the top bar
     },
     true,
     {30, 30, 0, 0}},
    // A night sky: every row above the house is dark, but one star is not black.
    {"a bright point keeps its row",
     [](Picture& p) {
         // The level of 18 still passes for black, so without the star the top band would reach
         // down to row 150. The star covers rows 12 and 13, which limits the band to 12. The lit
         // part spans the full width and reaches the last row, so the other three bands are 0.
         p.Fill(0, 0, 320, 240, 18);
         p.Fill(0, 150, 320, 240, 100);
         p.Fill(200, 12, 202, 14, 230);
     },
     true,
     {12, 0, 0, 0}},
    {"a dim picture edge counts as picture when above black",
     [](Picture& p) {
         // The second fill overwrites rows 30 to 39 of the first. If a level of 30 were taken for
         // black, the top band would come out as 40 instead of 30.
         p.Fill(0, 30, 320, 210, 120);
         p.Fill(0, 30, 320, 40, 30);  // dark, but not black
     },
     true,
     {30, 30, 0, 0}},
};

class ScanTest : public ::testing::TestWithParam<ScanCase> {};

// Scans a single picture with no file or decoder involved, so a failure here lies in the scan
// itself and not in how pictures are combined.
TEST_P(ScanTest, FindsHowFarTheBlackReaches) {
    const ScanCase& c = GetParam();
    Picture p(320, 240);
    c.paint(p);
    const BarScan scan = media::ScanBlackBars(p.Luma());
    EXPECT_EQ(scan.bContent, c.content);
    EXPECT_EQ(scan.bands, c.bands) << scan.bands.nTop << ":" << scan.bands.nBottom << ":" << scan.bands.nLeft
                                   << ":" << scan.bands.nRight;
}

INSTANTIATE_TEST_SUITE_P(Pictures, ScanTest, ::testing::ValuesIn(kScanCases), [](const auto& info) {
    // Test names may hold just letters, digits and underscores, so the spaces and commas of the
    // case names are replaced. Two names that differ solely in punctuation would collide.
    std::string n = info.param.name;
    for (char& ch : n)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return n;
});

struct CombineCase {
    const char* name;
    // Includes pictures without content, as a real source would deliver them.
    std::vector<BarScan> scans;  // of 720 x 576 pictures
    CropBands expected;
};

// Its bands are zero, so it has to be skipped by its content flag. Taking it into the minimum
// would wipe out the bars of the other pictures.
const BarScan kBlack{false, {}};
BarScan Bars(int t, int b, int l, int r) { return {true, {t, b, l, r}}; }

// The minimum is taken per side: tops of 72, 140 and 72 give 72, bottoms of 72, 96 and 74 give 72.
// Results are then made even by rounding down, so 73, 71, 9 and 7 become 72, 70, 8 and 6. In the
// last case 576 - 250 - 200 = 126 rows would remain, less than the quarter of 144, so top and
// bottom are dropped while the sides, which keep 680 of 720 columns, stay.
const CombineCase kCombineCases[] = {
    {"the same bars in every picture",
     {Bars(72, 72, 0, 0), Bars(72, 72, 0, 0), Bars(72, 72, 0, 0)},
     {72, 72, 0, 0}},
    {"a dark scene shows wider bars: the smallest are taken",
     {Bars(72, 72, 0, 0), Bars(140, 96, 30, 0), Bars(72, 74, 0, 0)},
     {72, 72, 0, 0}},
    {"black pictures (a dark opening) do not count",
     {kBlack, kBlack, Bars(72, 72, 0, 0), kBlack, Bars(72, 72, 0, 0)},
     {72, 72, 0, 0}},
    {"one picture with content is not enough to judge",
     {kBlack, kBlack, Bars(200, 200, 100, 100), kBlack},
     {}},
    {"only black pictures", {kBlack, kBlack, kBlack}, {}},
    {"odd counts are rounded towards keeping picture",
     {Bars(73, 71, 9, 7), Bars(73, 71, 9, 7)},
     {72, 70, 8, 6}},
    {"an encoder's edge of a few pixels is left", {Bars(2, 3, 1, 0), Bars(2, 3, 1, 0)}, {}},
    {"one picture without bars means no bars",
     {Bars(72, 72, 0, 0), Bars(0, 0, 0, 0), Bars(72, 72, 0, 0)},
     {}},
    {"an axis that would keep less than a quarter is left whole",
     {Bars(250, 200, 20, 20), Bars(250, 200, 20, 20)},
     {0, 0, 20, 20}},
};

class CombineTest : public ::testing::TestWithParam<CombineCase> {};

TEST_P(CombineTest, TakesTheSmallestSafeBands) {
    const CombineCase& c = GetParam();
    const CropBands b = media::CombineBarScans(c.scans, 720, 576);
    EXPECT_EQ(b, c.expected) << b.nTop << ":" << b.nBottom << ":" << b.nLeft << ":" << b.nRight;
}

// Named by position, because these descriptions contain punctuation that test names cannot hold.
// Inserting a row renumbers the ones after it.
INSTANTIATE_TEST_SUITE_P(Scans, CombineTest, ::testing::ValuesIn(kCombineCases),
                         [](const auto& info) { return std::to_string(info.index); });

// Whole files: pictures taken across the source, black opening and all.
struct FileCase {
    const char* name;
    // A function, so the recipe is built when the test calls it and not while the table is
    // initialised.
    std::function<mkmedia::MediaRecipe()> recipe;
    // The size as shown, after any turn. The turned case stores 320 x 240 and expects 240 x 320.
    int width, height;
    CropBands expected;
};

const FileCase kFileCases[] = {
    {"letterboxed 4:3 with a dark opening",
     [] { return mkmedia::preset("letterbox_4x3"); },
     640,
     480,
     {60, 60, 0, 0}},
    {"pillarboxed H.264, bars on the sides",
     [] {
         mkmedia::MediaRecipe r = mkmedia::preset("mp4_h264_aac");
         // Leaves 240 of the 320 columns for the picture.
         r.bars_left = r.bars_right = 40;
         return r;
     },
     320,
     240,
     {0, 0, 40, 40}},
    {"no bars", [] { return mkmedia::preset("mp4_h264_aac"); }, 320, 240, {}},
    {"black for most of its length: the pictures of its end show the bars",
     [] {
         mkmedia::MediaRecipe r = mkmedia::preset("letterbox_4x3");
         r.black_until = 2.7;  // the last 0.3 s are the only pictures with content
         return r;
     },
     640,
     480,
     {60, 60, 0, 0}},
    {"black throughout: nothing to judge, nothing cut",
     [] {
         mkmedia::MediaRecipe r = mkmedia::preset("letterbox_4x3");
         // Lies beyond the end of this preset, which lasts about 3 s, so no picture has content.
         r.black_until = 10.0;
         return r;
     },
     640,
     480,
     {}},
    {"the bars of a turned phone video are those of the upright picture",
     [] {
         mkmedia::MediaRecipe r = mkmedia::preset("mp4_h264_aac");
         r.display_matrix = true;
         r.display_rotation = 90;
         r.bars_top = r.bars_bottom = 20;  // drawn on the upright picture, stored on its side
         r.gop_size = 10;
         return r;
     },
     240,
     320,
     {20, 20, 0, 0}},
};

class FileTest : public ::testing::TestWithParam<FileCase> {};

// Runs the whole path: generate a file, sample pictures from it, scan them and combine the scans.
TEST_P(FileTest, FindsTheBarsOfTheSource) {
    const FileCase& c = GetParam();
    mkmedia::TempDir dir("bars");
    const std::string path = dir.file(std::string("in.") + (c.recipe().container == "vob" ? "mpg" : "mp4"));
    const mkmedia::Result made = mkmedia::make_media(c.recipe(), path);
    ASSERT_TRUE(made.ok) << made.error;
    const media::BlackBarsResult r = media::DetectBlackBars(path);
    ASSERT_EQ(r.nStatus, 0);
    EXPECT_EQ(r.nWidth, c.width);
    EXPECT_EQ(r.nHeight, c.height);
    // Also holds for the source that is black throughout, so black pictures are included in this
    // count. The number with content is reported separately.
    EXPECT_GE(r.nPictures, 2);
    EXPECT_EQ(r.bands, c.expected) << r.bands.nTop << ":" << r.bands.nBottom << ":" << r.bands.nLeft << ":"
                                   << r.bands.nRight << " from " << r.nPictures << " pictures, "
                                   << r.nContentPictures << " with content";
}

INSTANTIATE_TEST_SUITE_P(Files, FileTest, ::testing::ValuesIn(kFileCases),
                         [](const auto& info) { return std::to_string(info.index); });

// Both a readable file without video and a missing file must give a negative status. The bands
// stay empty, so a caller that ignores the status still crops nothing.
TEST(BlackBars, FileWithoutPicturesIsAnError) {
    mkmedia::TempDir dir("bars");
    const std::string path = dir.file("a.mp3");
    ASSERT_TRUE(mkmedia::make_media(mkmedia::preset("audio_only"), path).ok);
    const media::BlackBarsResult r = media::DetectBlackBars(path);
    EXPECT_LT(r.nStatus, 0);
    EXPECT_TRUE(r.bands.IsEmpty());
    EXPECT_LT(media::DetectBlackBars(dir.file("missing.mp4")).nStatus, 0);
}

TEST(BlackBars, StopsWhenCancelled) {
    mkmedia::TempDir dir("bars");
    const std::string path = dir.file("in.mpg");
    ASSERT_TRUE(mkmedia::make_media(mkmedia::preset("letterbox_4x3"), path).ok);
    // Set before the call, so the outcome does not depend on timing. The separate status lets a
    // caller tell a cancelled run from a failed one, and no partial bands are handed out.
    std::atomic<bool> cancel{true};
    const media::BlackBarsResult r = media::DetectBlackBars(path, &cancel);
    EXPECT_EQ(r.nStatus, AVERROR_EXIT);
    EXPECT_TRUE(r.bands.IsEmpty());
}

}  // namespace
