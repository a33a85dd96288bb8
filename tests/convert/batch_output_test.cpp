// The batch with the real engine: the check of every written file, a disk
// that fills up mid-file, a batch killed mid-job followed by another, and two
// batches at once into one folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/model.h"
#include "convert/batch.h"
#include "convert/output_check.h"
#include "convert/video_converter.h"
#include "platform/free_space_fake.h"
#include "tools/mkmedia/mkmedia.h"

namespace {

// Answers every question with Yes and keeps nothing.
struct QuietObserver : BatchObserver {
    void ShowMessage(const std::string&) override {}
    bool AskYesNo(const std::string&) override { return true; }
    void BeginJob(int, int, const std::string&) override {}
    void UpdateProgress(int, const std::string&) override {}
    void EndJob(int, const BatchJobResult&) override {}
    void SaveSettings(const ConversionSettings&) override {}
};

bool Exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

class BatchOutputTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir_ = new mkmedia::TempDir("batch-out");
        // Two sources told apart by their length.
        for (auto [name, seconds] : {std::pair{"short.avi", 3.0}, std::pair{"long.avi", 5.0}}) {
            mkmedia::MediaRecipe recipe;
            recipe.duration = seconds;
            auto made = mkmedia::make_media(recipe, dir_->file(name));
            ASSERT_TRUE(made.ok) << made.error;
        }
        // One good PSP file with its thumbnail, for the checks.
        CPspVideoConverter conv;
        conv.SetInputFile(dir_->file("short.avi"));
        conv.SetOutputFile(dir_->file("good.mp4"));
        conv.SetSize(320, 240);
        conv.dOutputFramerate = 29.97;
        conv.nVideoBitrate = 300;
        conv.nAudioBitrate = 32;
        conv.nChannels = 2;
        conv.dStartTime = 0;
        conv.dEndTime = 3;
        ASSERT_EQ(conv.Convert(), 2);
        ASSERT_TRUE(conv.MakeThumbnail(dir_->file("good.thm"), 1, 160, 120));
        ASSERT_TRUE(conv.MakeThumbnail(dir_->file("small.thm"), 1, 80, 60));
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }

    void SetUp() override {
        platform::SetFakeFreeSpace(uint64_t{10} << 30);
        settings.strOutputFolder = dir_->path() + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        settings.nResolutionIndex = 0;  // 320 x 240
        settings.nFramerateIndex = 1;   // 29.97
        settings.nVideoBitrate = 300;
        settings.nAudioBitrate = 32;
        settings.nVideoFileNumber = 20005;
        settings.UpdateDerivedFields();
        settingsFile = settings.strOutputFolder + "-Settings.ini";
    }
    void TearDown() override { platform::ClearFakeFreeSpace(); }

    static VideoItemList Items(const std::vector<std::string>& names) {
        VideoItemList items;
        for (const std::string& name : names) {
            auto item = std::make_unique<VideoItemData>();
            item->filepath = dir_->file(name);
            items.push_back(std::move(item));
        }
        return items;
    }

    // Runs a batch of the named sources and returns its results.
    std::vector<BatchJobResult> RunBatch(const std::vector<std::string>& names) {
        CPspVideoConverter conv;
        QuietObserver ui;
        CBatchConversion batch(conv, ui);
        batch.strSettingsFile = settingsFile;
        VideoItemList items = Items(names);
        ConversionSettings s = settings;
        batch.Run(items, s);
        return batch.Results();
    }

    // The same in a child process; the results come back one per line:
    // outcome text, output file, thumbnail file.
    pid_t RunBatchInChild(const std::vector<std::string>& names, int* readEnd, rlim_t fileSizeLimit = 0) {
        int fds[2];
        if (::pipe(fds) != 0) return -1;
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(fds[0]);
            if (fileSizeLimit > 0) {
                ::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails instead of killing
                struct rlimit limit = {fileSizeLimit, fileSizeLimit};
                ::setrlimit(RLIMIT_FSIZE, &limit);
            }
            std::ostringstream out;
            for (const BatchJobResult& r : RunBatch(names))
                out << JobOutcomeText(r) << '\t' << r.strOutputFile << '\t' << r.strThmFile << '\n';
            const std::string text = out.str();
            if (::write(fds[1], text.data(), text.size()) < 0) ::_exit(3);
            ::_exit(0);
        }
        ::close(fds[1]);
        *readEnd = fds[0];
        return pid;
    }

    struct ChildJob {
        std::string outcome, output, thumbnail;
    };
    static std::vector<ChildJob> ReadChild(pid_t pid, int readEnd) {
        std::string text;
        char buf[4096];
        ssize_t n;
        while ((n = ::read(readEnd, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
        ::close(readEnd);
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        std::vector<ChildJob> jobs;
        std::istringstream lines(text);
        std::string line;
        while (std::getline(lines, line)) {
            ChildJob job;
            std::istringstream fields(line);
            std::getline(fields, job.outcome, '\t');
            std::getline(fields, job.output, '\t');
            std::getline(fields, job.thumbnail, '\t');
            jobs.push_back(job);
        }
        return jobs;
    }

    static mkmedia::TempDir* dir_;
    ConversionSettings settings;
    std::string settingsFile;
};

mkmedia::TempDir* BatchOutputTest::dir_ = nullptr;

TEST_F(BatchOutputTest, CheckOfTheVideoFile) {
    const std::string good = dir_->file("good.mp4");
    const std::string cut = dir_->file("cut.mp4");
    std::filesystem::copy_file(good, cut, std::filesystem::copy_options::overwrite_existing);
    ASSERT_TRUE(mkmedia::truncate_file(cut, 0.6).ok);
    const std::string empty = dir_->file("empty.mp4");
    std::ofstream{empty};
    const std::string notPsp = dir_->file("short.avi");

    const PspOutputExpectation asked{320, 240, 29.97, 2, 3.0};
    auto with = [&](auto change) {
        PspOutputExpectation e = asked;
        change(e);
        return e;
    };
    struct Case {
        const char* what;
        std::string path;
        PspOutputExpectation expected;
        std::string reason;  // "" = passes
    } cases[] = {
        {"good", good, asked, ""},
        {"stopped job: length not held to the range", good, with([](auto& e) { e.dLength = 0; }), ""},
        {"cut", cut, asked, "the file is incomplete (it has no index)"},
        {"empty", empty, asked, "the file is empty"},
        {"missing", dir_->file("none.mp4"), asked, "the file is missing"},
        {"not a PSP file", notPsp, asked, "the file is incomplete (it has no index)"},
        {"size", good, with([](auto& e) { e.nWidth = 368, e.nHeight = 208; }),
         "the picture is 320 x 240, not 368 x 208"},
        {"rate", good, with([](auto& e) { e.dFramerate = 14.985; }), "the frame rate is 29.970, not 14.985"},
        {"channels", good, with([](auto& e) { e.nChannels = 1; }), "the sound has 2 channels, not 1"},
        {"ends early", good, with([](auto& e) { e.dLength = 60; }), "the file ends at 00:00:03 of 00:01:00"},
        {"too long", good, with([](auto& e) { e.dLength = 1; }), "the file is 00:00:03 long instead of 00:00:01"},
    };
    for (const Case& c : cases) {
        const PspOutputReport report = CheckPspVideoFile(c.path, c.expected);
        EXPECT_EQ(report.strReason, c.reason) << c.what;
        EXPECT_EQ(report.bOk, c.reason.empty()) << c.what;
    }
    EXPECT_NEAR(CheckPspVideoFile(good, asked).dLength, 3.0, 0.2);
}

TEST_F(BatchOutputTest, CheckOfTheThumbnail) {
    const struct {
        std::string path;
        std::string reason;
    } cases[] = {
        {dir_->file("good.thm"), ""},
        {dir_->file("small.thm"), "the thumbnail is 80 x 60, not 160 x 120"},
        {dir_->file("none.thm"), "the thumbnail is missing"},
        {dir_->file("good.mp4"), "the thumbnail is not a JPEG picture"},
    };
    for (const auto& c : cases) EXPECT_EQ(CheckPspThumbnail(c.path), c.reason) << c.path;
}

TEST_F(BatchOutputTest, ConvertedJobsPassTheCheck) {
    const std::vector<BatchJobResult> results = RunBatch({"short.avi"});
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(JobOutcomeText(results[0]), "converted") << results[0].strError;
    EXPECT_TRUE(results[0].bOutputChecked);
    EXPECT_NEAR(results[0].dOutputLength, 3.0, 1.0);
    EXPECT_TRUE(Exists(settings.strOutputFolder + "/M4V20005.THM"));
}

// H.264 at the PSP's screen size: MAQ names from the same counter, and the
// check reads the H.264 stream.
TEST_F(BatchOutputTest, H264JobsAreNamedMaqAndPassTheCheck) {
    settings.nVideoFormatIndex = kVideoFormatAvc;
    settings.nResolutionIndex = 3;  // 480 x 272
    settings.UpdateDerivedFields();
    const std::vector<BatchJobResult> results = RunBatch({"short.avi", "long.avi"});
    ASSERT_EQ(results.size(), 2u);
    for (const BatchJobResult& r : results) {
        EXPECT_EQ(JobOutcomeText(r), "converted") << r.strError;
        EXPECT_TRUE(r.bOutputChecked);
    }
    EXPECT_EQ(results[0].strOutputFile, settings.strOutputFolder + "/MAQ20005.MP4");
    EXPECT_EQ(results[1].strOutputFile, settings.strOutputFolder + "/MAQ20006.MP4");
    EXPECT_TRUE(Exists(settings.strOutputFolder + "/MAQ20006.THM"));
    EXPECT_FALSE(Exists(settings.strOutputFolder + "/M4V20005.MP4"));
}

// A file system that fills up mid-file (here: a file size limit): the job
// fails with the system's reason, and no half-written file or thumbnail stays.
TEST_F(BatchOutputTest, WriteFailureFailsTheJobAndRemovesTheFile) {
    int readEnd = -1;
    const pid_t pid = RunBatchInChild({"short.avi", "long.avi"}, &readEnd, 60 * 1024);
    ASSERT_GT(pid, 0);
    const std::vector<ChildJob> jobs = ReadChild(pid, readEnd);
    ASSERT_EQ(jobs.size(), 2u);
    for (const ChildJob& job : jobs) {
        EXPECT_EQ(job.outcome, "failed: File too large") << job.output;
        EXPECT_FALSE(Exists(job.output)) << job.output;
        EXPECT_FALSE(Exists(job.thumbnail)) << job.thumbnail;
    }
}

// kill -9 during the second job of three, then a new batch (with the number
// the window would still hold): the new batch gets new numbers and leaves
// the finished files of the killed one alone.
TEST_F(BatchOutputTest, BatchAfterAKilledOneNeverReusesItsNumbers) {
    const std::string out = settings.strOutputFolder + "/";
    int readEnd = -1;
    const pid_t pid = RunBatchInChild({"short.avi", "long.avi", "long.avi"}, &readEnd);
    ASSERT_GT(pid, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!Exists(out + "M4V20006.MP4") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ::kill(pid, SIGKILL);
    ::close(readEnd);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(Exists(out + "M4V20005.MP4"));
    ASSERT_TRUE(Exists(out + "M4V20005.THM"));
    struct stat mp4Before, thmBefore;
    ::stat((out + "M4V20005.MP4").c_str(), &mp4Before);
    ::stat((out + "M4V20005.THM").c_str(), &thmBefore);

    const std::vector<BatchJobResult> results = RunBatch({"short.avi"});
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].strOutputFile, out + "M4V20008.MP4");
    EXPECT_EQ(JobOutcomeText(results[0]), "converted") << results[0].strError;

    struct stat mp4After, thmAfter;
    ASSERT_EQ(::stat((out + "M4V20005.MP4").c_str(), &mp4After), 0);
    ASSERT_EQ(::stat((out + "M4V20005.THM").c_str(), &thmAfter), 0);
    EXPECT_EQ(mp4After.st_size, mp4Before.st_size);
    EXPECT_EQ(mp4After.st_mtim.tv_nsec, mp4Before.st_mtim.tv_nsec);
    EXPECT_EQ(thmAfter.st_mtim.tv_nsec, thmBefore.st_mtim.tv_nsec);
    EXPECT_TRUE(CheckPspVideoFile(out + "M4V20005.MP4", {320, 240, 29.97, 2, 3.0}).bOk);
}

// Two batches at once into one folder, both started from the same number:
// disjoint numbers, and every file holds its own batch's source.
TEST_F(BatchOutputTest, ParallelBatchesIntoOneFolder) {
    int readShort = -1, readLong = -1;
    const pid_t a = RunBatchInChild({"short.avi", "short.avi"}, &readShort);
    const pid_t b = RunBatchInChild({"long.avi", "long.avi"}, &readLong);
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    const std::vector<ChildJob> shortJobs = ReadChild(a, readShort);
    const std::vector<ChildJob> longJobs = ReadChild(b, readLong);
    ASSERT_EQ(shortJobs.size(), 2u);
    ASSERT_EQ(longJobs.size(), 2u);

    std::vector<std::string> names;
    for (const auto& [jobs, seconds] : {std::pair{shortJobs, 3.0}, std::pair{longJobs, 5.0}}) {
        for (const ChildJob& job : jobs) {
            names.push_back(job.output);
            EXPECT_EQ(job.outcome, "converted") << job.output;
            const PspOutputReport report = CheckPspVideoFile(job.output, {320, 240, 29.97, 2, seconds});
            EXPECT_TRUE(report.bOk) << job.output << ": " << report.strReason;
            EXPECT_EQ(CheckPspThumbnail(job.thumbnail), "") << job.thumbnail;
        }
    }
    std::sort(names.begin(), names.end());
    const std::string out = settings.strOutputFolder + "/";
    EXPECT_EQ(names, (std::vector<std::string>{out + "M4V20005.MP4", out + "M4V20006.MP4", out + "M4V20007.MP4",
                                               out + "M4V20008.MP4"}));
}

}  // namespace
