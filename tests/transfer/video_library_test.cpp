// The library rows of a folder and of the PSP (pairs, titles, lengths,
// formats, marks) and deleting videos from the PSP.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "app/job_list_file.h"
#include "convert/stopped_record.h"
#include "engine/engine.h"
#include "psp_files.h"
#include "tools/mkmedia/mkmedia.h"
#include "transfer/psp_copier.h"
#include "transfer/video_library.h"

namespace fs = std::filesystem;

namespace {

int RunEngine(std::vector<std::string> args) {
    args.insert(args.begin(), "tavelo-engine");
    std::vector<char*> argv;
    for (std::string& s : args) argv.push_back(s.data());
    argv.push_back(nullptr);
    return engine_main(static_cast<int>(args.size()), argv.data());
}

// A PSP video of the source as the converter makes it, `length` seconds of
// it when given.
void Convert(const std::string& source, const std::string& out, const std::string& title,
             const std::string& length = "") {
    std::vector<std::string> v{"-i", source, "-title", title, "-f", "psp", "-bitexact", "-r", "29.970000", "-s",
                               "320X240", "-b", "300", "-ac", "2", "-ar", "24000", "-ab", "64"};
    if (!length.empty()) v.insert(v.end(), {"-t", length});
    v.push_back(out);
    ASSERT_EQ(RunEngine(v), 2) << out;
}

std::string Slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

const LibraryRow* RowNamed(const std::vector<LibraryRow>& rows, const std::string& name) {
    for (const LibraryRow& r : rows)
        if (r.Name() == name) return &r;
    return nullptr;
}

// One converted source shared by the tests (the engine runs are the slow part).
class VideoLibrary : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir_ = new mkmedia::TempDir("video-library");
        const std::string source = dir_->file("holiday.avi");
        mkmedia::MediaRecipe recipe = mkmedia::preset("avi_mpeg4_mp3");
        recipe.duration = 3.0;
        ASSERT_TRUE(mkmedia::make_media(recipe, source).ok);
        Convert(source, dir_->file("whole.mp4"), "Holiday at the sea");
        Convert(source, dir_->file("stopped.mp4"), "Holiday at the sea", "1");
        WritePspVideo(dir_->file("avc.mp4"), true);
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }

    void SetUp() override {
        base_ = fs::path(dir_->path()) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        out_ = base_ / "out";
        psp_ = base_ / "psp";
        mpeg4_ = psp_ / "MP_ROOT/100MNV01";
        avc_ = psp_ / "MP_ROOT/100ANV01";
        for (const fs::path& p : {out_, mpeg4_, avc_}) fs::create_directories(p);
        jobList_ = (base_ / "JobList.txt").string();
    }

    static void Copy(const std::string& from, const fs::path& to) {
        fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    }
    static std::string Shared(const char* name) { return dir_->file(name); }

    // The output folder of a user: a whole pair, a stopped file (the saved
    // job list says so) with its THM, a lone thumbnail, an H.264 video
    // without its THM, and files that are no PSP videos.
    void FillOutputFolder() {
        Copy(Shared("whole.mp4"), out_ / "M4V00001.MP4");
        WriteThumbnail(out_ / "M4V00001.THM", 400);
        Copy(Shared("stopped.mp4"), out_ / "M4V00002.MP4");
        WriteThumbnail(out_ / "M4V00002.THM", 500);
        WriteThumbnail(out_ / "M4V00003.THM", 600);
        Copy(Shared("avc.mp4"), out_ / "MAQ00004.MP4");
        WriteThumbnail(out_ / "notes.txt", 10);
        fs::create_directories(out_ / "M4V00005.MP4");  // a folder is not a video

        SavedJob whole, stopped;
        whole.strFile = Shared("holiday.avi");
        whole.outcome = JobOutcome::Converted;
        whole.strOutcomeText = "converted";
        whole.strOutputFile = (out_ / "M4V00001.MP4").string();
        stopped = whole;
        stopped.outcome = JobOutcome::Stopped;
        stopped.strOutcomeText = "stopped at 00:00:01";
        // The list names the folder another way: the same file all the same.
        stopped.strOutputFile = (out_ / "." / "M4V00002.MP4").string();
        ASSERT_TRUE(SaveJobList(jobList_, {whole, stopped}));
    }

    static inline mkmedia::TempDir* dir_ = nullptr;
    fs::path base_, out_, psp_, mpeg4_, avc_;
    std::string jobList_;
};

