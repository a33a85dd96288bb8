#include "app/job_table.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/log.h"
#include "engine/engine.h"
#include "tools/mkmedia/mkmedia.h"

namespace {

struct FakeFile {
    int status;
    double dFramerate;
    double dSourceLength;
    int nWidth;
    int nHeight;
};

// Counts the pump calls of the running test. It outlives the fixture, so SetUp sets it back to 0.
int g_pumps = 0;

class JobTableTest : public ::testing::Test {
  protected:
    void SetUp() override {
        g_pumps = 0;
        engine_set_message_pump([] { ++g_pumps; });
        files_["/src/a.avi"] = {0, 25.0, 10.0, 320, 240};
        files_["/src/b.mpg"] = {0, 29.97, 20.5, 352, 288};
        files_["/src/c.wmv"] = {0, 15.0, 30.0, 176, 144};
        settings_.strOutputFolder = "/out/";
        settings_.nVideoFileNumber = 20005;
    }
    // The engine holds the pump beyond the life of a test, so it is taken out again here.
    void TearDown() override { engine_set_message_pump(nullptr); }

    // The path need not be in files_; a path missing there plays the part of a deleted file.
    void Add(const std::string& path, double start = 0.0, double end = 0.0) {
        auto item = std::make_unique<VideoItemData>();
        item->filepath = path;
        item->dStartTime = start;
        item->dEndTime = end;
        // Stale numbers from when the file was added; the rebuild must not use them.
        item->dSourceLength = 999.0;
        item->dFramerate = 99.0;
        item->nWidth = 9;
        item->nHeight = 9;
        items_.push_back(std::move(item));
    }

    // The log goes to standard error, so the call runs under capture. A second call in the same
    // test replaces log_ but adds to probed_, which is not cleared.
    SourceTable Rebuild() {
        testing::internal::CaptureStderr();
        SourceTable t = GetSourceInformation(
            items_, settings_, [this](const std::string& path, double* fr, double* len, int* w, int* h) {
                probed_.push_back(path);
                auto it = files_.find(path);
                if (it == files_.end()) {
                    // Like the real probe: a missing file fails before anything is filled.
                    return -2147467259;
                }
                // The 1.0 and 2.0 left behind must not reach the table: a failed row is expected
                // to hold zeros.
                if (it->second.status < 0) {
                    // A probe that filled some outputs before failing.
                    *fr = 1.0;
                    *len = 2.0;
                    return it->second.status;
                }
                *fr = it->second.dFramerate;
                *len = it->second.dSourceLength;
                *w = it->second.nWidth;
                *h = it->second.nHeight;
                return 0;
            });
        log_ = testing::internal::GetCapturedStderr();
        return t;
    }

