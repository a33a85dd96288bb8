/*
 * Checks which names count as videos and which files a folder walk returns. One test puts a table
 * of names through the name check. The other builds a small temporary tree, walks it and compares
 * the paths found with an expected list, order included.
 */
#include "media/video_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tools/mkmedia/mkmedia.h"

namespace {

namespace fs = std::filesystem;

TEST(VideoFiles, ExtensionsOldAndNewWhateverTheCase) {
    struct Case {
        const char* name;
        bool video;
    };
    const Case cases[] = {
        {"a.avi", true},      {"A.AVI", true},       {"x/clip.Mp4", true}, {"film.mkv", true},
        {"talk.webm", true},  {"old.flv", true},     {"phone.3gp", true},  {"vcd.DAT", true},
        {"cam.MTS", true},    {"song.mp3", false},   {"notes.txt", false}, {"cover.jpg", false},
        {"avi", false},       {".avi", false},       {"a.avi.part", false}, {"noext", false},
    };
    for (const Case& c : cases) EXPECT_EQ(media::IsVideoFileName(c.name), c.video) << c.name;
}

TEST(VideoFiles, FolderWalkIsRecursiveSortedAndSkipsTheRest) {
    mkmedia::TempDir dir("videofiles");
    const fs::path root = dir.path();
    for (const char* f : {"b/2.avi", "b/1.MKV", "a/z.mp4", "top.webm", "a/deep/er/x.3gp", "notes.txt", "a/cover.jpg",
                          ".hidden/secret.avi", "a/.partial.avi"}) {
        fs::create_directories((root / f).parent_path());
        std::ofstream(root / f) << "x";
    }
    // The directory holds no files, so it could turn up in the result only if the walk judged
    // entries by name alone.
    fs::create_directories(root / "empty.avi");  // a folder with a video name
    std::vector<std::string> got = media::VideoFilesUnder(root.string());
    // Cut back to the part below the root, since the temporary folder's own path is not known
    // beforehand.
    for (std::string& p : got) p = fs::path(p).lexically_relative(root).string();
    const std::vector<std::string> want = {"a/deep/er/x.3gp", "a/z.mp4", "b/1.MKV", "b/2.avi", "top.webm"};
    EXPECT_EQ(got, want);
    EXPECT_TRUE(media::VideoFilesUnder(dir.path() + "/missing").empty());
}

}  // namespace
