// The batch with the real engine: the check of every written file, a disk
// that fills up mid-file, a batch killed mid-job followed by another, and two
// batches at once into one folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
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
#include "convert/output_files.h"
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
        {"cut", cut, asked, "not playable on a PSP: the index box is missing"},
        {"empty", empty, asked, "the file is empty"},
        {"missing", dir_->file("none.mp4"), asked, "the file is missing"},
        {"not a PSP file", notPsp, asked, "not a video file"},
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

// The names in a folder, sorted.
std::vector<std::string> NamesIn(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// A job that fails on a full disk beside an older file of the number the
// settings point at: the older file survives untouched, and nothing of the
// failed job stays. A small tmpfs is the full disk where one can be mounted;
// elsewhere a file size limit stands in for it ("File too large").
TEST_F(BatchOutputTest, FullDiskBesideAnOlderFile) {
    const std::string mountPoint = settings.strOutputFolder + "-small";
    std::filesystem::create_directories(mountPoint);
    const bool mounted = ::mount("tmpfs", mountPoint.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=128k") == 0;
    settings.strOutputFolder = mountPoint + "/out";
    std::filesystem::create_directories(settings.strOutputFolder);
    const std::string older = settings.strOutputFolder + "/M4V20005.MP4";
    const std::string olderText(8000, 'o');
    std::ofstream(older) << olderText;

    std::vector<std::string> outcomes, outputs;
    if (mounted) {
        for (const BatchJobResult& r : RunBatch({"long.avi"})) {
            outcomes.push_back(JobOutcomeText(r));
            outputs.push_back(r.strOutputFile);
        }
    } else {
        int readEnd = -1;
        const pid_t pid = RunBatchInChild({"long.avi"}, &readEnd, 60 * 1024);
        ASSERT_GT(pid, 0);
        for (const ChildJob& job : ReadChild(pid, readEnd)) {
            outcomes.push_back(job.outcome);
            outputs.push_back(job.output);
        }
    }
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0], mounted ? "failed: No space left on device" : "failed: File too large");
    EXPECT_EQ(outputs[0], settings.strOutputFolder + "/M4V20006.MP4");  // 20005 is taken
    EXPECT_EQ(ReadAll(older), olderText);
    EXPECT_EQ(NamesIn(settings.strOutputFolder), std::vector<std::string>{"M4V20005.MP4"});
    if (mounted) ::umount2(mountPoint.c_str(), MNT_DETACH);
}

// kill -9 in the middle of a job: no M4V name holds an unfinished file, only
// the hidden files of the dead process's job are left, and the next run
// removes them.
TEST_F(BatchOutputTest, KilledJobLeavesOnlyAHiddenFileTheNextRunRemoves) {
    const std::string out = settings.strOutputFolder + "/";
    int readEnd = -1;
    const pid_t pid = RunBatchInChild({"long.avi", "long.avi"}, &readEnd);
    ASSERT_GT(pid, 0);
    const std::string partial = PartialOutputPath(out + "M4V20006.MP4", static_cast<long>(pid));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    struct stat st;
    while (!(::stat(partial.c_str(), &st) == 0 && st.st_size > 0) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ::kill(pid, SIGKILL);
    ::close(readEnd);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));

    const std::vector<std::string> left = NamesIn(out);
    int hidden = 0;
    for (const std::string& name : left) {
        if (PartialOutputOwner(name) != 0) {
            ++hidden;
            continue;
        }
        // A finished pair only: the video passes the check, its thumbnail too.
        if (name.size() > 4 && name.substr(name.size() - 4) == ".MP4") {
            EXPECT_TRUE(CheckPspVideoFile(out + name, {320, 240, 29.97, 2, 5.0}).bOk) << name;
            EXPECT_EQ(CheckPspThumbnail(out + name.substr(0, name.size() - 4) + ".THM"), "") << name;
        }
    }
    EXPECT_EQ(hidden, 2) << ::testing::PrintToString(left);  // the job's hidden MP4 and THM, made together

    const std::vector<BatchJobResult> results = RunBatch({"short.avi"});
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(JobOutcomeText(results[0]), "converted") << results[0].strError;
    for (const std::string& name : NamesIn(out)) EXPECT_EQ(PartialOutputOwner(name), 0) << name;
}

// A source whose header promises 12 s but that holds about 6: converted,
// and the outcome says where it really ends.
TEST_F(BatchOutputTest, ShortBodiedSourceIsConverted) {
    // An FLV header carries the play time; a file cut in half keeps it.
    const std::string source = dir_->file("promises-twelve.flv");
    mkmedia::MediaRecipe recipe;
    recipe.container = "flv";
    recipe.video_codec = "flv";
    recipe.audio_codec = "aac";
    recipe.duration = 12.0;
    recipe.width = 160;
    recipe.height = 120;
    ASSERT_TRUE(mkmedia::make_media(recipe, source).ok);
    ASSERT_TRUE(mkmedia::truncate_file(source, 0.5).ok);
    const std::vector<BatchJobResult> results = RunBatch({"promises-twelve.flv"});
    ASSERT_EQ(results.size(), 1u);
    const BatchJobResult& r = results[0];
    EXPECT_EQ(r.outcome, BatchJobResult::Outcome::Converted) << JobOutcomeText(r);
    EXPECT_NEAR(r.dSourceEnds, 6.0, 1.0);
    EXPECT_NEAR(r.dHeaderEnds, 12.0, 0.5);
    EXPECT_EQ(JobOutcomeText(r).rfind("converted (the source ends at 00:00:0", 0), 0u) << JobOutcomeText(r);
    EXPECT_NE(JobOutcomeText(r).find("; its header says 00:00:12)"), std::string::npos) << JobOutcomeText(r);
    EXPECT_TRUE(HasPlayableOutput(r));
}

// Sources given by a relative path, or whose name holds a line break,
// quotes or non-ASCII letters, of the kinds a script used to stand in for:
// converted, each with its thumbnail.
TEST_F(BatchOutputTest, RelativePathsAndOddNames) {
    const std::string folder = dir_->path() + "/odd names";
    std::filesystem::create_directories(folder);
    const std::vector<std::string> names = {"line\nbreak.avi", "\"quoted\" 'name'.avi",
                                            "\xc3\xa9t\xc3\xa9 \xe6\x98\xa0\xe7\x94\xbb.avi", "plain.avi"};
    for (const std::string& name : names) std::filesystem::copy_file(dir_->file("short.avi"), folder + "/" + name);
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    VideoItemList items;
    for (const std::string& name : names) {
        auto item = std::make_unique<VideoItemData>();
        item->filepath = name == "plain.avi" ? "./plain.avi" : name;  // relative, as typed
        items.push_back(std::move(item));
    }
    CPspVideoConverter conv;
    QuietObserver ui;
    CBatchConversion batch(conv, ui);
    batch.strSettingsFile = settingsFile;
    ConversionSettings s = settings;
    s.strOutputFolder = "out";  // relative too
    batch.Run(items, s);
    std::filesystem::current_path(before);
    EXPECT_EQ(s.strOutputFolder, folder + "/out/");
    ASSERT_EQ(batch.Results().size(), names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        const BatchJobResult& r = batch.Results()[i];
        EXPECT_EQ(JobOutcomeText(r), "converted") << names[i] << ": " << r.strError;
        EXPECT_EQ(r.strSource, folder + "/" + names[i]);
        EXPECT_EQ(CheckPspThumbnail(r.strThmFile), "") << names[i];
    }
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