    std::map<std::string, FakeFile> files_;
    VideoItemList items_;
    ConversionSettings settings_;
    std::vector<std::string> probed_;
    std::string log_;
};

// With no rows there is nothing to probe, pump or log.
TEST_F(JobTableTest, EmptyListGivesEmptyTableWithoutProbing) {
    EXPECT_TRUE(Rebuild().empty());
    EXPECT_TRUE(probed_.empty());
    EXPECT_EQ(g_pumps, 0);
    EXPECT_EQ(log_, "");
}

TEST_F(JobTableTest, FreshProbeTrimTimesAndNumberedNames) {
    Add("/src/a.avi", 1.5, 8.0);
    Add("/src/b.mpg", 0.0, 20.5);
    Add("/src/c.wmv", 3.0, 4.0);
    SourceTable t = Rebuild();
    ASSERT_EQ(t.size(), 3u);
    // Files are probed in list order, each exactly once.
    EXPECT_EQ(probed_, (std::vector<std::string>{"/src/a.avi", "/src/b.mpg", "/src/c.wmv"}));
    EXPECT_EQ(g_pumps, 3);

    EXPECT_EQ(t[0].filepath, "/src/a.avi");
    // The probe's 10.0 wins over the 999.0 stored by Add, while the trim times below come from the
    // item.
    EXPECT_DOUBLE_EQ(t[0].dSourceLength, 10.0);
    EXPECT_DOUBLE_EQ(t[0].dFramerate, 25.0);
    EXPECT_EQ(t[0].nWidth, 320);
    EXPECT_EQ(t[0].nHeight, 240);
    EXPECT_DOUBLE_EQ(t[0].dStartTime, 1.5);
    EXPECT_DOUBLE_EQ(t[0].dEndTime, 8.0);
    // The number is the first file number plus the row: 20005 + 0 here, 20005 + 2 = 20007 for the
    // third row. Video and thumbnail of a row share it.
    EXPECT_EQ(t[0].strOutputFile, "/out/M4V20005.MP4");
    EXPECT_EQ(t[0].strThmFile, "/out/M4V20005.THM");
    EXPECT_EQ(t[1].strOutputFile, "/out/M4V20006.MP4");
    EXPECT_EQ(t[1].strThmFile, "/out/M4V20006.THM");
    EXPECT_EQ(t[2].strOutputFile, "/out/M4V20007.MP4");
    EXPECT_EQ(t[2].strThmFile, "/out/M4V20007.THM");
    EXPECT_DOUBLE_EQ(t[2].dStartTime, 3.0);
    EXPECT_DOUBLE_EQ(t[2].dEndTime, 4.0);

    // One debugging line per probe: a success is no warning.
    const std::string line = "--DEBUG: [???] HRESULT hr=0, GetFileInfo in GetSourceInformation ";
    // The exact match needs debug lines to pass the log threshold, as they do when MJPEG_VERBOSITY
    // is unset.
    EXPECT_EQ(log_, line + "/src/a.avi\n" + line + "/src/b.mpg\n" + line + "/src/c.wmv\n");
}

// The format index changes only the prefix; the counting stays 20005 plus the row.
TEST_F(JobTableTest, H264JobsTakeThePspsOtherNamesFromTheSameNumbers) {
    Add("/src/a.avi");
    Add("/src/b.mpg");
    settings_.nVideoFormatIndex = 1;
    SourceTable t = Rebuild();
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].strOutputFile, "/out/MAQ20005.MP4");
    EXPECT_EQ(t[0].strThmFile, "/out/MAQ20005.THM");
    EXPECT_EQ(t[1].strOutputFile, "/out/MAQ20006.MP4");
    EXPECT_EQ(t[1].strThmFile, "/out/MAQ20006.THM");
}

// A name belongs to the row, not to the file. Here c.wmv goes from 20007 to 20006 when the first
// row is erased, then to 20005 when it is swapped to the top.
TEST_F(JobTableTest, DeletingOrMovingRowsRenumbersLaterRows) {
    Add("/src/a.avi");
    Add("/src/b.mpg");
    Add("/src/c.wmv");
    ASSERT_EQ(Rebuild()[2].strOutputFile, "/out/M4V20007.MP4");

    items_.erase(items_.begin());
    SourceTable t = Rebuild();
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[1].filepath, "/src/c.wmv");
    EXPECT_EQ(t[1].strOutputFile, "/out/M4V20006.MP4");
    EXPECT_EQ(t[1].strThmFile, "/out/M4V20006.THM");

    std::swap(items_[0], items_[1]);
    t = Rebuild();
    EXPECT_EQ(t[0].filepath, "/src/c.wmv");
    EXPECT_EQ(t[0].strOutputFile, "/out/M4V20005.MP4");
}

// Five digits are a minimum width: 7 becomes 00007, while 99999 + 1 becomes the six digits 100000.
TEST_F(JobTableTest, NumbersArePaddedToFiveDigitsAndNeverCut) {
    Add("/src/a.avi");
    Add("/src/b.mpg");
    settings_.nVideoFileNumber = 7;
    EXPECT_EQ(Rebuild()[0].strOutputFile, "/out/M4V00007.MP4");
    settings_.nVideoFileNumber = 99999;
    SourceTable t = Rebuild();
    EXPECT_EQ(t[0].strOutputFile, "/out/M4V99999.MP4");
    EXPECT_EQ(t[1].strOutputFile, "/out/M4V100000.MP4");
    EXPECT_EQ(t[1].strThmFile, "/out/M4V100000.THM");
    // The sum is not allowed to wrap.
    settings_.nVideoFileNumber = 2147483647;
    // 2147483647 + 1 does not fit a 32-bit int, so the sum has to be made in a wider type to give
    // 2147483648.
    EXPECT_EQ(Rebuild()[1].strOutputFile, "/out/M4V2147483648.MP4");
}

