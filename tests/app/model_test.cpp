/*
 * The fixed tables, default settings, generated names and path helpers of the application's model
 * are held to exact values. ConversionSettings keeps its choices as table indexes beside the
 * sizes, rates and counts taken from them, so several tests change an index and call
 * UpdateDerivedFields before looking at the result. The folder tests work in a TempDir made anew
 * for each test. The test of the default folder changes HOME for the whole process and puts it
 * back.
 */
#include "tests/app/expect_defaults.h"
#include "app/model.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "tools/mkmedia/mkmedia.h"

namespace {

TEST(ModelTables, ProfileTextsKeepTheirBlanks) {
    // An ASSERT, because the rows below are read by index and a shorter table would be read past
    // its end.
    ASSERT_EQ(ProfileTable.size(), 6u);
    EXPECT_STREQ(ProfileTable[0].text, "Lowest Quality,  Video: 150kbps,  Audio: 16kbps,   1 Channels, Mono");
    EXPECT_STREQ(ProfileTable[1].text,
                 "Low Quality,       Video: 300kbps,  Audio: 32kbps,   1 Channels, Mono");
    EXPECT_STREQ(ProfileTable[2].text,
                 "Normal Quality,  Video: 450kbps,  Audio: 48kbps,   2 Channels, Stereo");
    EXPECT_STREQ(ProfileTable[3].text,
                 "Medium Quality, Video: 600kbps,  Audio: 64kbps,   2 Channels, Stereo");
    EXPECT_STREQ(ProfileTable[4].text,
                 "High Quality,      Video: 800kbps,  Audio: 96kbps,    2 Channels, Stereo");
    EXPECT_STREQ(ProfileTable[5].text,
                 "Superb Quality,  Video: 1000kbps, Audio: 128kbps, 2 Channels, Stereo");

    const int video[] = {150, 300, 450, 600, 800, 1000};
    const int audio[] = {16, 32, 48, 64, 96, 128};
    // These are rows of ChannelTable, not channel counts: 0 is mono and 1 is stereo, so the two
    // lowest profiles are mono.
    const int channelsRow[] = {0, 0, 1, 1, 1, 1};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(ProfileTable[i].nVideoBitrate, video[i]) << i;
        EXPECT_EQ(ProfileTable[i].nAudioBitrate, audio[i]) << i;
        EXPECT_EQ(ChannelsIndexForProfile(i), channelsRow[i]) << i;
    }
}

TEST(ModelTables, ResolutionFramerateChannelRows) {
    ASSERT_EQ(ResolutionTable.size(), 4u);
    // Only the text of row 3 is checked here; its 480 and 272 are covered by the test of the video
    // formats below.
    EXPECT_STREQ(ResolutionTable[3].text, "480X272");
    EXPECT_STREQ(ResolutionTable[0].text, "320X240");
    EXPECT_EQ(ResolutionTable[0].nWidth, 320);
    EXPECT_EQ(ResolutionTable[0].nHeight, 240);
    EXPECT_STREQ(ResolutionTable[1].text, "368X208");
    EXPECT_EQ(ResolutionTable[1].nWidth, 368);
    EXPECT_EQ(ResolutionTable[1].nHeight, 208);
    EXPECT_STREQ(ResolutionTable[2].text, "400X192");
    EXPECT_EQ(ResolutionTable[2].nWidth, 400);
    EXPECT_EQ(ResolutionTable[2].nHeight, 192);

    ASSERT_EQ(FramerateTable.size(), 2u);
    EXPECT_STREQ(FramerateTable[0].text, "14.985");
    EXPECT_DOUBLE_EQ(FramerateTable[0].dFramerate, 14.985);
    EXPECT_STREQ(FramerateTable[1].text, "29.97");
    EXPECT_DOUBLE_EQ(FramerateTable[1].dFramerate, 29.97);

    ASSERT_EQ(ChannelTable.size(), 2u);
    EXPECT_STREQ(ChannelTable[0].text, "1 Channels, Mono");
    EXPECT_EQ(ChannelTable[0].nChannels, 1);
    EXPECT_STREQ(ChannelTable[1].text, "2 Channels, Stereo");
    EXPECT_EQ(ChannelTable[1].nChannels, 2);
}

