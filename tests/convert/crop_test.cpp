// The crop step of a conversion: which bands a job cuts off for each choice,
// and what a letterboxed film looks like on the PSP with and without it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "convert/crop_step.h"
#include "convert/video_converter.h"
#include "media/frame_grab.h"
#include "tools/mkmedia/mkmedia.h"

namespace {

using M = CropChoice::Mode;

int g_detections = 0;
media::BlackBarsResult FakeDetect(const std::string&, const std::atomic<bool>*) {
    ++g_detections;
    media::BlackBarsResult r;
    r.nWidth = 720;
    r.nHeight = 576;
    r.bands = {72, 72, 0, 0};
    return r;
}
media::BlackBarsResult FailedDetect(const std::string&, const std::atomic<bool>*) {
    media::BlackBarsResult r;
    r.nStatus = -2;
    r.bands = {72, 72, 0, 0};
    return r;
}

struct ChoiceCase {
    const char* name;
    CropChoice choice;
    bool keepAspect;
    BarDetector detect;
    media::CropBands expected;
    int detections;  // how often the source is searched
};

const ChoiceCase kChoiceCases[] = {
    {"auto takes the bars found", {}, true, &FakeDetect, {72, 72, 0, 0}, 1},
    {"auto on a file that cannot be read cuts nothing", {}, true, &FailedDetect, {}, 0},
    {"a stretched picture is never cut, nor searched", {}, false, &FakeDetect, {}, 0},
    {"none cuts nothing", {M::None}, true, &FakeDetect, {}, 0},
    {"manual counts as given", {M::Manual, 72, 70, 8, 0}, true, &FakeDetect, {72, 70, 8, 0}, 0},
    {"manual odd counts rounded down", {M::Manual, 73, 71, 9, 1}, true, &FakeDetect, {72, 70, 8, 0}, 0},
    {"manual counts leaving no picture leave that axis",
     {M::Manual, 300, 270, 10, 10},
     true,
     &FakeDetect,
     {0, 0, 10, 10},
     0},
    {"manual without letterbox cuts nothing", {M::Manual, 72, 72, 0, 0}, false, &FakeDetect, {}, 0},
};

TEST(CropStep, BandsOfEachChoice) {
    for (const ChoiceCase& c : kChoiceCases) {
        g_detections = 0;
        const media::CropBands b = JobCropBands(c.choice, c.keepAspect, "/v/film.vob", 720, 576, c.detect);
        EXPECT_EQ(b, c.expected) << c.name << ": " << b.nTop << ":" << b.nBottom << ":" << b.nLeft << ":"
                                 << b.nRight;
        if (c.detect == &FakeDetect) {
            EXPECT_EQ(g_detections, c.detections) << c.name;
        }
    }
}

// The share of a picture's rows (or columns) at its edges that are black.
struct Edges {
    int top = 0, bottom = 0, left = 0, right = 0;
};

bool Dark(const media::Image& img, int x, int y) {
    const uint8_t* p = &img.rgb[(static_cast<size_t>(y) * img.width + x) * 3];
    return p[0] + p[1] + p[2] < 3 * 32;
}

Edges BlackEdges(const media::Image& img) {
    auto rowDark = [&](int y) {
        for (int x = 0; x < img.width; ++x)
            if (!Dark(img, x, y)) return false;
        return true;
    };
    auto colDark = [&](int x) {
        for (int y = img.height / 4; y < img.height * 3 / 4; ++y)
            if (!Dark(img, x, y)) return false;
        return true;
    };
    Edges e;
    while (e.top < img.height && rowDark(e.top)) ++e.top;
    while (e.bottom < img.height && rowDark(img.height - 1 - e.bottom)) ++e.bottom;
    while (e.left < img.width && colDark(e.left)) ++e.left;
    while (e.right < img.width && colDark(img.width - 1 - e.right)) ++e.right;
    return e;
}

class CropOutputTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir_ = new mkmedia::TempDir("crop-out");
        const mkmedia::Result made =
            mkmedia::make_media(mkmedia::preset("letterbox_4x3"), dir_->file("film.mpg"));
        ASSERT_TRUE(made.ok) << made.error;
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }

    // Converts the film at the PSP's full size with the aspect kept and
    // returns the picture at 2 s.
    media::Image Convert(const CropChoice& choice, const std::string& name) {
        CPspVideoConverter conv;
        conv.SetInputFile(dir_->file("film.mpg"));
        conv.SetOutputFile(dir_->file(name));
        conv.SetSize(480, 272);
        conv.dOutputFramerate = 29.97;
        conv.nVideoBitrate = 768;
        conv.bFixAspect = true;
        conv.crop = JobCropBands(choice, true, dir_->file("film.mpg"), 640, 480);
        conv.Convert();
        return media::GrabFrame(dir_->file(name), 2.0, 0, 0);
    }

    static mkmedia::TempDir* dir_;
};

