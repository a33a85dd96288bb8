// Default titles: a source's title tag, else its file name tidied as a person
// would write it, over names as they are found on disks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "app/video_title.h"

namespace {

struct NameCase {
    const char* path;
    const char* title;
};

TEST(VideoTitle, TidiesRealWorldNames) {
    const NameCase cases[] = {
        // release names: dots, year, resolution, codec, source, group
        {"the.matrix.1999.1080p.x264.mkv", "the matrix (1999)"},
        {"/media/films/The.Dark.Knight.2008.2160p.UHD.BluRay.x265.10bit.HDR.DTS-HD.MA.5.1-SWTYBLZ.mkv",
         "The Dark Knight (2008)"},
        {"Movie.Name.2019.1080p.WEB-DL.DD5.1.H.264-GROUP.mkv", "Movie Name (2019)"},
        {"The.Movie.2019.1080p.AMZN.WEB-DL.DDP5.1.H.264-NTG.mkv", "The Movie (2019)"},
        {"Inception.2010.EXTENDED.1080p.BRRip.x264.AAC-ETRG.mp4", "Inception (2010)"},
        {"Some Movie 2015 Unrated 720p BRRip XviD AC3-FLAWL3SS.avi", "Some Movie (2015)"},
        {"Avatar (2009) [1080p] [YTS.MX].mp4", "Avatar (2009)"},
        {"Pulp.Fiction.1994.REMASTERED.DVDRip.XviD.avi", "Pulp Fiction (1994)"},
        // episodes
        {"Show.Name.S01E02.Episode.Title.720p.HDTV.x264-KILLERS.mkv", "Show Name S01E02 Episode Title"},
        {"The.Office.US.S05E14.HDTV.XviD-LOL.avi", "The Office US S05E14"},
        {"[SubsPlease] Sousou no Frieren - 01 (1080p) [F02B9CB4].mkv", "Sousou no Frieren - 01"},
        // underscores, plain names
        {"my_holiday_video.mp4", "my holiday video"},
        {"clip_2023-05-01_12-30.mp4", "clip 2023-05-01 12-30"},
        {"Dr. Strangelove (1964).avi", "Dr. Strangelove (1964)"},
        {"holiday.mpg", "holiday"},
        {"noext", "noext"},
        // a number in the title is not a tag, a title word that names an edition stays
        {"2001.A.Space.Odyssey.1968.720p.BluRay.x264.mkv", "2001 A Space Odyssey (1968)"},
        {"Part.2.1080p.mkv", "Part 2"},
        {"The.Extended.Family.2020.mkv", "The Extended Family (2020)"},
        // non-Latin
        {"千と千尋の神隠し.2001.1080p.BluRay.x264.mkv", "千と千尋の神隠し (2001)"},
        {"Леон.1994.BDRip.avi", "Леон (1994)"},
        {"Amélie_2001_DVDRip.avi", "Amélie (2001)"},
        // empty after tidying: the name as it stands
        {"1080p.x264.mkv", "1080p.x264"},
        {"[1080p].mkv", "[1080p]"},
        {"-.mp4", "-"},
    };
    for (const NameCase& c : cases) EXPECT_EQ(TidyTitleFromName(c.path), c.title) << c.path;
}

TEST(VideoTitle, VeryLongNameKeepsItsWords) {
    std::string name;
    for (int i = 0; i < 60; ++i) name += "Word" + std::to_string(i) + ".";
    const std::string title = TidyTitleFromName(name + "2010.1080p.x264.mkv");
    EXPECT_EQ(title.rfind("Word0 Word1 ", 0), 0u);
    EXPECT_NE(title.find("Word59 (2010)"), std::string::npos) << "the box cuts the title, not the tidying";
}

TEST(VideoTitle, TagFirstUnlessTheNameIsAskedFor) {
    EXPECT_EQ(DefaultVideoTitle("/x/the.matrix.1999.1080p.mkv", "The Matrix"), "The Matrix");
    EXPECT_EQ(DefaultVideoTitle("/x/the.matrix.1999.1080p.mkv", "  The\tMatrix \n"), "The Matrix");
    EXPECT_EQ(DefaultVideoTitle("/x/the.matrix.1999.1080p.mkv", " \t "), "the matrix (1999)");
    EXPECT_EQ(DefaultVideoTitle("/x/the.matrix.1999.1080p.mkv", ""), "the matrix (1999)");
    EXPECT_EQ(DefaultVideoTitle("/x/the.matrix.1999.1080p.mkv", "The Matrix", TitleSource::kName),
              "the matrix (1999)");
}

// The date the PSP shows: the source's creation time when it is believable,
// else the conversion's; in local time.
TEST(VideoTitle, PspDateFromTheSourceOrTheConversion) {
    const char* tz = std::getenv("TZ");
    const std::string saved = tz ? tz : "";
    setenv("TZ", "UTC", 1);
    tzset();
    const int64_t now = 1797560234;  // 2026/12/18 02:17:14 UTC
    EXPECT_EQ(PspDateText(0, now), "2026/12/18 02:17:14");
    EXPECT_EQ(PspDateText(1262349296, now), "2010/01/01 12:34:56") << "a camera's recording time";
    EXPECT_EQ(PspDateText(100, now), "2026/12/18 02:17:14") << "before 1980: not believable";
    EXPECT_EQ(PspDateText(now + 7 * 86400, now), "2026/12/18 02:17:14") << "in the future";
    setenv("TZ", "JST-9", 1);
    tzset();
    EXPECT_EQ(PspDateText(0, now), "2026/12/18 11:17:14") << "the user's local time";
    if (tz) setenv("TZ", saved.c_str(), 1);
    else unsetenv("TZ");
    tzset();
}

}  // namespace