TEST_F(VideoLibrary, RowsOfAFolderWithTheirMarks) {
    FillOutputFolder();
    // On the PSP: the whole pair under another number, and a file of the
    // stopped video's size whose bytes differ.
    Copy(Shared("whole.mp4"), mpeg4_ / "M4V00042.MP4");
    fs::copy_file(out_ / "M4V00001.THM", mpeg4_ / "M4V00042.THM");
    std::string changed = Slurp(out_ / "M4V00002.MP4");
    changed[changed.size() / 2] ^= 0x55;
    std::ofstream(mpeg4_ / "M4V00043.MP4", std::ios::binary) << changed;
    fs::copy_file(out_ / "M4V00002.THM", mpeg4_ / "M4V00043.THM");

    LibraryContext context;
    context.strJobList = jobList_;
    context.strPspRoot = psp_.string();
    const std::vector<LibraryRow> rows = ListVideoFolder(out_.string() + "/", context);

    struct Expected {
        const char* name;
        const char* thm;
        const char* title;
        double length;  // seconds, within 0.2; 0 none
        LibraryVideoFormat format;
        const char* marks;
        bool selected;
    };
    const Expected expected[] = {
        {"M4V00001.MP4", "M4V00001.THM", "Holiday at the sea", 3.0, LibraryVideoFormat::Mpeg4, "on the PSP", false},
        {"M4V00002.MP4", "M4V00002.THM", "Holiday at the sea", 1.0, LibraryVideoFormat::Mpeg4,
         "stopped at 00:00:01", false},
        {"M4V00003.THM", "M4V00003.THM", "", 0, LibraryVideoFormat::Unknown, "thumbnail without its video", false},
        {"MAQ00004.MP4", "", "", 0.5, LibraryVideoFormat::Avc, "video without its thumbnail", true},
    };
    ASSERT_EQ(rows.size(), std::size(expected));
    for (size_t i = 0; i < rows.size(); ++i) {
        const LibraryRow& r = rows[i];
        const Expected& e = expected[i];
        SCOPED_TRACE(e.name);
        EXPECT_EQ(r.Name(), e.name);
        EXPECT_EQ(r.strThmName, e.thm);
        EXPECT_EQ(r.strFolder, out_.string());
        EXPECT_EQ(r.strTitle, e.title);
        EXPECT_NEAR(r.dLength, e.length, 0.2);
        EXPECT_EQ(r.format, e.format);
        EXPECT_EQ(LibraryMarksText(r), e.marks);
        EXPECT_EQ(r.SelectedByDefault(), e.selected);
        if (!r.strMp4Name.empty()) {
            EXPECT_EQ(r.ullMp4Size, fs::file_size(r.Mp4Path()));
        }
    }
    EXPECT_EQ(rows[0].strOnPspName, "M4V00042.MP4");
    EXPECT_STREQ(LibraryFormatText(rows[0].format), "MPEG-4");
    EXPECT_STREQ(LibraryFormatText(rows[3].format), "H.264");
    EXPECT_EQ(rows[2].ullThmSize, 600u);

    // Without the PSP or the job list nothing is marked but the lone files.
    LibraryContext none;
    none.strJobList = "-";
    const std::vector<LibraryRow> plain = ListVideoFolder(out_.string(), none);
    ASSERT_EQ(plain.size(), 4u);
    EXPECT_EQ(LibraryMarksText(plain[0]), "");
    EXPECT_EQ(LibraryMarksText(plain[1]), "");
    EXPECT_TRUE(plain[1].SelectedByDefault());

    // A thumbnail that differs on the PSP: the pair is not there yet.
    WriteThumbnail(mpeg4_ / "M4V00042.THM", 400, 120);
    std::string thm = Slurp(mpeg4_ / "M4V00042.THM");
    thm[40] = 'x';
    std::ofstream(mpeg4_ / "M4V00042.THM", std::ios::binary) << thm;
    EXPECT_FALSE(ListVideoFolder(out_.string(), context)[0].bOnPsp);
}

