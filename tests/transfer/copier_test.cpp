// The transfer plan (names on the PSP) and the copier (temporary name,
// errors, cancel).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cerrno>
#include <map>
#include <set>

#include "fake_drives.h"
#include "transfer/psp_copier.h"

namespace {

// Returns a sorted set, because the order of a directory listing is not fixed. Hidden files are
// included, which lets the tests see temporary copies left behind. It throws if the folder does
// not exist.
std::set<std::string> Listing(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
}

// Provides a source folder and the MPEG-4 video folder of a PSP. psp_ is that video folder itself
// and not the root of the device, because PlanPspTransfer takes it as its target and finds the
// H.264 folder beside it.
class CopierTest : public ::testing::Test {
  protected:
    void SetUp() override {
        src_ = drives_.Base() / "out";
        psp_ = drives_.Base() / "psp/MP_ROOT/100MNV01";
        fs::create_directories(src_);
        fs::create_directories(psp_);
    }
    std::string Src(const std::string& name) const { return (src_ / name).string(); }
    // source name -> target name, for the plan's items in order
    static std::vector<std::pair<std::string, std::string>> Names(const TransferPlan& plan) {
        // Only the file names are kept, so a comparison with this list does not notice a wrong
        // folder. Tests that care about the folder look at strTarget or list the folders.
        std::vector<std::pair<std::string, std::string>> out;
        for (const auto& i : plan.items)
            out.emplace_back(fs::path(i.strSource).filename().string(), fs::path(i.strTarget).filename().string());
        return out;
    }