TEST_F(JobTableTest, FolderWithoutTrailingSlashIsJoinedWithOne) {
    Add("/src/a.avi");
    settings_.strOutputFolder = "/media/new/sub";
    SourceTable t = Rebuild();
    EXPECT_EQ(t[0].strOutputFile, "/media/new/sub/M4V20005.MP4");
    EXPECT_EQ(t[0].strThmFile, "/media/new/sub/M4V20005.THM");
}

// Both kinds of failure are covered: row 1 is missing from files_ and row 2 fails after filling
// two outputs. Neither may drop its row, or later jobs would shift to other numbers.
TEST_F(JobTableTest, AFileThatNoLongerProbesStillGetsItsJob) {
    Add("/src/a.avi");
    Add("/src/deleted.avi", 0.0, 12.0);
    files_["/src/broken.avi"] = {-1094995529, 0, 0, 0, 0};
    Add("/src/broken.avi");
    SourceTable t = Rebuild();
    ASSERT_EQ(t.size(), 3u);
    for (size_t i : {size_t{1}, size_t{2}}) {
        SCOPED_TRACE(i);
        EXPECT_DOUBLE_EQ(t[i].dSourceLength, 0.0);
        EXPECT_DOUBLE_EQ(t[i].dFramerate, 0.0);
        EXPECT_EQ(t[i].nWidth, 0);
        EXPECT_EQ(t[i].nHeight, 0);
    }
    EXPECT_EQ(t[1].filepath, "/src/deleted.avi");
    // The user's end time is kept although the source length is now 0.
    EXPECT_DOUBLE_EQ(t[1].dEndTime, 12.0);
    EXPECT_EQ(t[1].strOutputFile, "/out/M4V20006.MP4");
    EXPECT_EQ(t[2].strOutputFile, "/out/M4V20007.MP4");
    // A failed probe is logged as a warning, where a success gives only a debugging line.
    EXPECT_NE(log_.find("++ WARN: [???] HRESULT hr=-2147467259, GetFileInfo in GetSourceInformation /src/deleted.avi\n"),
              std::string::npos);
    // Failed probes run the pump too.
    EXPECT_EQ(g_pumps, 3);
}

TEST_F(JobTableTest, RealProbeReadsTheFileAsItIsNow) {
    mkmedia::TempDir dir("jobtable");
    ASSERT_TRUE(dir.ok());
    mkmedia::MediaRecipe recipe;
    recipe.width = 176;
    recipe.height = 144;
    recipe.duration = 1.0;
    const std::string path = dir.file("clip.avi");
    mkmedia::Result r = mkmedia::make_media(recipe, path);
    ASSERT_TRUE(r.ok) << r.error;
    Add(path);
    // This file is never made, so the real probe meets one success and one failure.
    Add(dir.file("gone.avi"));

    // The missing file is expected to cause a warning; the capture keeps it out of the test
    // output.
    testing::internal::CaptureStderr();
    SourceTable t = GetSourceInformation(items_, settings_);
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].nWidth, 176);
    EXPECT_EQ(t[0].nHeight, 144);
    // The length is compared loosely, as a clip is made of whole frames and audio blocks.
    EXPECT_NEAR(t[0].dSourceLength, 1.0, 0.1);
    EXPECT_NEAR(t[0].dFramerate, 25.0, 0.01);
    EXPECT_DOUBLE_EQ(t[1].dSourceLength, 0.0);
    EXPECT_EQ(t[1].nWidth, 0);
    EXPECT_EQ(t[1].strOutputFile, "/out/M4V20006.MP4");
}

}  // namespace
