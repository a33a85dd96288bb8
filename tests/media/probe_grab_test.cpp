// Frame grabs: the grab time rule, the picture decoded at a time (also when
// the timestamps do not start at 0), the scratch bitmap and the thumbnail
// fallbacks.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <fstream>

#include "media/bmp_file.h"
#include "media/frame_grab.h"
#include "media/image_ops.h"
#include "media/probe.h"
#include "tests/media/probe_test_media.h"

namespace {

using probe_test::Make;

// Expected is a tenth of the length, 120 s giving 12.0, and 0 when the content is ASF or the path
// contains the letters wmv or asf in either case.
TEST(GrabTime, TenthOfTheStreamExceptForAsfContent) {
    struct Case {
        const char* path;
        bool asf;
        double length;
        double expected;
    } const cases[] = {
        {"/videos/film.avi", false, 120.0, 12.0},
        {"/videos/Clip.WMV", false, 120.0, 0.0},
        {"/videos/talk.ASF", false, 120.0, 0.0},
        {"/WMV folder/film.avi", false, 120.0, 0.0},  // anywhere in the path
        {"/videos/film.mp4", true, 50.0, 0.0},        // ASF content under another name
        {"/videos/film.mkv", false, 0.0, 0.0},
        {"/videos/film.mkv", false, 2.0, 0.2},
    };
    // The comparison allows a few units in the last place, as a tenth of 2.0 need not equal the
    // literal 0.2 bit for bit.
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(media::GrabTimeSeconds(c.path, c.asf, c.length), c.expected) << c.path;
}

// Each test gets a folder of its own, so the same file names can be used again. The error string
// takes the reason when Make returns an empty path.
class FrameGrab : public ::testing::Test {
  protected:
    mkmedia::TempDir dir{"grab"};
    std::string error;
};

TEST_F(FrameGrab, DecodesThePictureShowingAtTheTimeAsked) {
    struct Input {
        const char* file;
        mkmedia::MediaRecipe recipe;
    };
    mkmedia::MediaRecipe ts = mkmedia::preset("timestamp_jump");  // transport stream: clock starts above 0
    ts.timestamp_jump_at = -1.0;
    mkmedia::MediaRecipe lateMkv = mkmedia::preset("audio_late");
    // Placed at 0.0, the 20 s jump makes the clock late from the first picture on, while the times
    // asked for still count from 0.
    lateMkv.timestamp_jump_at = 0.0;
    lateMkv.timestamp_jump = 20.0;
    mkmedia::MediaRecipe bframes = mkmedia::preset("bframes");
    bframes.container = "mp4";  // stores presentation times of reordered pictures
    bframes.gop_size = 25;      // seeks land well before the picture
    const Input inputs[] = {
        {"plain.avi", mkmedia::preset("avi_mpeg4_mp2")},
        {"bframes.mp4", bframes},
        {"clock.ts", ts},
        {"late_clock.mkv", lateMkv},
        {"late_audio.mkv", mkmedia::preset("audio_late")},
        {"ntsc.mp4", mkmedia::preset("mp4_mpeg4_aac")},
    };
    for (const Input& in : inputs) {
        SCOPED_TRACE(in.file);
        const std::string path = Make(dir, in.file, in.recipe, &error);
        ASSERT_FALSE(path.empty()) << error;
        const double fps = av_q2d(in.recipe.frame_rate);
        // Rounding before the subtraction matters for fractional rates: 2 s at 30000/1001 is 59.94
        // pictures, which rounds to 60 and makes 59 the last index.
        const int last = static_cast<int>(std::llround(in.recipe.duration * fps)) - 1;
        // The times fall on picture boundaries and between them. For a clip shorter than 50 s the
        // last one asks for a time past the end, which must give the last picture.
        for (double t : {0.0, 0.2, 0.52, 1.0, 1.37, 1.9, 50.0}) {
            SCOPED_TRACE(t);
            // Starts at 1 so that the 0 expected below has to be written by the call.
            int status = 1;
            // A width and height of 0 ask for the picture in its own size, as the two size checks
            // show.
            const media::Image img = media::GrabFrame(path, t, 0, 0, &status);
            ASSERT_EQ(status, 0);
            ASSERT_EQ(img.width, in.recipe.width);
            ASSERT_EQ(img.height, in.recipe.height);
            // The picture showing at t is the last one begun by then, hence floor: 1.37 s at 25
            // fps is 34.25, picture 34. The small addition keeps a product such as 0.52 * 25 from
            // falling to 12 if it comes out a hair under 13.
            const int expected = std::min(last, static_cast<int>(std::floor(t * fps + 1e-6)));
            EXPECT_EQ(probe_test::FrameIndexOf(img), expected);
        }
    }
}

TEST_F(FrameGrab, ClockStartingLateIsCountedFromTheFirstPicture) {
    mkmedia::MediaRecipe recipe = mkmedia::preset("timestamp_jump");
    recipe.timestamp_jump_at = -1.0;
    const std::string plain = Make(dir, "plain.ts", recipe, &error);
    ASSERT_FALSE(plain.empty()) << error;
    const std::string late = dir.file("late.ts");
    ASSERT_TRUE(probe_test::MergeFiles({plain}, late, 20.0));
    mkmedia::FileInfo facts;
    ASSERT_TRUE(mkmedia::inspect(late, &facts).ok);
    ASSERT_TRUE(facts.first("video"));
    // Guards the test itself: unless the video stream really starts late, the checks below would
    // pass without proving anything.
    ASSERT_GT(facts.first("video")->start, 19.0);

    const media::MediaInfo info = media::ProbeMediaFile(late);
    ASSERT_EQ(info.status, media::kStatusOk);
    // The length is the playing time alone. Counting from clock 0 would give about 22 s.
    EXPECT_NEAR(info.dSourceLength, 2.0, 0.15);
    for (double t : {0.0, 0.2, 1.0, 1.9}) {
        SCOPED_TRACE(t);
        // At 25 fps the times give pictures 0, 5, 25 and 47, the last from 47.5 rounded down.
        EXPECT_EQ(probe_test::FrameIndexOf(media::GrabFrame(late, t, 0, 0)), static_cast<int>(std::floor(t * 25)));
    }
}

TEST_F(FrameGrab, WritesAThumbnailBitmapAtTheGrabTime) {
    const std::string avi = Make(dir, "film.avi", mkmedia::preset("avi_mpeg4_mp2"), &error);
    ASSERT_FALSE(avi.empty()) << error;
    const std::string asf = Make(dir, "film.asf", mkmedia::preset("asf_wmv2_wma"), &error);
    ASSERT_FALSE(asf.empty()) << error;
    const std::string bmp = dir.file("grabImage.bmp");

    // The two inputs take the two branches of the grab time rule: a tenth of the AVI's 2 s is
    // 0.200, and ASF content is grabbed at 0.
    struct Case {
        std::string path;
        const char* time;
    } const cases[] = {{avi, ": picture at 0.200 s in GrabImage"},
                       {asf, ": picture at 0.000 s in GrabImage"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Created anew in each round, so a line logged for the AVI cannot satisfy the check for
        // the ASF file.
        probe_test::LogCapture log;
        EXPECT_EQ(media::GrabImage(c.path, bmp), 1);
        EXPECT_TRUE(log.has(c.time));
        const media::Image img = media::ReadBmpFile(bmp);
        EXPECT_EQ(img.width, media::kThumbWidth);
        EXPECT_EQ(img.height, media::kThumbHeight);
    }
}

TEST_F(FrameGrab, UnusualPictureSizesGiveFullThumbnails) {
    // The shapes run from 2 x 2 pixels over odd sizes and portrait to pixels that are not square.
    // The thumbnail has the same fixed size for each.
    for (const char* name : {"tiny_2x2", "odd_size", "portrait", "anamorphic_mpeg2_16x9"}) {
        SCOPED_TRACE(name);
        // The extension .media tells nothing about the container, so the file has to be recognised
        // by its content.
        const std::string path = Make(dir, std::string(name) + ".media", mkmedia::preset(name), &error);
        ASSERT_FALSE(path.empty()) << error;
        const std::string bmp = dir.file("grabImage.bmp");
        ASSERT_EQ(media::GrabImage(path, bmp), 1);
        const media::Image img = media::ReadBmpFile(bmp);
        EXPECT_EQ(img.width, media::kThumbWidth);
        EXPECT_EQ(img.height, media::kThumbHeight);
    }
}

TEST_F(FrameGrab, FailedGrabLeavesNoStaleBitmap) {
    const std::string audio = Make(dir, "song.mp3", mkmedia::preset("audio_only"), &error);
    ASSERT_FALSE(audio.empty()) << error;
    const std::string bmp = dir.file("grabImage.bmp");

    for (const std::string& path : {audio, dir.file("missing.avi")}) {
        SCOPED_TRACE(path);
        // A readable bitmap is planted before each grab. If a failed grab left it there, the
        // caller would show the picture of an earlier file.
        ASSERT_TRUE(media::WriteBmpFile(bmp, media::MakePlainPicture(89, 68, 1, 2, 3)));
        std::string message;
        EXPECT_EQ(media::GrabImage(path, bmp, &message), 0);
        EXPECT_TRUE(media::ReadBmpFile(bmp).empty());
        // The text is checked for the audio file alone. For the missing file the return value and
        // the vanished bitmap are what counts.
        if (path == audio) {
            EXPECT_EQ(message, audio + " is not a video media file.");
        }
    }
    EXPECT_EQ(media::GrabImage(audio, ""), 0);  // no temporary folder
}

bool AllPixels(const media::Image& img, uint8_t r, uint8_t g, uint8_t b) {
    for (size_t i = 0; i < img.rgb.size(); i += 3)
        if (img.rgb[i] != r || img.rgb[i + 1] != g || img.rgb[i + 2] != b) return false;
    // An empty picture passes the loop without a single comparison, so it is refused here.
    return !img.empty();
}

// Walks down the chain of sources: a frame of the film, then the default picture, then a plain
// one. In each case the caller gets a picture of 89 x 68.
TEST_F(FrameGrab, ThumbnailFallsBackToTheDefaultPictureThenAPlainOne) {
    const std::string good = Make(dir, "film.avi", mkmedia::preset("avi_mpeg4_mp2"), &error);
    ASSERT_FALSE(good.empty()) << error;
    const std::string bad = dir.file("NOT A FILM.avi");
    ASSERT_TRUE(mkmedia::write_garbage_file(bad, 5000, 3).ok);
    const std::string grab = dir.file("grabImage.bmp");
    const std::string def = dir.file("DefaulImage.bmp");
    // One flat, unusual colour serves as a marker: finding it in a thumbnail tells that the
    // default picture was used.
    ASSERT_TRUE(media::WriteBmpFile(def, media::MakePlainPicture(40, 30, 200, 10, 10)));

    media::ImagePtr fromFrame = media::MakeThumbnail(good, grab, def);
    ASSERT_TRUE(fromFrame);
    EXPECT_EQ(fromFrame->width, 89);
    EXPECT_EQ(fromFrame->height, 68);
    // Size alone would not tell a grabbed frame from the resampled default, so the marker colour
    // is ruled out.
    EXPECT_FALSE(AllPixels(*fromFrame, 200, 10, 10));

    // Capturing starts after the good film, so the messages checked below belong to the file that
    // cannot be grabbed.
    probe_test::LogCapture log;
    media::ImagePtr fromDefault = media::MakeThumbnail(bad, grab, def);
    ASSERT_TRUE(fromDefault);
    EXPECT_EQ(fromDefault->width, 89);  // resampled from 40 x 30
    EXPECT_EQ(fromDefault->height, 68);
    EXPECT_TRUE(AllPixels(*fromDefault, 200, 10, 10));
    std::string lower = bad;
    // The log gives the path in lower case, so the expected text is lowered too, folder included.
    // The cast is needed because tolower is undefined for negative char values.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_TRUE(log.has("Load grab image " + lower + " false!"));
    EXPECT_TRUE(log.has("Load default small preview image"));

    // No file nothing.bmp was written, so the default fails as well and the dark grey picture is
    // left.
    media::ImagePtr plain = media::MakeThumbnail(bad, grab, dir.file("nothing.bmp"));
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->width, 89);
    EXPECT_EQ(plain->height, 68);
    EXPECT_TRUE(AllPixels(*plain, 64, 64, 64));
}

}  // namespace