// The PSP's two folders in one list; a copy of a stopped file is stopped
// there too; a damaged job list is read, never moved aside.
TEST_F(VideoLibrary, PspListsBothFoldersTogether) {
    FillOutputFolder();
    Copy(Shared("stopped.mp4"), mpeg4_ / "M4V00007.MP4");
    WriteThumbnail(mpeg4_ / "M4V00007.THM");
    Copy(Shared("whole.mp4"), mpeg4_ / "m4v00006.mp4");
    Copy(Shared("avc.mp4"), avc_ / "MAQ00001.MP4");
    WriteThumbnail(avc_ / "MAQ00001.THM");
    WriteThumbnail(mpeg4_ / "M4V00009.THM");

    LibraryContext context;
    context.strJobList = jobList_;
    std::vector<LibraryRow> rows = ListPspVideos(psp_.string(), context);
    std::vector<std::string> names;
    for (const LibraryRow& r : rows) names.push_back(r.Name() + " " + LibraryMarksText(r));
    EXPECT_EQ(names, (std::vector<std::string>{"m4v00006.mp4 video without its thumbnail",
                                               "M4V00007.MP4 stopped at 00:00:01",
                                               "M4V00009.THM thumbnail without its video", "MAQ00001.MP4 "}));
    EXPECT_EQ(rows[3].strFolder, avc_.string());
    EXPECT_EQ(rows[0].strTitle, "Holiday at the sea");

    std::ofstream(jobList_, std::ios::app) << "garbage without a value\n";
    rows = ListPspVideos(psp_.string(), context);
    EXPECT_TRUE(rows[1].bStopped);
    EXPECT_TRUE(fs::exists(jobList_));
    EXPECT_FALSE(fs::exists(jobList_ + ".damaged"));

    // The PSP's folder listed as a folder, named another way: a file is not
    // its own copy on the PSP, a second copy is.
    LibraryContext self = context;
    self.strPspRoot = psp_.string();
    rows = ListVideoFolder((psp_ / "." / "MP_ROOT/100MNV01").string(), self);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_FALSE(rows[0].bOnPsp);
    Copy(Shared("whole.mp4"), mpeg4_ / "M4V00008.MP4");
    rows = ListVideoFolder((psp_ / "." / "MP_ROOT/100MNV01").string(), self);
    EXPECT_EQ(rows[0].strOnPspName, "M4V00008.MP4");

    // A missing folder lists nothing.
    EXPECT_TRUE(ListPspVideos((base_ / "nothing").string(), context).empty());
    EXPECT_TRUE(ListVideoFolder((base_ / "nothing").string(), context).empty());
}

// A stopped video known by its own record alone (the job list has moved
// on), and its copy on the PSP.
TEST_F(VideoLibrary, StoppedByTheFilesOwnRecord) {
    Copy(Shared("whole.mp4"), out_ / "MAQ00002.MP4");
    Copy(Shared("stopped.mp4"), out_ / "MAQ00001.MP4");
    if (!RecordStoppedAt((out_ / "MAQ00001.MP4").string(), 1.0))
        GTEST_SKIP() << "this file system keeps no extended attributes";
    Copy(Shared("stopped.mp4"), avc_ / "MAQ00005.MP4");
    Copy(Shared("whole.mp4"), avc_ / "MAQ00006.MP4");
    LibraryContext context;
    context.strJobList = "-";
    const std::vector<LibraryRow> rows = ListVideoFolder(out_.string(), context);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(LibraryMarksText(rows[0]), "video without its thumbnail, stopped at 00:00:01");
    EXPECT_FALSE(rows[0].SelectedByDefault());
    EXPECT_FALSE(rows[1].bStopped);
    EXPECT_EQ(ReadStoppedAt((out_ / "MAQ00001.MP4").string()), 1.0);

    context.strOutputFolder = out_.string();
    const std::vector<LibraryRow> psp = ListPspVideos(psp_.string(), context);
    ASSERT_EQ(psp.size(), 2u);
    EXPECT_TRUE(psp[0].bStopped);
    EXPECT_FALSE(psp[1].bStopped);
    context.strOutputFolder.clear();
    EXPECT_FALSE(ListPspVideos(psp_.string(), context)[0].bStopped);
}