TEST(ConversionSettingsTest, DefaultsAreTheDocumentedOnes) {
    ConversionSettings s;
    ExpectDefaultSettingsExceptFolder(s);
    EXPECT_EQ(s.strOutputFolder, HomeFolder() + "/TaveloPSPMovie/");

    // The default fields agree with the tables they come from.
    ConversionSettings derived = s;
    // True means that no index had to be replaced. The comparison then catches a default width,
    // rate or channel count that no longer matches its table row.
    EXPECT_TRUE(derived.UpdateDerivedFields());
    EXPECT_EQ(derived.nOutputWidth, s.nOutputWidth);
    EXPECT_EQ(derived.nOutputHeight, s.nOutputHeight);
    EXPECT_DOUBLE_EQ(derived.dOutputFramerate, s.dOutputFramerate);
    EXPECT_EQ(derived.nChannels, s.nChannels);
}

TEST(ConversionSettingsTest, DefaultOutputFolderUsesTheRealHome) {
    const char* old = std::getenv("HOME");
    // Copied before setenv runs, as the text behind the getenv pointer may change with it. An
    // unset HOME is unset again below, not left empty.
    std::string saved = old != nullptr ? old : "";
    setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(DefaultOutputFolder(), "/home/someone/TaveloPSPMovie/");
    setenv("HOME", "/home/other/", 1);
    // A HOME that already ends in "/" must not give a doubled slash.
    EXPECT_EQ(DefaultOutputFolder(), "/home/other/TaveloPSPMovie/");
    if (old != nullptr)
        setenv("HOME", saved.c_str(), 1);
    else
        unsetenv("HOME");
    // With the original HOME back in place, the path still has to be spelled out: file calls do
    // not expand "~".
    EXPECT_EQ(DefaultOutputFolder().find('~'), std::string::npos);
}

TEST(ConversionSettingsTest, DerivedFieldsFollowIndicesAndBadIndicesFallBack) {
    ConversionSettings s;
    s.nResolutionIndex = 0;
    s.nFramerateIndex = 1;
    s.nChannelsIndex = 0;
    EXPECT_TRUE(s.UpdateDerivedFields());
    EXPECT_EQ(s.nOutputWidth, 320);
    EXPECT_EQ(s.nOutputHeight, 240);
    EXPECT_DOUBLE_EQ(s.dOutputFramerate, 29.97);
    EXPECT_EQ(s.nChannels, 1);

    // Each index lies outside its table in its own way: 6 and 2 are one past the last row, -1 is
    // below the first and 99 far beyond.
    s.nProfileIndex = 6;
    s.nResolutionIndex = -1;
    s.nFramerateIndex = 2;
    s.nChannelsIndex = 99;
    // False reports that something was replaced. Bad indexes go back to the defaults 2, 2, 0 and 1
    // first, and the derived fields follow from those, so the size is 400 wide again and not left
    // at 320.
    EXPECT_FALSE(s.UpdateDerivedFields());
    EXPECT_EQ(s.nProfileIndex, 2);
    EXPECT_EQ(s.nResolutionIndex, 2);
    EXPECT_EQ(s.nFramerateIndex, 0);
    EXPECT_EQ(s.nChannelsIndex, 1);
    EXPECT_EQ(s.nOutputWidth, 400);
    EXPECT_EQ(s.nChannels, 2);
}

