// "Grab PSP Thumb Image": the THM picture taken by the real engine at the
// truncated second of the preview's position, only while the preview plays
// or is paused.
#include "convert/thumb_grab.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "app/model.h"
#include "convert/output_check.h"
#include "convert/output_files.h"
#include "media/frame_grab.h"
#include "media/probe_test_media.h"
#include "tools/mkmedia/mkmedia.h"

namespace {

constexpr int64_t kSecond = 10'000'000;

TEST(ThumbGrab, TruncatesThePositionToWholeSeconds) {
    EXPECT_EQ(ThumbGrabSecond(0), 0);
    EXPECT_EQ(ThumbGrabSecond(kSecond - 1), 0);
    EXPECT_EQ(ThumbGrabSecond(429 * kSecond / 10), 42);
    EXPECT_EQ(ThumbGrabSecond(3725 * kSecond), 3725);
}

TEST(ThumbGrab, WritesTheFrameOfThePreviewsSecond) {
    mkmedia::TempDir dir("thumbgrab");
    ASSERT_TRUE(dir.ok());
    mkmedia::MediaRecipe r;
    r.container = "avi";
    r.video_codec = "mpeg4";
    r.width = 160;
    r.height = 120;
    r.audio_codec = "mp2";
    r.duration = 60;
    // The engine starts a picture run at the keyframe at or before the time
    // asked for: one keyframe a second puts one on every whole second.
    r.gop_size = 25;
    const std::string source = dir.file("sixty.avi");
    ASSERT_TRUE(mkmedia::make_media(r, source).ok);

    SourceInformation job;
    job.filepath = source;
    job.strThmFile = dir.file("out/M4V10001.THM");  // the folder is made on the way
    const SourceTable jobs = {job};

    struct Case {
        const char* what;
        PreviewSnapshot preview;
        int frame;  // frame index in the written picture; -1 = nothing written
    };
    const Case cases[] = {
        {"stopped", {0, 0, 10 * kSecond}, -1},
        {"position unknown", {2, 0, std::nullopt}, -1},
        {"row no longer in the table", {2, 1, 10 * kSecond}, -1},
        {"paused at 0.5 s", {1, 0, kSecond / 2}, 0},
        {"playing at 42.9 s, replacing the picture", {2, 0, 429 * kSecond / 10}, 42 * 25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CVideoConverter converter;
        const bool ran = GrabPspThumbImage(converter, jobs, c.preview);
        EXPECT_EQ(ran, c.frame >= 0);
        if (c.frame < 0) {
            EXPECT_NE(GetPathKind(job.strThmFile), 1);
            continue;
        }
        ASSERT_EQ(GetPathKind(job.strThmFile), 1);
        const media::Image thm = media::GrabFrame(job.strThmFile, 0, 0, 0);
        EXPECT_EQ(thm.width, kThmWidth);
        EXPECT_EQ(thm.height, kThmHeight);
        EXPECT_EQ(probe_test::FrameIndexOf(thm), c.frame);
    }
}

}  // namespace

namespace {

// The grab never touches another video's files: a name whose MP4 is there,
// or whose THM was not grabbed here from this source, is left alone. A
// source given by a relative path is read all the same.
TEST(ThumbGrab, LeavesOtherVideosAloneAndReadsRelativePaths) {
    mkmedia::TempDir dir("thumbgrab-safe");
    ASSERT_TRUE(dir.ok());
    mkmedia::MediaRecipe r;
    r.width = 160;
    r.height = 120;
    r.duration = 3;
    ASSERT_TRUE(mkmedia::make_media(r, dir.file("clip.avi")).ok);
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());

    const struct {
        const char* what;
        const char* existing;  // a file in the output folder before the grab ("" none)
        bool written;          // the picture is written (or replaced)
    } cases[] = {
        {"free name, relative source", "", true},
        {"the number's MP4 is another video's", "M4V10002.MP4", false},
        {"the THM is another video's", "M4V10002.THM", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ForgetGrabbedThumbnails();
        mkmedia::remove_tree(dir.path() + "/out");
        CreateFolderPath(dir.path() + "/out");
        if (c.existing[0]) std::ofstream(dir.path() + "/out/" + c.existing) << "another video";
        SourceInformation job;
        job.filepath = "clip.avi";  // relative to the working folder
        job.strThmFile = dir.path() + "/out/M4V10002.THM";
        CVideoConverter converter;
        GrabPspThumbImage(converter, {job}, {2, 0, 1 * kSecond});
        EXPECT_EQ(CheckPspThumbnail(job.strThmFile) == "", c.written);
        if (c.existing[0]) {
            std::ifstream in(dir.path() + "/out/" + c.existing);
            std::string content((std::istreambuf_iterator<char>(in)), {});
            EXPECT_EQ(content, "another video");
        }
        for (const auto& entry : std::filesystem::directory_iterator(dir.path() + "/out"))
            EXPECT_EQ(PartialOutputOwner(entry.path().filename().string()), 0) << entry.path();
    }
    std::filesystem::current_path(before);
}

// A grabbed picture is put at its job's THM name only when the name is
// free: a file, a link or a directory there (or at the hidden name) is left
// as it is, nothing outside the folder changes, and nothing is left behind.
TEST(ThumbGrab, PlacesAGrabbedPictureOnlyUnderAFreeName) {
    namespace fs = std::filesystem;
    mkmedia::TempDir dir("thumbplace");
    ASSERT_TRUE(dir.ok());
    const std::string held = dir.file("held.THM");
    std::ofstream(held) << "grabbed picture";
    const std::string outside = dir.file("outside.txt");
    const std::string out = dir.file("out");
    enum class InTheWay { Nothing, File, Link, Folder, LinkAtHiddenName };
    for (InTheWay way : {InTheWay::Nothing, InTheWay::File, InTheWay::Link, InTheWay::Folder,
                         InTheWay::LinkAtHiddenName}) {
        SCOPED_TRACE(int(way));
        fs::remove_all(out);
        fs::create_directories(out);
        std::ofstream(outside) << "keep me";
        const std::string thm = out + "/MAQ20005.THM";
        switch (way) {
            case InTheWay::File: std::ofstream(thm) << "a finished video's picture"; break;
            case InTheWay::Link: fs::create_symlink(outside, thm); break;
            case InTheWay::Folder: fs::create_directory(thm); break;
            case InTheWay::LinkAtHiddenName: fs::create_symlink(outside, PartialOutputPath(thm)); break;
            case InTheWay::Nothing: break;
        }
        std::string error;
        const bool placed = PlaceGrabbedThumbnail(held, thm, "/src/film.avi", &error);
        EXPECT_EQ(placed, way == InTheWay::Nothing) << error;
        std::ifstream o(outside);
        std::string kept((std::istreambuf_iterator<char>(o)), {});
        EXPECT_EQ(kept, "keep me");
        if (placed) {
            std::ifstream t(thm);
            EXPECT_EQ(std::string((std::istreambuf_iterator<char>(t)), {}), "grabbed picture");
            EXPECT_EQ(GrabbedThumbnailSource(thm), std::optional<std::string>("/src/film.avi"));
        } else {
            EXPECT_NE(error.find("MAQ20005.THM"), std::string::npos) << error;  // the name the user knows
        }
        // Only what was there, or the placed picture: no hidden copy is left.
        size_t entries = 0;
        for (const auto& e : fs::directory_iterator(out)) entries += e.path().empty() ? 0 : 1;
        EXPECT_EQ(entries, 1u);
    }
    ForgetGrabbedThumbnails();
}

}  // namespace
