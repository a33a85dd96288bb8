// Sources whose video stream carries a display matrix (phone videos): the PSP
// file and the thumbnail show the picture upright, letterboxed by its upright
// shape; copied streams keep the matrix.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/orientation.h"
#include "tests/engine/transcode_test_util.h"
#include "tools/mkmedia/mkmedia.h"

extern "C" {
#include <libavutil/display.h>
}

using transcode_test::decode_luma;
using transcode_test::inspect_output;
using transcode_test::psp_vector;
using transcode_test::run_engine;

namespace {

struct TurnCase {
    int rotation;  // clockwise turn a player makes
    bool mirror;
};

void PrintTo(const TurnCase& c, std::ostream* os) { *os << c.rotation << (c.mirror ? " mirrored" : ""); }

std::string turn_name(const ::testing::TestParamInfo<TurnCase>& info) {
    return "turn" + std::to_string(info.param.rotation) + (info.param.mirror ? "_mirrored" : "");
}

// 320 x 240 stored; upright 240 x 320 after a quarter turn.
mkmedia::MediaRecipe turned_source(const TurnCase& c) {
    mkmedia::MediaRecipe r = mkmedia::preset("mp4_mpeg4_aac");
    r.duration = 0.5;
    r.display_matrix = true;
    r.display_rotation = c.rotation;
    r.display_mirror = c.mirror;
    r.corner_mark = true;
    return r;
}

double column_mean(const std::vector<uint8_t>& luma, int w, int h, int x0, int x1) {
    double sum = 0;
    for (int y = 0; y < h; ++y)
        for (int x = x0; x < x1; ++x) sum += luma[static_cast<size_t>(y) * w + x];
    return sum / (static_cast<double>(h) * (x1 - x0));
}

// The bar of the upright picture lies along the top edge from the top-left
// corner of the part of the frame that holds the picture.
void expect_upright(const std::vector<uint8_t>& luma, int w, int h, int left, int width, const char* what) {
    ASSERT_EQ(luma.size(), static_cast<size_t>(w) * h) << what;
    const mkmedia::MarkPlace mark = mkmedia::corner_mark_at(luma.data(), w, left, 0, width, h);
    EXPECT_EQ(mark.corner, mkmedia::Corner::top_left) << what << ": mark at " << mkmedia::corner_name(mark.corner);
    EXPECT_TRUE(mark.horizontal) << what << ": mark runs down instead of across";
}

class TurnedSource : public ::testing::TestWithParam<TurnCase> {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.ok());
        in = dir.file("phone.mp4");
        const mkmedia::Result r = mkmedia::make_media(turned_source(GetParam()), in);
        ASSERT_TRUE(r.ok) << r.error;
    }
    mkmedia::TempDir dir{"orientation"};
    std::string in;
};

// The converter's PSP vector (letterbox on, 320 x 240): a portrait picture
// (a quarter turn of a 320 x 240 source is 240 x 320 upright) is 180 x 240
// between two black side bands of 70 pixels; the others fill the frame.
TEST_P(TurnedSource, PspFileShowsThePictureUpright) {
    const TurnCase& c = GetParam();
    const std::string out = dir.file("M4V00001.MP4");
    run_engine(psp_vector(in, out));
    const transcode_test::OutputInfo info = inspect_output(out);
    ASSERT_EQ(info.error, "");
    EXPECT_EQ(info.width, 320);
    EXPECT_EQ(info.height, 240);

    int w = 0, h = 0;
    const std::vector<uint8_t> luma = decode_luma(out, 3, &w, &h);
    ASSERT_EQ(w, 320);
    ASSERT_EQ(h, 240);
    const bool portrait = c.rotation == 90 || c.rotation == 270;
    if (portrait) {
        EXPECT_LT(column_mean(luma, w, h, 0, 68), 24.0) << "left band";
        EXPECT_LT(column_mean(luma, w, h, 252, 320), 24.0) << "right band";
        EXPECT_GT(column_mean(luma, w, h, 72, 248), 100.0) << "picture between the bands";
        expect_upright(luma, w, h, 70, 180, "PSP file");
    } else {
        EXPECT_GT(column_mean(luma, w, h, 0, 8), 100.0) << "no side bands";
        expect_upright(luma, w, h, 0, 320, "PSP file");
    }
    // The pictures are upright now: the file carries no turn of its own.
    mkmedia::FileInfo written;
    ASSERT_TRUE(mkmedia::inspect(out, &written).ok);
    ASSERT_NE(written.first("video"), nullptr);
    EXPECT_FALSE(written.first("video")->display_matrix);
}