// 3725 is 1 x 3600 + 2 x 60 + 5, so 01:02:05. Hours have at least two digits and no upper limit: 2
// to the power 40 seconds leaves 2176 after 305419896 full hours, which is 36:16. Negative times
// count as 0.
TEST(FormatTimeTextTest, Examples) {
    struct Case {
        int64_t seconds;
        const char* text;
    } cases[] = {
        {0, "00:00:00"},    {59, "00:00:59"},   {60, "00:01:00"},
        {3599, "00:59:59"}, {3725, "01:02:05"}, {100 * 3600, "100:00:00"},
        {250, "00:04:10"},  {-5, "00:00:00"},   {int64_t{1} << 40, "305419896:36:16"},
    };
    for (const Case& c : cases) EXPECT_STREQ(FormatTimeText(c.seconds), c.text) << c.seconds;
}

// The pointer stays the same and its text changes, so a caller has to copy or use the result
// before asking for another time. After the second call the first pointer reads 00:01:02 too.
TEST(FormatTimeTextTest, OneSharedBufferOverwrittenByTheNextCall) {
    const char* first = FormatTimeText(3725);
    const char* second = FormatTimeText(62);
    EXPECT_EQ(first, second);
    EXPECT_STREQ(first, "00:01:02");
}

TEST(OutputNamesTest, FiveDigitsZeroPaddedAndNeverCut) {
    EXPECT_EQ(OutputVideoName(20005), "M4V20005.MP4");
    EXPECT_EQ(OutputThumbName(20005), "M4V20005.THM");
    EXPECT_EQ(OutputVideoName(7), "M4V00007.MP4");
    EXPECT_EQ(OutputThumbName(0), "M4V00000.THM");
    EXPECT_EQ(OutputVideoName(99999 + 1), "M4V100000.MP4");
    // The value is widened before 1 is added, since the sum does not fit a 32-bit int.
    EXPECT_EQ(OutputVideoName(int64_t{2147483647} + 1), "M4V2147483648.MP4");
    // H.264 files: the PSP's "MAQ" names, numbered the same way.
    EXPECT_EQ(OutputVideoName(20005, "MAQ"), "MAQ20005.MP4");
    EXPECT_EQ(OutputThumbName(7, "MAQ"), "MAQ00007.THM");
    ConversionSettings s;
    EXPECT_STREQ(OutputNamePrefix(s), "M4V");
    s.nVideoFormatIndex = 1;
    EXPECT_STREQ(OutputNamePrefix(s), "MAQ");
    // The prefix is asked for without calling UpdateDerivedFields first, so OutputNamePrefix has
    // to cope with a bad index itself.
    s.nVideoFormatIndex = 7;  // outside the table: the default format
    EXPECT_STREQ(OutputNamePrefix(s), "M4V");
}

TEST(ModelTables, VideoFormatsAndTheScreenSize) {
    ASSERT_EQ(VideoFormatTable.size(), 2u);
    EXPECT_STREQ(VideoFormatTable[0].text, "MPEG-4 (every PSP)");
    EXPECT_STREQ(VideoFormatTable[0].folder, "100MNV01");
    EXPECT_STREQ(VideoFormatTable[1].text, "H.264 AVC (PSP system software 2.0 or later)");
    EXPECT_STREQ(VideoFormatTable[1].prefix, "MAQ");
    EXPECT_STREQ(VideoFormatTable[1].folder, "100ANV01");
    ConversionSettings s;
    s.nResolutionIndex = 3;
    s.nVideoFormatIndex = 5;
    // The bad format index alone makes this false; the valid resolution is still applied and gives
    // 480 by 272.
    EXPECT_FALSE(s.UpdateDerivedFields());
    EXPECT_EQ(s.nOutputWidth, 480);
    EXPECT_EQ(s.nOutputHeight, 272);
    EXPECT_EQ(s.nVideoFormatIndex, 0);

    // The arguments are the format row and the resolution row. The 480X272 row asks for 3.30
    // whatever the format, and this outweighs the 2.0 that H.264 needs by itself.
    EXPECT_EQ(SystemSoftwareHint(0, 2), "Plays on every PSP");
    EXPECT_EQ(SystemSoftwareHint(1, 0), "Needs PSP system software 2.0 or later");
    EXPECT_EQ(SystemSoftwareHint(0, 3), "Needs PSP system software 3.30 or later");
    EXPECT_EQ(SystemSoftwareHint(1, 3), "Needs PSP system software 3.30 or later");
}