TEST(VideoLibraryFiles, SameBytesAreComparedBySizeThenContent) {
    mkmedia::TempDir dir("same-bytes");
    const fs::path base_ = dir.path();
    const fs::path a = base_ / "a", b = base_ / "b", c = base_ / "c", d = base_ / "d";
    std::ofstream(a) << "0123456789";
    std::ofstream(b) << "0123456789";
    std::ofstream(c) << "0123456788";
    std::ofstream(d) << "012345678";
    EXPECT_TRUE(SameFileBytes(a.string(), b.string()));
    EXPECT_FALSE(SameFileBytes(a.string(), c.string()));
    EXPECT_FALSE(SameFileBytes(a.string(), d.string()));
    EXPECT_FALSE(SameFileBytes(a.string(), (base_ / "missing").string()));
    EXPECT_FALSE(SameFileBytes(a.string(), base_.string()));
    EXPECT_EQ(FormatLibraryLength(3725.9), "01:02:05");
    EXPECT_EQ(FormatLibraryLength(-1), "00:00:00");
}

// Deleting takes each MP4 with its THM out of its own folder and nothing
// else: names that are no PSP video names, links and folders outside stay.
TEST_F(VideoLibrary, DeletePairsFromThePsp) {
    WritePspVideo(mpeg4_ / "M4V00001.MP4");
    WriteThumbnail(mpeg4_ / "M4V00001.THM", 5000);
    WritePspVideo(mpeg4_ / "M4V00002.MP4");
    WriteThumbnail(mpeg4_ / "m4v00002.thm", 700);
    Copy(Shared("avc.mp4"), avc_ / "MAQ00003.MP4");
    WriteThumbnail(avc_ / "MAQ00003.THM");
    // A link named like a video pointing outside, and a file outside that a
    // path could reach.
    const fs::path outside = base_ / "precious.MP4";
    std::ofstream(outside) << "keep me";
    fs::create_symlink(outside, mpeg4_ / "M4V00004.MP4");
    std::ofstream(mpeg4_ / "keep.txt") << "x";

    const std::vector<LibraryRow> before = ListPspVideos(psp_.string(), {"-", ""});
    std::vector<LibraryRow> chosen;
    for (const char* n : {"M4V00001.MP4", "MAQ00003.MP4"}) chosen.push_back(*RowNamed(before, n));
    const uint64_t cluster = 4096;
    const uint64_t expectedFreed = LibraryFreedBytes(chosen, cluster);
    EXPECT_EQ(expectedFreed % cluster, 0u);
    EXPECT_GE(expectedFreed, chosen[0].TotalSize() + chosen[1].TotalSize());
    EXPECT_EQ(LibraryFreedBytes(chosen), chosen[0].TotalSize() + chosen[1].TotalSize());

    const LibraryDeleteOutcome out = DeleteFromPsp(
        psp_.string(), {"M4V00001.MP4", "maq00003.thm", "../../precious.MP4", "M4V00004.MP4", "M4V00099.MP4",
                        "/etc/M4V00001.MP4", "M4V00001.THM", "M4V0002"},
        cluster);
    EXPECT_EQ(out.nDeleted, 2);
    EXPECT_EQ(out.ullFreedBytes, expectedFreed);
    EXPECT_EQ(out.deleted.size(), 4u);
    std::map<std::string, std::string> failed(out.failed.begin(), out.failed.end());
    EXPECT_EQ(failed.size(), 5u);
    EXPECT_EQ(failed["M4V00099.MP4"], "not on the PSP");
    EXPECT_NE(failed["M4V00004.MP4"].find("not a file"), std::string::npos);
    EXPECT_NE(failed["../../precious.MP4"].find("not a PSP video name"), std::string::npos);
    EXPECT_NE(failed["/etc/M4V00001.MP4"].find("not a PSP video name"), std::string::npos);
    EXPECT_NE(failed["M4V0002"].find("not a PSP video name"), std::string::npos);

    EXPECT_FALSE(fs::exists(mpeg4_ / "M4V00001.MP4"));
    EXPECT_FALSE(fs::exists(mpeg4_ / "M4V00001.THM"));
    EXPECT_FALSE(fs::exists(avc_ / "MAQ00003.MP4"));
    EXPECT_FALSE(fs::exists(avc_ / "MAQ00003.THM"));
    EXPECT_TRUE(fs::exists(mpeg4_ / "M4V00002.MP4"));
    EXPECT_TRUE(fs::is_symlink(mpeg4_ / "M4V00004.MP4"));
    EXPECT_EQ(Slurp(outside), "keep me");
    EXPECT_TRUE(fs::exists(mpeg4_ / "keep.txt"));

    // A bare number in another case takes the pair whatever the case of its files.
    const LibraryDeleteOutcome second = DeleteFromPsp(psp_.string(), {"m4v00002"});
    EXPECT_EQ(second.nDeleted, 1);
    EXPECT_TRUE(second.failed.empty());
    EXPECT_FALSE(fs::exists(mpeg4_ / "m4v00002.thm"));
    EXPECT_EQ(ListPspVideos(psp_.string(), {"-", ""}).size(), 1u);  // the link's row is all that is left
}