    FakeDrives drives_;
    fs::path src_, psp_;
};

// Plans without copying. A pair keeps its number if neither a video nor a thumbnail on the PSP has
// it; otherwise both files move to the next number that is free for both.
TEST_F(CopierTest, PlanNamesOnThePsp) {
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        const char* name;
        std::vector<std::string> onPsp;      // files already in the PSP folder
        std::vector<std::string> inSource;   // files in the source folder
        std::vector<std::string> chosen;     // what the user selected, in list order
        Pairs expected;                      // source -> target, in copy order
    };
    // In the taken pair case, 20005 is used by both files, 20006 by a thumbnail alone and 20008 by
    // a video, so the pair becomes 20007. The "m4v20005.mp4" case shows that names are compared
    // without regard to upper and lower case. A thumbnail that was not chosen is added only when
    // its video is renamed, as it would otherwise no longer match.
    const Case cases[] = {
        {"a free pair keeps its names",
         {"M4V20004.MP4"}, {"M4V20005.MP4", "M4V20005.THM"}, {"M4V20005.MP4", "M4V20005.THM"},
         Pairs{{"M4V20005.MP4", "M4V20005.MP4"}, {"M4V20005.THM", "M4V20005.THM"}}},
        {"only the video chosen: the thumbnail stays behind",
         {}, {"M4V20005.MP4", "M4V20005.THM"}, {"M4V20005.MP4"},
         Pairs{{"M4V20005.MP4", "M4V20005.MP4"}}},
        {"a taken pair moves both files to the next free number",
         {"M4V20005.MP4", "M4V20005.THM", "M4V20006.THM", "M4V20008.MP4"},
         {"M4V20005.MP4", "M4V20005.THM"}, {"M4V20005.MP4", "M4V20005.THM"},
         Pairs{{"M4V20005.MP4", "M4V20007.MP4"}, {"M4V20005.THM", "M4V20007.THM"}}},
        {"a taken video brings its thumbnail from beside it",
         {"m4v20005.mp4"}, {"M4V20005.MP4", "M4V20005.THM"}, {"M4V20005.MP4"},
         Pairs{{"M4V20005.MP4", "M4V20006.MP4"}, {"M4V20005.THM", "M4V20006.THM"}}},
        {"a number taken by its thumbnail only is taken",
         {"M4V20005.THM"}, {"M4V20005.MP4"}, {"M4V20005.MP4"},
         Pairs{{"M4V20005.MP4", "M4V20006.MP4"}}},
        {"the partner chosen first follows the same number",
         {"M4V20005.MP4"}, {"M4V20005.MP4", "M4V20005.THM"}, {"M4V20005.THM", "M4V20005.MP4"},
         Pairs{{"M4V20005.THM", "M4V20006.THM"}, {"M4V20005.MP4", "M4V20006.MP4"}}},
        {"a renamed pair skips the numbers of the other chosen files",
         {"M4V20005.MP4"}, {"M4V20005.MP4", "M4V20006.MP4"}, {"M4V20005.MP4", "M4V20006.MP4"},
         Pairs{{"M4V20005.MP4", "M4V20007.MP4"}, {"M4V20006.MP4", "M4V20006.MP4"}}},
        {"the numbers wrap after 99999",
         {"M4V99999.MP4", "M4V00000.MP4"}, {"M4V99999.MP4"}, {"M4V99999.MP4"},
         Pairs{{"M4V99999.MP4", "M4V00001.MP4"}}},
        {"another taken name gets a numbered suffix",
         {"holiday.avi", "holiday (2).avi"}, {"holiday.avi"}, {"holiday.avi"},
         Pairs{{"holiday.avi", "holiday (3).avi"}}},
        {"a video of another name goes under a PSP number when taken",
         {"clip.mp4"}, {"clip.mp4"}, {"clip.mp4"},
         Pairs{{"clip.mp4", "M4V00000.MP4"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both folders are emptied for each case, because a file left from the one before would
        // count as taken or be found as a partner.
        fs::remove_all(src_);
        fs::remove_all(psp_);
        fs::create_directories(src_);
        fs::create_directories(psp_);
        // Files on the PSP differ from the sources in size and content, so a taken name is a real
        // collision and not the same file sent twice.
        for (const auto& n : c.onPsp) WriteFile(psp_ / n, 3, 'o');
        for (const auto& n : c.inSource) WriteFile(src_ / n, 10, 'n');
        std::vector<std::string> chosen;
        // The order of the choice is kept, because the expected pairs are compared in copy order.
        for (const auto& n : c.chosen) chosen.push_back(Src(n));
        const TransferPlan plan = PlanPspTransfer(chosen, psp_.string());
        EXPECT_EQ(Names(plan), c.expected);
        EXPECT_TRUE(plan.skipped.empty());
    }
}

// The PSP folder is empty here, so the second M4V00001.MP4 collides only with a name given earlier
// in the same plan. The plan has to remember its own targets as well as the files already there.
TEST_F(CopierTest, SameNameFromTwoFoldersAndMissingSources) {
    WriteFile(src_ / "M4V00001.MP4", 10);
    WriteFile(drives_.Base() / "other/M4V00001.MP4", 20);
    const TransferPlan plan =
        PlanPspTransfer({Src("M4V00001.MP4"), (drives_.Base() / "other/M4V00001.MP4").string(), Src("gone.mp4"),
                         src_.string()},
                        psp_.string());
    ASSERT_EQ(plan.items.size(), 2u);
    EXPECT_EQ(fs::path(plan.items[1].strTarget).filename(), "M4V00002.MP4");
    // 10 + 20 bytes: skipped sources add nothing to the total.
    EXPECT_EQ(plan.ullTotalBytes, 30u);
    ASSERT_EQ(plan.skipped.size(), 2u);  // the missing file and the folder
}

TEST_F(CopierTest, CollisionCopyKeepsTheOldPairAndWritesTheNewOne) {
    WriteFile(psp_ / "M4V20005.MP4", 3, 'o');
    WriteFile(psp_ / "M4V20005.THM", 3, 'o');
    // The four files have sizes that tell old from new and video from thumbnail: 3 for both old
    // ones, 5000 and 700 for the new ones.
    WriteFile(src_ / "M4V20005.MP4", 5000, 'v');
    WriteFile(src_ / "M4V20005.THM", 700, 't');
    const TransferPlan plan = PlanPspTransfer({Src("M4V20005.MP4"), Src("M4V20005.THM")}, psp_.string());
    std::atomic<bool> cancel{false};
    std::vector<CopyProgress> seen;
    // Chunks of 1024 bytes split the video into five writes, which gives the progress callback
    // something to report in the middle of a file. The first hook is left empty, so the data is
    // really written.
    const CopyOutcome out = CopyPlannedFiles(plan, cancel, [&](const CopyProgress& p) { seen.push_back(p); },
                                             CopyHooks{{}, 1024});
    ASSERT_EQ(out.status, CopyOutcome::Status::Done) << out.strMessage;
    EXPECT_EQ(out.nCopied, 2);
    EXPECT_EQ(Listing(psp_), (std::set<std::string>{"M4V20005.MP4", "M4V20005.THM", "M4V20006.MP4", "M4V20006.THM"}));
    EXPECT_EQ(fs::file_size(psp_ / "M4V20005.MP4"), 3u);
    EXPECT_EQ(fs::file_size(psp_ / "M4V20006.MP4"), 5000u);
    EXPECT_EQ(fs::file_size(psp_ / "M4V20006.THM"), 700u);
    ASSERT_FALSE(seen.empty());
    // The last report has to cover the whole plan: 5000 + 700 bytes and both files.
    EXPECT_EQ(seen.back().ullBytesDone, 5700u);
    EXPECT_EQ(seen.back().nFilesDone, 2);
    // The byte count runs on over all files; it must not start again at zero when the second file
    // begins.
    for (size_t i = 1; i < seen.size(); ++i) EXPECT_GE(seen[i].ullBytesDone, seen[i - 1].ullBytesDone);
}

// MPEG-4 and H.264 files on one stick: each kind goes to its own folder
// (the H.264 one is made when the PSP has none), and a name taken in one
// folder moves only the pair of that folder, to its own next number.
TEST_F(CopierTest, BothKindsEachInItsFolderWithACollisionInEach) {
    const fs::path avc = drives_.Base() / "psp/MP_ROOT/100ANV01";
    EXPECT_EQ(PspAvcFolderBeside(psp_.string()), avc.string());
    // A slash at the end must not change the result, or the H.264 folder would be looked for
    // inside the MPEG-4 one.
    EXPECT_EQ(PspAvcFolderBeside(psp_.string() + "/"), avc.string());
    // Only the file name decides, in upper or lower case; the folder the source lies in plays no
    // part. Names that are not PSP names go to the MPEG-4 folder.
    EXPECT_EQ(PspFolderForFile(psp_.string(), "/x/maq20006.mp4"), avc.string());
    EXPECT_EQ(PspFolderForFile(psp_.string(), "M4V20005.MP4"), psp_.string());
    EXPECT_EQ(PspFolderForFile(psp_.string(), "clip.mp4"), psp_.string());

    for (const char* n : {"M4V20005.MP4", "M4V20005.THM", "MAQ20006.MP4", "MAQ20006.THM"})
        WriteFile(src_ / n, 100, 'n');
    const std::vector<std::string> chosen = {Src("M4V20005.MP4"), Src("M4V20005.THM"), Src("MAQ20006.MP4"),
                                             Src("MAQ20006.THM")};
    std::atomic<bool> cancel{false};
    // First copy: no H.264 folder on the PSP yet.
    ASSERT_FALSE(fs::exists(avc));
    TransferPlan plan = PlanPspTransfer(chosen, psp_.string());
    ASSERT_EQ(plan.items.size(), 4u);
    EXPECT_EQ(plan.items[2].strTarget, (avc / "MAQ20006.MP4").string());
    CopyOutcome out = CopyPlannedFiles(plan, cancel);
    ASSERT_EQ(out.status, CopyOutcome::Status::Done) << out.strMessage;
    EXPECT_EQ(Listing(psp_), (std::set<std::string>{"M4V20005.MP4", "M4V20005.THM"}));
    EXPECT_EQ(Listing(avc), (std::set<std::string>{"MAQ20006.MP4", "MAQ20006.THM"}));

    // New files under the same names (a later conversion; the same bytes
    // would not be copied again): a collision in each folder. Number 20006
    // is free in the MPEG-4 folder although an H.264 file has it.
    for (const char* n : {"M4V20005.MP4", "M4V20005.THM", "MAQ20006.MP4", "MAQ20006.THM"})
        WriteFile(src_ / n, 100, 'm');
    // With this file, 20006 and 20007 are both taken in the H.264 folder, so that pair moves on to
    // 20008. The other pair only has 20005 taken in its own folder and moves to 20006.
    WriteFile(avc / "MAQ20007.MP4", 3, 'o');
    // The plan is made anew, because the first one was worked out before its own files were on the
    // PSP.
    plan = PlanPspTransfer(chosen, psp_.string());
    EXPECT_EQ(Names(plan), (std::vector<std::pair<std::string, std::string>>{{"M4V20005.MP4", "M4V20006.MP4"},
                                                                             {"M4V20005.THM", "M4V20006.THM"},
                                                                             {"MAQ20006.MP4", "MAQ20008.MP4"},
                                                                             {"MAQ20006.THM", "MAQ20008.THM"}}));
    out = CopyPlannedFiles(plan, cancel);
    ASSERT_EQ(out.status, CopyOutcome::Status::Done) << out.strMessage;
    EXPECT_EQ(Listing(psp_),
              (std::set<std::string>{"M4V20005.MP4", "M4V20005.THM", "M4V20006.MP4", "M4V20006.THM"}));
    EXPECT_EQ(Listing(avc), (std::set<std::string>{"MAQ20006.MP4", "MAQ20006.THM", "MAQ20007.MP4",
                                                   "MAQ20008.MP4", "MAQ20008.THM"}));
    EXPECT_EQ(fs::file_size(avc / "MAQ20007.MP4"), 3u);  // the PSP's own file stays
}

// Failures and cancel: nothing partial under a final name, no temporary
// file left, the files before stay.
TEST_F(CopierTest, FailuresAndCancelLeaveNoPartialFile) {
    // Each case copies two files, and the trouble comes during the second one or before the first.
    // The expected count is therefore 1 where the first file was finished, and 0 where the folder
    // was gone from the start.
    struct Case {
        const char* name;
        int failErrno;          // a write after the first chunk of the second file fails with this; 0 none
        bool cancelMidFile;     // cancel after the first chunk of the second file
        bool removeFolder;      // the PSP folder disappears before the copy
        CopyOutcome::Status status;
        CopyError error;
        int copied;
    };
    const Case cases[] = {
        {"medium full", ENOSPC, false, false, CopyOutcome::Status::Failed, CopyError::MediumFull, 1},
        {"medium removed", EIO, false, false, CopyOutcome::Status::Failed, CopyError::MediumRemoved, 1},
        {"write-protected", EROFS, false, false, CopyOutcome::Status::Failed, CopyError::ReadOnly, 1},
        {"cancel mid-file", 0, true, false, CopyOutcome::Status::Cancelled, CopyError::None, 1},
        {"folder gone", 0, false, true, CopyOutcome::Status::Failed, CopyError::MediumRemoved, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(psp_);
        // Made again for each case, so no file of an earlier case can change the planned names.
        fs::create_directories(psp_);
        WriteFile(src_ / "M4V00001.MP4", 3000);
        WriteFile(src_ / "M4V00002.MP4", 10000);
        const TransferPlan plan = PlanPspTransfer({Src("M4V00001.MP4"), Src("M4V00002.MP4")}, psp_.string());
        // The plan was made while the folder still existed, as when the stick is pulled out
        // between planning and copying.
        if (c.removeFolder) fs::remove_all(psp_);

        std::atomic<bool> cancel{false};
        size_t written = 0;
        CopyHooks hooks;
        // The 3000-byte file goes out in one write, and the 10000-byte file would need three:
        // 4096, 4096 and 1808.
        hooks.nChunkBytes = 4096;
        hooks.write = [&](int fd, const void* data, size_t size) -> ssize_t {
            // After the first file the count is 3000, and after the first chunk of the second it
            // is 7096. The condition first holds on the second chunk of the second file, when its
            // temporary copy already has data in it.
            if (written >= 3000 + 4096) {
                if (c.failErrno) {
                    // The hook fails in the way write(2) does, with errno and -1, because the
                    // copier tells the kinds of failure apart by errno.
                    errno = c.failErrno;
                    return -1;
                }
                // The flag is raised during a write that still succeeds, so the copier has to
                // notice it by itself between two chunks.
                if (c.cancelMidFile) cancel = true;
            }
            written += size;
            return ::write(fd, data, size);
        };
        const CopyOutcome out = CopyPlannedFiles(plan, cancel, {}, hooks);
        EXPECT_EQ(out.status, c.status);
        EXPECT_EQ(out.error, c.error);
        EXPECT_EQ(out.nCopied, c.copied);
        // A cancelled copy is not an error: its error stays None, and no message is asked for.
        if (c.status == CopyOutcome::Status::Failed) {
            EXPECT_FALSE(out.strMessage.empty());
        }
        // Listing would throw for a folder that is no longer there.
        if (!c.removeFolder) {
            EXPECT_EQ(Listing(psp_), std::set<std::string>{"M4V00001.MP4"}) << "only the finished file is there";
        }
    }
}

// A file counts as copied only once its data and its name are on the
// medium: the file is flushed before its rename, its folder after it (and
// the parent of a folder the copy made); a flush that fails fails the copy.
TEST_F(CopierTest, EveryFileAndFolderIsFlushedBeforeItCounts) {
    WriteFile(src_ / "M4V00001.MP4", 3000);
    WriteFile(src_ / "MAQ00002.MP4", 2000);
    const fs::path avc = drives_.Base() / "psp/MP_ROOT/100ANV01";
    // In the first round every flush is real; in the second the flush of 100MNV01 fails with EIO.
    for (const int failFolderSync : {0, EIO}) {
        SCOPED_TRACE(failFolderSync);
        fs::remove_all(psp_);
        // Without this the second round would find the H.264 folder of the first, and the copy
        // would not have to make it.
        fs::remove_all(avc);
        fs::create_directories(psp_);
        const TransferPlan plan = PlanPspTransfer({Src("M4V00001.MP4"), Src("MAQ00002.MP4")}, psp_.string());
        std::vector<std::string> events;  // "file", "folder <name>", "done <n>"
        CopyHooks hooks;
        // Stands in for fsync and records each call in order. Files and folders arrive through the
        // same hook, so the descriptor's type has to be looked up first.
        hooks.sync = [&](int fd) {
            struct stat st;
            if (::fstat(fd, &st) != 0) return -1;
            if (!S_ISDIR(st.st_mode)) {
                events.push_back("file");
                return ::fsync(fd);
            }
            char link[64], path[4096] = {0};
            // A descriptor does not know its path, but on Linux its link under /proc/self/fd leads
            // to it, which gives the folder's name for the record.
            std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
            // readlink does not add a closing zero. The buffer starts out as zeros and one byte is
            // held back, so the path always ends properly.
            if (::readlink(link, path, sizeof path - 1) < 0) return -1;
            events.push_back("folder " + fs::path(path).filename().string());
            // Only this folder fails, and only after its name has been recorded, so the list of
            // events shows where the copy stopped.
            if (failFolderSync && events.back() == "folder 100MNV01") {
                errno = failFolderSync;
                return -1;
            }
            return ::fsync(fd);
        };
        std::atomic<bool> cancel{false};
        int lastDone = 0;
        const CopyOutcome out = CopyPlannedFiles(
            plan, cancel,
            [&](const CopyProgress& p) {
                // Progress is also reported while the count of files stays the same, so only a
                // change is recorded. The assignment inside the call remembers the new count for
                // the next report.
                if (p.nFilesDone != lastDone) events.push_back("done " + std::to_string(lastDone = p.nFilesDone));
            },
            hooks);
        if (!failFolderSync) {
            ASSERT_EQ(out.status, CopyOutcome::Status::Done) << out.strMessage;
            // "done 1" comes only after the flush of the folder, since the new name is not secure
            // before that. MP_ROOT is flushed because 100ANV01 was just made in it, and this
            // happens before the second file is written. 100MNV01 already existed, so its parent
            // needs no flush.
            EXPECT_EQ(events, (std::vector<std::string>{"file", "folder 100MNV01", "done 1", "folder MP_ROOT", "file",
                                                        "folder 100ANV01", "done 2"}));
        } else {
            EXPECT_EQ(out.status, CopyOutcome::Status::Failed);
            EXPECT_EQ(out.error, CopyError::MediumRemoved);
            // The first file was written and renamed, yet it does not count, because the flush of
            // its folder failed. The second file is not started.
            EXPECT_EQ(out.nCopied, 0);
            EXPECT_EQ(events, (std::vector<std::string>{"file", "folder 100MNV01"}));
        }
    }
}

TEST(CopyErrors, ClassifiedAndWorded) {
    // Several system errors share one kind: a used-up quota counts as full, and a missing path as
    // a removed medium, since the folder vanishes with the stick. An error that fits no kind
    // becomes Other.
    const std::map<int, CopyError> table = {
        {ENOSPC, CopyError::MediumFull},    {EDQUOT, CopyError::MediumFull},   {EROFS, CopyError::ReadOnly},
        {EACCES, CopyError::ReadOnly},      {ENODEV, CopyError::MediumRemoved}, {EIO, CopyError::MediumRemoved},
        {ENOENT, CopyError::MediumRemoved}, {EEXIST, CopyError::NameTaken},    {EINVAL, CopyError::Other},
    };
    for (const auto& [err, kind] : table) EXPECT_EQ(ClassifyWriteError(err), kind) << err;
    // The message shows only the file name, not the path that was passed in.
    EXPECT_EQ(CopyErrorText(CopyError::MediumFull, "/x/M4V00001.MP4", ENOSPC),
              "The PSP is full: \"M4V00001.MP4\" could not be copied.");
    EXPECT_EQ(CopyErrorText(CopyError::ReadOnly, "/x/a.thm", EROFS),
              "The PSP is write-protected: \"a.thm\" could not be copied.");
}

TEST(TransferSizes, UnitsFitAndRate) {
    // The next unit starts only above 1024 of the smaller one: exactly 1073741824 bytes are still
    // 1024.00 MB, and 1048576 bytes are still 1024.00 KB. Units are powers of 1024, so 512000
    // bytes give 500.00 KB.
    EXPECT_EQ(FormatByteSize(1073741824ull), "1024.00 MB");
    EXPECT_EQ(FormatByteSize(1073741825ull * 2), "2.00 GB");
    EXPECT_EQ(FormatByteSize(1048576), "1024.00 KB");
    EXPECT_EQ(FormatByteSize(512000), "500.00 KB");

    TransferPlan plan;
    plan.ullTotalBytes = 3000;
    // A plan that fills the medium exactly still fits. With 1000 bytes free, the answer is the
    // shortfall, 3000 - 1000 = 2000, not the size needed.
    EXPECT_FALSE(MissingSpace(plan, 3000));
    EXPECT_EQ(MissingSpace(plan, 1000), std::optional<uint64_t>(2000));

    // With nothing copied yet there is no rate to calculate, so a placeholder is shown even though
    // time has passed.
    EXPECT_EQ(FormatTransferRate(0, 100, 5).strSpeed, "--");
    // 10 MB in 2 seconds make 5 MB/s; the remaining 30 MB at that rate take 6 seconds.
    const TransferRateText rate = FormatTransferRate(10 * 1048576ull, 40 * 1048576ull, 2.0);
    EXPECT_EQ(rate.strSpeed, "5.00 MB/s");
    EXPECT_EQ(rate.strTimeLeft, "00:00:06");
}

TEST(PspNames, NumbersAndFolder) {
    EXPECT_EQ(PspFileNumber("M4V20005.MP4"), 20005);
    // Zero is a valid number, so "no number" has to be an empty result and not 0.
    EXPECT_EQ(PspFileNumber("m4v00000.thm"), 0);
    // All parts of the name have to fit: four digits, a letter among the digits, another extension
    // or another prefix each give no number. Upper and lower case make no difference.
    EXPECT_FALSE(PspFileNumber("M4V2000.MP4"));
    EXPECT_FALSE(PspFileNumber("M4V2000x.MP4"));
    EXPECT_FALSE(PspFileNumber("M4V20005.AVI"));
    EXPECT_EQ(PspFileNumber("MAQ20005.MP4"), 20005);
    EXPECT_EQ(PspFileNumber("maq00007.thm"), 7);
    EXPECT_FALSE(PspFileNumber("MAX20005.MP4"));
    EXPECT_EQ(PspVideoFolder("/media/u/PSP"), "/media/u/PSP/MP_ROOT/100MNV01");
    // A mount point that ends in a slash must not lead to a double one in the path.
    EXPECT_EQ(PspVideoFolder("/mnt/"), "/mnt/MP_ROOT/100MNV01");
}

}  // namespace