TEST(JoinPathTest, SlashOnlyWhenMissing) {
    EXPECT_EQ(JoinPath("/out/", "M4V20005.MP4"), "/out/M4V20005.MP4");
    EXPECT_EQ(JoinPath("/out", "M4V20005.MP4"), "/out/M4V20005.MP4");
    EXPECT_EQ(JoinPath("/", "a"), "/a");
    // An empty folder adds no slash; with one, the relative name "a" would turn into a path at the
    // root.
    EXPECT_EQ(JoinPath("", "a"), "a");
}

TEST(AppFolderTest, FolderOfTheRunningExecutable) {
    const std::string folder = GetAppFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '/');
    EXPECT_EQ(folder.front(), '/');
    // GetPathKind answers 2 for a folder, 1 for a file, 0 for nothing there and -1 for other
    // failures.
    EXPECT_EQ(GetPathKind(folder), 2);
    // The test program lies in the build folder.
    EXPECT_EQ(GetPathKind(folder + "test_app"), 1);
}

class PathTreeTest : public ::testing::Test {
  protected:
    // A new fixture object is built for each test, so each starts with an empty folder and loses
    // it at the end.
    mkmedia::TempDir dir_{"model"};
};

TEST_F(PathTreeTest, GetPathKindReportsFolderFileNothing) {
    ASSERT_TRUE(dir_.ok());
    // The temporary stream closes at the end of the statement, so the file exists before it is
    // looked at.
    std::ofstream(dir_.file("file.txt")) << "x";
    EXPECT_EQ(GetPathKind(dir_.path()), 2);
    EXPECT_EQ(GetPathKind(dir_.path() + "/"), 2);
    EXPECT_EQ(GetPathKind(dir_.file("file.txt")), 1);
    EXPECT_EQ(GetPathKind(dir_.file("missing")), 0);
    EXPECT_EQ(GetPathKind(dir_.file("missing/below")), 0);
    // A path running through a file is "nothing there" as well.
    EXPECT_EQ(GetPathKind(dir_.file("file.txt/below")), 0);
    // Other failures: a name that is too long.
    EXPECT_EQ(GetPathKind(dir_.file(std::string(5000, 'a'))), -1);
}

// The function reports nothing, so GetPathKind is used after each call to see what really happened
// on disk.
TEST_F(PathTreeTest, CreateFolderPathBuildsEveryMissingLevel) {
    ASSERT_TRUE(dir_.ok());
    const std::string deep = dir_.file("new/sub/leaf");
    // The path is given with a closing "/" here and without one further down; both forms have to
    // work.
    CreateFolderPath(deep + "/");
    EXPECT_EQ(GetPathKind(dir_.file("new")), 2);
    EXPECT_EQ(GetPathKind(dir_.file("new/sub")), 2);
    EXPECT_EQ(GetPathKind(deep), 2);

    // Existing folders are left alone; calling again is harmless.
    CreateFolderPath(deep);
    EXPECT_EQ(GetPathKind(deep), 2);

    // A file in the way: nothing is created and nothing is reported.
    std::ofstream(dir_.file("blocker")) << "x";
    CreateFolderPath(dir_.file("blocker/sub/"));
    // The blocking file must still be a file and not have been replaced by a folder.
    EXPECT_EQ(GetPathKind(dir_.file("blocker")), 1);
    EXPECT_EQ(GetPathKind(dir_.file("blocker/sub")), 0);

    // A bare name without any "/" has nothing to build on.
    CreateFolderPath("");
}

}  // namespace