// A video folder reached through a link is not followed: nothing outside
// the PSP's own folders is deleted.
TEST_F(VideoLibrary, DeleteDoesNotFollowAFolderLink) {
    const fs::path elsewhere = base_ / "elsewhere";
    fs::create_directories(elsewhere);
    WritePspVideo(elsewhere / "M4V00001.MP4");
    fs::remove_all(mpeg4_);
    fs::create_directory_symlink(elsewhere, mpeg4_);
    const LibraryDeleteOutcome out = DeleteFromPsp(psp_.string(), {"M4V00001.MP4"});
    EXPECT_EQ(out.nDeleted, 0);
    ASSERT_EQ(out.failed.size(), 1u);
    EXPECT_TRUE(fs::exists(elsewhere / "M4V00001.MP4"));
}

// The copier leaves out what is on the PSP already (same bytes), pair by
// pair, and copies what differs.
TEST_F(VideoLibrary, CopierLeavesOutWhatIsOnThePsp) {
    FillOutputFolder();
    Copy(Shared("whole.mp4"), mpeg4_ / "M4V00042.MP4");
    fs::copy_file(out_ / "M4V00001.THM", mpeg4_ / "M4V00042.THM");
    const std::vector<std::string> chosen = {(out_ / "M4V00001.MP4").string(), (out_ / "M4V00001.THM").string(),
                                             (out_ / "M4V00002.MP4").string()};
    EXPECT_EQ(FindPspCopy(chosen[0], mpeg4_.string()), (mpeg4_ / "M4V00042.MP4").string());
    EXPECT_EQ(FindPspCopy(chosen[2], mpeg4_.string()), "");
    const TransferPlan plan = PlanPspTransfer(chosen, mpeg4_.string());
    ASSERT_EQ(plan.items.size(), 1u);
    EXPECT_EQ(plan.items[0].strSource, chosen[2]);
    ASSERT_EQ(plan.alreadyOnPsp.size(), 2u);
    EXPECT_EQ(plan.alreadyOnPsp[0], std::make_pair(chosen[0], (mpeg4_ / "M4V00042.MP4").string()));
    EXPECT_EQ(plan.alreadyOnPsp[1], std::make_pair(chosen[1], (mpeg4_ / "M4V00042.THM").string()));
    EXPECT_TRUE(plan.skipped.empty());
}

}  // namespace