// The thumbnail run of the converter (one 160 x 120 JPEG, no letterbox).
TEST_P(TurnedSource, ThumbnailShowsThePictureUpright) {
    const std::string out = dir.file("M4V00001.THM");
    run_engine({"-ss", "0.20", "-i", in, "-r", "25", "-an", "-vframes", "1", "-s", "160X120", "-ss", "0", "-f",
                "singlejpeg", out});
    int w = 0, h = 0;
    const std::vector<uint8_t> luma = decode_luma(out, 0, &w, &h);
    ASSERT_EQ(w, 160);
    ASSERT_EQ(h, 120);
    expect_upright(luma, w, h, 0, 160, "thumbnail");
}

INSTANTIATE_TEST_SUITE_P(Turns, TurnedSource,
                         ::testing::Values(TurnCase{0, false}, TurnCase{90, false}, TurnCase{180, false},
                                           TurnCase{270, false}, TurnCase{0, true}, TurnCase{90, true},
                                           TurnCase{180, true}, TurnCase{270, true}),
                         turn_name);

// A copied video stream is not decoded, so it keeps the source's matrix and
// players turn it as they turned the source.
TEST(TurnedSourceCopy, CopiedVideoKeepsTheDisplayMatrix) {
    mkmedia::TempDir dir("orientation");
    ASSERT_TRUE(dir.ok());
    const std::string in = dir.file("phone.mp4");
    ASSERT_TRUE(mkmedia::make_media(turned_source({90, true}), in).ok);
    const std::string out = dir.file("copy.MP4");
    run_engine({"-i", in, "-f", "psp", "-vcodec", "copy", "-acodec", "copy", out});

    mkmedia::FileInfo source, copied;
    ASSERT_TRUE(mkmedia::inspect(in, &source).ok);
    ASSERT_TRUE(mkmedia::inspect(out, &copied).ok);
    const mkmedia::StreamInfo* s = source.first("video");
    const mkmedia::StreamInfo* c = copied.first("video");
    ASSERT_NE(s, nullptr);
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(s->display_matrix);
    ASSERT_TRUE(c->display_matrix);
    EXPECT_EQ(std::memcmp(s->matrix, c->matrix, sizeof s->matrix), 0);
    EXPECT_EQ(c->width, 320);
    EXPECT_EQ(c->height, 240);
}

// Reading the matrix: every quarter turn, with and without mirroring, and
// matrices a little off a quarter turn as floating-point writers leave them.
TEST(OrientationOfMatrix, ReadsTurnsAndMirroring) {
    struct Row {
        double angle;  // clockwise, as the library's constructor takes it
        bool mirror;
        engine::Orientation expected;
    };
    const Row rows[] = {
        {0, false, {0, false}},     {90, false, {90, false}},   {180, false, {180, false}},
        {270, false, {270, false}}, {-90, false, {270, false}}, {0, true, {0, true}},
        {90, true, {90, true}},     {180, true, {180, true}},   {270, true, {270, true}},
        {89.7, false, {90, false}}, {-179.8, true, {180, true}}, {44, false, {0, false}},
    };
    for (const Row& r : rows) {
        int32_t m[9];
        av_display_rotation_set(m, r.angle);
        if (r.mirror) av_display_matrix_flip(m, 1, 0);
        const engine::Orientation o = engine::orientation_of_matrix(m);
        EXPECT_EQ(o.rotation, r.expected.rotation) << r.angle << (r.mirror ? " mirrored" : "");
        EXPECT_EQ(o.mirror, r.expected.mirror) << r.angle << (r.mirror ? " mirrored" : "");
    }
    const int32_t singular[9] = {0, 0, 0, 0, 0, 0, 0, 0, 1 << 30};
    EXPECT_TRUE(engine::orientation_of_matrix(singular).upright());
    EXPECT_TRUE(engine::orientation_of_matrix(nullptr).upright());
}

}  // namespace