mkmedia::TempDir* CropOutputTest::dir_ = nullptr;

TEST_F(CropOutputTest, TheFilmFillsTheScreenWidthWithTheBarsGone) {
    const media::Image cropped = Convert({}, "cropped.mp4");
    ASSERT_EQ(cropped.width, 480);
    ASSERT_EQ(cropped.height, 272);
    const Edges e = BlackEdges(cropped);
    // 640 x 360 of film on 480 x 272: the width filled, two rows of
    // letterbox at most above and below.
    EXPECT_EQ(e.left, 0);
    EXPECT_EQ(e.right, 0);
    EXPECT_LE(e.top, 2);
    EXPECT_LE(e.bottom, 2);
    // The film's square pixels stay square: the stream does not tell a
    // player to squeeze what is left to the whole frame's 4:3.
    mkmedia::FileInfo info;
    ASSERT_TRUE(mkmedia::inspect(dir_->file("cropped.mp4"), &info).ok);
    ASSERT_NE(info.first("video"), nullptr);
    EXPECT_NEAR(av_q2d(info.first("video")->sample_aspect), 1.0, 0.02);

    // Not cut: the bars come through, and the 4:3 frame is pillarboxed on
    // top of them.
    const media::Image whole = Convert({M::None}, "whole.mp4");
    ASSERT_EQ(whole.width, 480);
    const Edges w = BlackEdges(whole);
    EXPECT_GE(w.top, 30);
    EXPECT_GE(w.bottom, 30);
    EXPECT_GE(w.left, 50);
    EXPECT_GE(w.right, 50);
}

// A 4:3 DVD (720 x 576, pixels 16:15 wide) holding a 16:9 film: what is left
// after the crop is 720 x 432 pixels shown 16:9, which fills the PSP's width
// (counted in pixels, 5:3, it would get bands at its sides).
TEST(CropStep, CroppedDvdFilmFillsTheScreenWidth) {
    mkmedia::TempDir dir("crop-dvd");
    const std::string film = dir.file("film.vob"), out = dir.file("film.mp4");
    const mkmedia::Result made = mkmedia::make_media(mkmedia::preset("dvd_letterbox_4x3"), film);
    ASSERT_TRUE(made.ok) << made.error;
    CPspVideoConverter conv;
    conv.SetInputFile(film);
    conv.SetOutputFile(out);
    conv.SetSize(480, 272);
    conv.dOutputFramerate = 25;
    conv.nVideoBitrate = 768;
    conv.bFixAspect = true;
    conv.crop = JobCropBands({}, true, film, 720, 576);
    EXPECT_EQ(conv.crop.nTop, 72);
    EXPECT_EQ(conv.crop.nBottom, 72);
    conv.Convert();
    const media::Image img = media::GrabFrame(out, 2.5, 0, 0);
    ASSERT_EQ(img.width, 480);
    ASSERT_EQ(img.height, 272);
    const Edges e = BlackEdges(img);
    EXPECT_EQ(e.left, 0);
    EXPECT_EQ(e.right, 0);
    EXPECT_LE(e.top, 2);
    EXPECT_LE(e.bottom, 2);
    mkmedia::FileInfo info;
    ASSERT_TRUE(mkmedia::inspect(out, &info).ok);
    ASSERT_NE(info.first("video"), nullptr);
    EXPECT_NEAR(av_q2d(info.first("video")->sample_aspect), 1.0, 0.02);
}

// Sources without bars: nothing is found, so the command line, and with it
// every byte of the output, stays as it was before the crop step.
TEST(CropStep, SourcesWithoutBarsKeepTheirCommandLine) {
    mkmedia::TempDir dir("crop-none");
    for (const char* name : {"avi_mpeg4_mp3", "vob_mpeg2_ac3", "dv", "webm_vp9_opus", "anamorphic_mpeg2_16x9",
                             "portrait", "odd_size", "bframes"}) {
        const mkmedia::MediaRecipe recipe = mkmedia::preset(name);
        const std::string path = dir.file(std::string(name) + ".media");
        ASSERT_TRUE(mkmedia::make_media(recipe, path).ok) << name;
        const media::CropBands b = JobCropBands({}, true, path, recipe.width, recipe.height);
        EXPECT_TRUE(b.IsEmpty()) << name << ": " << b.nTop << ":" << b.nBottom << ":" << b.nLeft << ":"
                                 << b.nRight;
    }
}

}  // namespace
