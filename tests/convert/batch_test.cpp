// The batch run without windows: checks and their messages, the job loop with
// thumbnails, progress text, numbering, power-off, stop and abort, outcomes.
#include "convert/batch.h"
#include "convert/stopped_record.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/model.h"
#include "app/settings.h"
#include "app/video_title.h"
#include "convert/output_files.h"
#include "convert/output_recovery.h"
#include "convert/thumb_grab.h"
#include "media/item_text.h"
#include "engine/engine_state.h"
#include "platform/free_space_fake.h"
#include "platform/shutdown_fake.h"
#include "tools/mkmedia/mkmedia.h"

namespace {

struct RecordingObserver : BatchObserver {
    std::vector<std::string> messages, questions, captions, progressTexts;
    std::vector<int> percents;
    std::vector<BatchJobResult> ended;
    std::vector<int> savedNumbers;
    bool answer = true;
    int previewClosed = 0;
    int finished = 0;
    std::function<void(int)> onBegin;  // job index

    void ShowMessage(const std::string& text) override { messages.push_back(text); }
    bool AskYesNo(const std::string& q) override {
        questions.push_back(q);
        return answer;
    }
    void ClosePreview() override { ++previewClosed; }
    void BeginJob(int index, int, const std::string& caption) override {
        captions.push_back(caption);
        if (onBegin) onBegin(index);
    }
    void UpdateProgress(int percent, const std::string& text) override {
        percents.push_back(percent);
        progressTexts.push_back(text);
    }
    void EndJob(int, const BatchJobResult& r) override { ended.push_back(r); }
    void SaveSettings(const ConversionSettings& s) override { savedNumbers.push_back(s.nVideoFileNumber); }
    void Finished(const std::string&, const std::vector<BatchJobResult>&) override { ++finished; }
};

// The fake engine: writes the last argument as its output file and reports
// progress through the installed hook. Per-call behaviour can be changed.
struct EngineCall {
    std::vector<std::string> args;
    bool thumbnail() const { return !args.empty() && args[args.size() - 2] == "singlejpeg"; }
};
std::vector<EngineCall> g_calls;
// The start of a 160 x 120 JPEG: enough for the thumbnail check.
constexpr char kTinyJpegBytes[] = "\xFF\xD8\xFF\xC0\x00\x11\x08\x00\x78\x00\xA0\x03\x01\x22\x00\x02\x11\x01"
                                  "\x03\x11\x01\xFF\xD9";
const std::string kTinyJpeg(kTinyJpegBytes, sizeof kTinyJpegBytes - 1);
// Called for every run with its number (0-based); returns the result and may
// leave the output unwritten by clearing *write.
std::function<int(size_t, const EngineCall&, bool* write)> g_behaviour;
int64_t g_reportFrames = 100;  // frames the fake's conversion runs report

int FakeEngine(int argc, char** argv) {
    EngineCall call;
    call.args.assign(argv + 1, argv + argc);
    g_calls.push_back(call);
    engine::process().first_error.clear();
    bool write = true;
    int result = 2;
    if (g_behaviour) result = g_behaviour(g_calls.size() - 1, call, &write);
    if (write) {
        std::ofstream out(call.args.back(), std::ios::binary);
        if (call.thumbnail())
            out << kTinyJpeg;  // passes the thumbnail check
        else
            out << "data";
        out.close();
        if (auto hook = engine::process().hook) {
            EngineProgress p{call.thumbnail() ? 1 : g_reportFrames, 4.0, 1};
            hook(&p, engine::process().hook_context);
        }
    }
    return result;
}

int FakeProbe(const std::string&, double* fps, double* length, int* w, int* h) {
    *fps = 25;
    *length = 20;
    *w = 320;
    *h = 240;
    return 0;
}

class BatchTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.ok());
        g_calls.clear();
        g_behaviour = nullptr;
        g_reportFrames = 100;
        conv.SetEngineEntry(&FakeEngine);
        batch.probe = &FakeProbe;
        platform::SetFakeFreeSpace(uint64_t{10} << 30);
        platform::ResetFakePowerOffCount();
        settings.strOutputFolder = dir.path() + "/new/sub";  // neither exists
        settings.nVideoFileNumber = 20005;
        batch.strSettingsFile = dir.file("Settings.ini");
        // The fake engine's files are not real videos: every output passes.
        batch.checkOutput = [](const BatchJobResult& r, const SourceInformation&, const ConversionSettings&) {
            BatchOutputCheck ok;
            ok.bOk = true;
            ok.dLength = r.nEngineResult == 1 ? 4.0 : 20.0;
            return ok;
        };
    }
    void TearDown() override {
        platform::ClearFakeFreeSpace();
        engine_set_progress_hook(nullptr, nullptr);
    }

    void AddSources(int n) {
        for (int i = 0; i < n; ++i) {
            std::string path = dir.file("src" + std::to_string(i) + ".avi");
            std::ofstream(path) << "source";
            auto item = std::make_unique<VideoItemData>();
            item->filepath = path;
            item->dSourceLength = 20;
            item->dEndTime = 20;
            items.push_back(std::move(item));
        }
    }
    std::string Out(const char* name) const { return dir.path() + "/new/sub/" + name; }
    int ConversionRuns() const {
        int n = 0;
        for (const auto& c : g_calls) n += !c.thumbnail();
        return n;
    }

    mkmedia::TempDir dir{"batch"};
    CPspVideoConverter conv;
    RecordingObserver ui;
    CBatchConversion batch{conv, ui};
    ConversionSettings settings;
    VideoItemList items;
};

TEST_F(BatchTest, EmptyListDoesNothing) {
    EXPECT_EQ(batch.Run(items, settings), BatchStatus::NoJobs);
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_TRUE(ui.savedNumbers.empty());
    EXPECT_EQ(settings.nVideoFileNumber, 20005);
    EXPECT_TRUE(g_calls.empty());
}

TEST_F(BatchTest, EmptyFolderAsksForOne) {
    AddSources(1);
    settings.strOutputFolder = "";
    EXPECT_EQ(batch.Run(items, settings), BatchStatus::NoFolder);
    EXPECT_EQ(ui.messages, std::vector<std::string>{"Please select a temp folder!"});
    EXPECT_TRUE(g_calls.empty());
}

TEST_F(BatchTest, FolderThatIsAFileIsNotValid) {
    AddSources(1);
    std::string file = dir.file("plainfile");
    std::ofstream(file) << "x";
    settings.strOutputFolder = file;
    EXPECT_EQ(batch.Run(items, settings), BatchStatus::InvalidFolder);
    EXPECT_EQ(settings.strOutputFolder, file + "/");
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0], file + "/ is not a valid folder!");
    EXPECT_TRUE(g_calls.empty());
    EXPECT_EQ(settings.nVideoFileNumber, 20005);
}

TEST_F(BatchTest, ThreeJobsIntoNewNestedFolder) {
    AddSources(3);
    EXPECT_EQ(batch.Run(items, settings), BatchStatus::Finished);
    EXPECT_EQ(settings.strOutputFolder, dir.path() + "/new/sub/");
    EXPECT_EQ(GetPathKind(settings.strOutputFolder), 2);
    EXPECT_EQ(ui.previewClosed, 1);
    EXPECT_TRUE(ui.questions.empty());

    ASSERT_EQ(g_calls.size(), 6u);  // conversion and thumbnail for each
    const char* names[] = {"M4V20005", "M4V20006", "M4V20007"};
    for (int i = 0; i < 3; ++i) {
        const EngineCall& c = g_calls[2 * i];
        const EngineCall& t = g_calls[2 * i + 1];
        EXPECT_FALSE(c.thumbnail());
        // Written into the file the batch created under a hidden name
        // (through its descriptor), renamed once checked.
        EXPECT_EQ(c.args.back().rfind("/proc/self/fd/", 0), 0u) << c.args.back();
        EXPECT_EQ(GetPathKind(Out(names[i]) + ".MP4"), 1);
        EXPECT_EQ(GetPathKind(PartialOutputPath(Out(names[i]) + ".MP4")), 0);
        EXPECT_EQ(c.args[3], items[i]->filepath == "" ? "" : c.args[3]);
        EXPECT_TRUE(t.thumbnail());
        EXPECT_EQ(t.args.back().rfind("/proc/self/fd/", 0), 0u) << t.args.back();
        EXPECT_EQ(GetPathKind(Out(names[i]) + ".THM"), 1);
        EXPECT_EQ(t.args[1], "2.00");  // a tenth of 20 s
        EXPECT_EQ(ui.captions[i], "Converting " + items[i]->filepath);
        EXPECT_EQ(ui.ended[i].outcome, BatchJobResult::Outcome::Converted);
        EXPECT_TRUE(ui.ended[i].bOutputWritten);
        EXPECT_TRUE(ui.ended[i].bThumbnailMade);
        EXPECT_TRUE(ui.ended[i].bThumbnailExists);
    }
    // The settings are handed over for saving once, with the advanced number.
    EXPECT_EQ(settings.nVideoFileNumber, 20008);
    EXPECT_EQ(ui.savedNumbers, std::vector<int>{20008});
    EXPECT_EQ(ui.finished, 1);
    EXPECT_FALSE(batch.IsRunning());
    EXPECT_EQ(platform::FakePowerOffCount(), 0);
}

TEST_F(BatchTest, SettingsAreCopiedIntoTheConverter) {
    AddSources(1);
    items[0]->dStartTime = 2;
    items[0]->dEndTime = 12;
    settings.bKeepAspect = true;
    settings.nOutputWidth = 368;
    settings.nOutputHeight = 208;
    settings.nVolume = 150;
    settings.dOutputFramerate = 29.97;
    settings.nVideoBitrate = 1000;
    settings.nAudioBitrate = 96;
    settings.nChannels = 1;
    settings.b2PassEncode = true;
    batch.Run(items, settings);
    ASSERT_FALSE(g_calls.empty());
    std::string joined;
    for (const auto& a : g_calls[0].args) joined += a + " ";
    for (const char* part : {"-ss 2.00 -i ", "-pass 1 -passlogfile ",
                             "-title src0 -f psp -bitexact -r 29.970000 "
                             "-fixaspect -s 368X208 -vol 150 -b 1000 -ac 1 -ar 24000 -ab 96 -muxvb 768 "
                             "-ss 2.00 -t 10.00 "})
        EXPECT_NE(joined.find(part), std::string::npos) << part << " in " << joined;
}

// Every job gives the engine its title (the user's own, else the default)
// and the date the PSP shows (the conversion's time for a source that does
// not say when it was made).
TEST_F(BatchTest, TitleAndDateReachTheConverter) {
    AddSources(2);
    items[0]->strTitle = "Vacances à Kyoto";
    items[1]->strDefaultTitle = "Holiday";
    batch.nConversionTime = 1797560234;
    batch.Run(items, settings);
    const std::string date = PspDateText(0, 1797560234);
    ASSERT_EQ(date.size(), 19u);
    std::vector<std::string> titles, dates;
    for (const auto& c : g_calls) {
        if (c.thumbnail()) continue;
        for (size_t i = 0; i + 1 < c.args.size(); ++i) {
            if (c.args[i] == "-title") titles.push_back(c.args[i + 1]);
            if (c.args[i] == "-pspdate") dates.push_back(c.args[i + 1]);
        }
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"Vacances à Kyoto", "Holiday"}));
    EXPECT_EQ(dates, (std::vector<std::string>{date, date}));
}

TEST_F(BatchTest, ExistingThumbnailIsKept) {
    AddSources(2);
    CreateFolderPath(dir.path() + "/new/sub/");
    std::ofstream(Out("M4V20005.THM")) << "grabbed by hand";
    NoteGrabbedThumbnail(Out("M4V20005.THM"), items[0]->filepath);
    batch.Run(items, settings);
    ASSERT_EQ(g_calls.size(), 3u);
    EXPECT_FALSE(g_calls[1].thumbnail());  // job 0 had no thumbnail run
    EXPECT_TRUE(g_calls[2].thumbnail());
    std::ifstream in(Out("M4V20005.THM"));
    std::string content((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(content, "grabbed by hand");
    EXPECT_TRUE(ui.ended[0].bThumbnailExists);
    EXPECT_FALSE(ui.ended[0].bThumbnailMade);
    ForgetGrabbedThumbnails();
}

TEST_F(BatchTest, FreeSpaceQuestion) {
    AddSources(2);
    // The batch needs the sum of the jobs' size estimates (20 s each at the
    // settings' rates), rounded up.
    const double each =
        media::EstimatedOutputMB(0, 20, settings.nVideoBitrate, settings.nAudioBitrate, settings.nChannels);
    const int required = static_cast<int>(std::ceil(2 * each));
    ASSERT_GT(required, 1);
    char question[256];
    std::snprintf(question, sizeof question,
                  "The output folder does not have enough free space %dMb,\nDo you want to continue?", required);

    platform::SetFakeFreeSpace(uint64_t(required) << 20);  // exactly the need: not enough
    ui.answer = false;
    EXPECT_EQ(batch.Run(items, settings), BatchStatus::Declined);
    EXPECT_EQ(ui.questions, std::vector<std::string>{question});
    EXPECT_TRUE(g_calls.empty());
    EXPECT_EQ(settings.nVideoFileNumber, 20005);
    EXPECT_TRUE(ui.savedNumbers.empty());

    ui.questions.clear();
    ui.answer = true;
    EXPECT_EQ(batch.Run(items, settings), BatchStatus::Finished);
    EXPECT_EQ(ui.questions.size(), 1u);

    // Room for the whole batch: no question.
    ui.questions.clear();
    platform::SetFakeFreeSpace((uint64_t(required) + 1) << 20);
    EXPECT_EQ(batch.Run(items, settings), BatchStatus::Finished);
    EXPECT_TRUE(ui.questions.empty());

    // 1 MB free with nothing required: no question.
    ui.questions.clear();
    batch.nRequiredSpaceMB = 0;
    platform::SetFakeFreeSpace(uint64_t{1024 * 1024});
    EXPECT_EQ(batch.isEnoughFreeSpace(dir.path()), 1);
    EXPECT_TRUE(ui.questions.empty());

    // The figure in the question is the required amount.
    batch.nRequiredSpaceMB = 50;
    platform::SetFakeFreeSpace(uint64_t{50} << 20);
    ui.answer = false;
    EXPECT_EQ(batch.isEnoughFreeSpace(dir.path()), 0);
    EXPECT_EQ(ui.questions.back(),
              "The output folder does not have enough free space 50Mb,\nDo you want to continue?");

    // Free space that cannot be read: -1, and the batch goes on.
    platform::SetFakeFreeSpace(std::nullopt);
    EXPECT_EQ(batch.isEnoughFreeSpace(dir.path()), -1);
    g_calls.clear();
    EXPECT_EQ(batch.Run(items, settings), BatchStatus::Finished);
    EXPECT_EQ(ConversionRuns(), 2);
}

TEST_F(BatchTest, PowerOffWhenChosen) {
    AddSources(1);
    settings.bShutdownComputer = true;
    EXPECT_EQ(batch.Run(items, settings), BatchStatus::Finished);
    EXPECT_EQ(platform::FakePowerOffCount(), 1);
    EXPECT_EQ(ui.finished, 1);  // the completion follows all the same
}

TEST_F(BatchTest, CancelEndsOnlyTheCurrentFile) {
    AddSources(3);
    // Cancel pressed while the second file converts: the handler runs inside
    // the engine, which then finishes the file early and returns 1.
    g_behaviour = [&](size_t n, const EngineCall& call, bool*) {
        if (n == 2 && !call.thumbnail()) {
            batch.StopConvert();
            EXPECT_EQ(engine::process().stop_flag, 1);
            return 1;
        }
        return 2;
    };
    EXPECT_EQ(batch.Run(items, settings), BatchStatus::Finished);
    ASSERT_EQ(ui.ended.size(), 3u);
    EXPECT_EQ(ui.ended[0].outcome, BatchJobResult::Outcome::Converted);
    EXPECT_EQ(ui.ended[1].outcome, BatchJobResult::Outcome::Stopped);
    EXPECT_EQ(ui.ended[1].nEngineResult, 1);
    EXPECT_TRUE(ui.ended[1].bThumbnailMade);  // the thumbnail step still runs
    // The shortened file carries its own record of the stop (where its file
    // system keeps extended attributes); the whole ones none.
    ASSERT_TRUE(std::filesystem::exists(ui.ended[1].strOutputFile));
    const std::string probe = ui.ended[0].strOutputFile + ".attribute";
    std::ofstream(probe) << "x";
    const bool attributesKept = RecordStoppedAt(probe, 1.0);
    std::remove(probe.c_str());
    if (attributesKept) {
        EXPECT_TRUE(ReadStoppedAt(ui.ended[1].strOutputFile).has_value());
        EXPECT_FALSE(ReadStoppedAt(ui.ended[0].strOutputFile).has_value());
    }
    EXPECT_EQ(ui.ended[2].outcome, BatchJobResult::Outcome::Converted);
    EXPECT_EQ(ConversionRuns(), 3);
    EXPECT_EQ(settings.nVideoFileNumber, 20008);
    EXPECT_EQ(ui.finished, 1);
}

TEST_F(BatchTest, AbortEndsTheRunAfterTheCurrentFile) {
    AddSources(3);
    g_behaviour = [&](size_t n, const EngineCall& call, bool*) {
        if (n == 0) {
            batch.AbortRun();
            return 1;
        }
        return 2;
    };
    EXPECT_EQ(batch.Run(items, settings), BatchStatus::Aborted);
    ASSERT_EQ(batch.Results().size(), 3u);
    EXPECT_EQ(batch.Results()[0].outcome, BatchJobResult::Outcome::Stopped);
    EXPECT_EQ(batch.Results()[1].outcome, BatchJobResult::Outcome::NotRun);
    EXPECT_EQ(batch.Results()[2].outcome, BatchJobResult::Outcome::NotRun);
    EXPECT_EQ(ConversionRuns(), 1);
    EXPECT_EQ(settings.nVideoFileNumber, 20008);
    EXPECT_EQ(ui.savedNumbers.size(), 1u);

    // The next batch runs normally again.
    g_behaviour = nullptr;
    g_calls.clear();
    EXPECT_EQ(batch.Run(items, settings), BatchStatus::Finished);
    EXPECT_EQ(ConversionRuns(), 3);
}

TEST_F(BatchTest, EngineFailureIsReportedWithItsFirstError) {
    AddSources(2);
    g_behaviour = [&](size_t n, const EngineCall& call, bool* write) {
        if (n == 0) {  // job 0's conversion fails; a job without a video file gets no thumbnail run
            engine::process().first_error = "src0.avi: could not find codec parameters";
            *write = false;
            return 0;
        }
        return 2;
    };
    EXPECT_EQ(batch.Run(items, settings), BatchStatus::Finished);
    ASSERT_EQ(ui.ended.size(), 2u);
    EXPECT_EQ(ui.ended[0].outcome, BatchJobResult::Outcome::Failed);
    EXPECT_FALSE(ui.ended[0].bOutputWritten);
    EXPECT_EQ(ui.ended[0].strError, "src0.avi: could not find codec parameters");
    EXPECT_FALSE(ui.ended[0].bThumbnailExists);
    EXPECT_EQ(ui.ended[1].outcome, BatchJobResult::Outcome::Converted);
    EXPECT_EQ(ui.ended[1].strError, "");
    EXPECT_EQ(g_calls.size(), 3u);  // job 0: conversion only; job 1: conversion and thumbnail
    EXPECT_EQ(JobOutcomeText(ui.ended[0]), "failed: src0.avi: could not find codec parameters");
    EXPECT_EQ(JobOutcomeText(ui.ended[1]), "converted");
}

// A run that writes a file without a single picture in it (every packet of
// the source failed to decode) is a failure, not a conversion.
TEST_F(BatchTest, OutputWithoutPicturesIsAFailure) {
    AddSources(1);
    g_reportFrames = 0;
    EXPECT_EQ(batch.Run(items, settings), BatchStatus::Finished);
    ASSERT_EQ(ui.ended.size(), 1u);
    EXPECT_EQ(ui.ended[0].outcome, BatchJobResult::Outcome::Failed);
    EXPECT_TRUE(ui.ended[0].bOutputWritten);
    EXPECT_FALSE(ui.ended[0].bOutputChecked);
    EXPECT_EQ(ui.ended[0].strError, "no picture of the source could be decoded");
    // The broken file never had the final name, and is gone.
    EXPECT_EQ(GetPathKind(Out("M4V20005.MP4")), 0);
    EXPECT_EQ(GetPathKind(PartialOutputPath(Out("M4V20005.MP4"))), 0);
}

TEST_F(BatchTest, StaleOutputDoesNotCountAsWritten) {
    AddSources(1);
    CreateFolderPath(dir.path() + "/new/sub/");
    std::ofstream(Out("M4V20005.MP4")) << "left over from an earlier batch";
    g_behaviour = [](size_t, const EngineCall&, bool* write) {
        *write = false;
        return 0;
    };
    batch.Run(items, settings);
    ASSERT_EQ(ui.ended.size(), 1u);
    EXPECT_EQ(ui.ended[0].outcome, BatchJobResult::Outcome::Failed);
    EXPECT_EQ(ui.ended[0].strError, "no output file was written");
}

TEST_F(BatchTest, ConvertedFileAddedAgainKeepsItsNumber) {
    // A converted file added again: it would have been its own output name
    // M4V20005.MP4; that number is taken, so the job writes M4V20006.
    CreateFolderPath(dir.path() + "/new/sub/");
    std::string converted = Out("M4V20005.MP4");
    std::ofstream(converted) << "precious";
    auto item = std::make_unique<VideoItemData>();
    item->filepath = converted;
    item->dSourceLength = item->dEndTime = 20;
    items.push_back(std::move(item));
    AddSources(1);

    EXPECT_EQ(batch.Run(items, settings), BatchStatus::Finished);
    ASSERT_EQ(ui.ended.size(), 2u);
    EXPECT_EQ(ui.ended[0].outcome, BatchJobResult::Outcome::Converted);
    EXPECT_EQ(ui.ended[0].strOutputFile, Out("M4V20006.MP4"));
    EXPECT_EQ(ui.ended[1].strOutputFile, Out("M4V20007.MP4"));
    std::ifstream in(converted);
    std::string content((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(content, "precious");
    EXPECT_EQ(settings.nVideoFileNumber, 20008);
}

TEST_F(BatchTest, ProgressRoutineReportsAgainstTheJobsFrames) {
    AddSources(1);
    items[0]->dStartTime = 0;
    items[0]->dEndTime = 8;  // 8 s at 25 fps = 200 frames; the fake writes 100
    settings.dOutputFramerate = 25;
    batch.Run(items, settings);
    ASSERT_GE(ui.progressTexts.size(), 1u);
    EXPECT_NE(ui.progressTexts[0].find("Finished 50.00%;"), std::string::npos) << ui.progressTexts[0];
    EXPECT_EQ(ui.percents[0], 50);
}

TEST_F(BatchTest, NestedStartIsIgnored) {
    AddSources(1);
    BatchStatus nested = BatchStatus::NoJobs;
    g_behaviour = [&](size_t n, const EngineCall&, bool*) {
        if (n == 0) nested = batch.Run(items, settings);
        return 2;
    };
    batch.Run(items, settings);
    EXPECT_EQ(nested, BatchStatus::Busy);
    EXPECT_EQ(ConversionRuns(), 1);
}

// A settings file that cannot be written: the user is asked with the path
// and the system's reason before anything converts. No: nothing runs and
// the number stays; Yes: the batch runs with its numbers.
TEST_F(BatchTest, UnwritableSettingsFileIsAskedAboutFirst) {
    AddSources(2);
    const std::string blocker = dir.file("not-a-folder");
    std::ofstream(blocker) << "a file where the settings folder should be";
    batch.strSettingsFile = blocker + "/Settings.ini";

    ui.answer = false;
    EXPECT_EQ(batch.Run(items, settings), BatchStatus::NumberNotSaved);
    EXPECT_EQ(ui.questions, std::vector<std::string>{NumberNotSavedQuestion(batch.strSettingsFile, "Not a directory")});
    EXPECT_NE(ui.questions[0].find(blocker + "/Settings.ini (Not a directory)"), std::string::npos);
    EXPECT_TRUE(g_calls.empty());
    EXPECT_TRUE(ui.savedNumbers.empty());
    EXPECT_EQ(settings.nVideoFileNumber, 20005);

    ui.questions.clear();
    ui.answer = true;
    EXPECT_EQ(batch.Run(items, settings), BatchStatus::Finished);
    EXPECT_EQ(ui.questions.size(), 1u);
    EXPECT_EQ(ConversionRuns(), 2);
    EXPECT_EQ(settings.nVideoFileNumber, 20007);
}

// The numbers are taken from the settings file, which another batch may have
// advanced since these settings were loaded; they are saved before the first
// job runs.
TEST_F(BatchTest, NumbersComeFromTheFileAndAreSavedBeforeTheFirstJob) {
    AddSources(2);
    {
        ConversionSettings other;
        other.nVideoFileNumber = 20100;
        ASSERT_TRUE(SaveSettings(other, batch.strSettingsFile));
    }
    int savedAtFirstJob = 0;
    ui.onBegin = [&](int index) {
        if (index != 0) return;
        ConversionSettings stored;
        LoadSettings(stored, batch.strSettingsFile);
        savedAtFirstJob = stored.nVideoFileNumber;
    };
    EXPECT_EQ(batch.Run(items, settings), BatchStatus::Finished);
    EXPECT_EQ(savedAtFirstJob, 20102);
    ASSERT_EQ(ui.ended.size(), 2u);
    EXPECT_EQ(ui.ended[0].strOutputFile, Out("M4V20100.MP4"));
    EXPECT_EQ(ui.ended[1].strThmFile, Out("M4V20101.THM"));
    EXPECT_EQ(settings.nVideoFileNumber, 20102);

    // A start the user chose (the command's --number) is used as given, and
    // the number after the batch is stored as it is.
    batch.bFixedNumber = true;
    settings.nVideoFileNumber = 300;
    EXPECT_EQ(batch.Run(items, settings), BatchStatus::Finished);
    EXPECT_EQ(ui.ended.back().strOutputFile, Out("M4V00301.MP4"));
    ConversionSettings stored;
    LoadSettings(stored, batch.strSettingsFile);
    EXPECT_EQ(stored.nVideoFileNumber, 302);
}

// A number is free only when neither its MP4 nor its THM is in the output
// folder, in any letter case, a link included; the file there is left as
// it was, and a link's target too.
TEST_F(BatchTest, TakenNumbersAreSkipped) {
    const struct {
        const char* what;
        std::vector<const char*> files;  // in the output folder before the batch
        const char* link;                // a link under this name, to an outside file ("" none)
        const char* first;               // the name the job gets
    } cases[] = {
        {"MP4 only", {"M4V20005.MP4"}, "", "M4V20006.MP4"},
        {"THM only (another video's picture)", {"M4V20005.THM"}, "", "M4V20006.MP4"},
        {"both", {"M4V20005.MP4", "M4V20005.THM"}, "", "M4V20006.MP4"},
        {"lower case", {"m4v20005.mp4"}, "", "M4V20006.MP4"},
        {"two in a row", {"M4V20005.MP4", "M4V20006.THM"}, "", "M4V20007.MP4"},
        {"a link under the MP4 name", {}, "M4V20005.MP4", "M4V20006.MP4"},
        {"a link under the THM name", {}, "M4V20005.THM", "M4V20006.MP4"},
    };
    const std::string outside = dir.file("outside-target");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        mkmedia::remove_tree(dir.path() + "/new");
        CreateFolderPath(dir.path() + "/new/sub/");
        std::remove(batch.strSettingsFile.c_str());
        std::ofstream(outside) << "target";
        for (const char* f : c.files) std::ofstream(Out(f)) << "older " << f;
        if (c.link[0]) {
            ASSERT_EQ(::symlink(outside.c_str(), Out(c.link).c_str()), 0);
        }
        items.clear();
        ui.ended.clear();
        AddSources(1);
        settings.nVideoFileNumber = 20005;
        EXPECT_EQ(batch.Run(items, settings), BatchStatus::Finished);
        ASSERT_EQ(ui.ended.size(), 1u);
        EXPECT_EQ(ui.ended[0].outcome, BatchJobResult::Outcome::Converted);
        EXPECT_EQ(ui.ended[0].strOutputFile, Out(c.first));
        for (const char* f : c.files) {
            std::ifstream in(Out(f));
            std::string content((std::istreambuf_iterator<char>(in)), {});
            EXPECT_EQ(content, std::string("older ") + f);
        }
        std::ifstream in(outside);
        std::string content((std::istreambuf_iterator<char>(in)), {});
        EXPECT_EQ(content, "target");
        if (c.link[0]) {
            struct stat st;
            ASSERT_EQ(::lstat(Out(c.link).c_str(), &st), 0);
            EXPECT_TRUE(S_ISLNK(st.st_mode));
        }
    }
}

// A one-run number below the saved one, then a plain run; a settings file
// that is damaged or gone: whatever the number says, the outputs already in
// the folder stay and the new files get free numbers.
TEST_F(BatchTest, NumberGoesBackButNothingIsReplaced) {
    const struct {
        const char* what;
        const char* settingsText;  // nullptr: no settings file
        bool fixed;
        int number;
        const char* first;
        int next;
    } cases[] = {
        {"one-run number below the saved one", "[Video File Number]\nVideo File Number=20010\n", true, 20005,
         "M4V20007.MP4", 20008},
        {"settings file gone", nullptr, false, 20005, "M4V20007.MP4", 20008},
        // An unreadable number goes on from 20005, never from 0.
        {"settings file damaged", "\x01\x02garbage\n[Video File Number]\nVideo File Number=abc\n", false, 20005,
         "M4V20007.MP4", 20008},
        {"settings file empty", "", false, 20005, "M4V20007.MP4", 20008},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        mkmedia::remove_tree(dir.path() + "/new");
        CreateFolderPath(dir.path() + "/new/sub/");
        for (const char* f : {"M4V20005.MP4", "M4V20005.THM", "M4V20006.MP4", "M4V20006.THM"})
            std::ofstream(Out(f)) << "finished";
        std::remove(batch.strSettingsFile.c_str());
        if (c.settingsText) std::ofstream(batch.strSettingsFile) << c.settingsText;
        ConversionSettings loaded;
        LoadSettings(loaded, batch.strSettingsFile);
        loaded.strOutputFolder = settings.strOutputFolder;
        loaded.nVideoFileNumber = c.fixed ? c.number : loaded.nVideoFileNumber;
        batch.bFixedNumber = c.fixed;
        items.clear();
        ui.ended.clear();
        AddSources(1);
        EXPECT_EQ(batch.Run(items, loaded), BatchStatus::Finished);
        ASSERT_EQ(ui.ended.size(), 1u);
        EXPECT_EQ(ui.ended[0].strOutputFile, Out(c.first));
        EXPECT_EQ(loaded.nVideoFileNumber, c.next);
        for (const char* f : {"M4V20005.MP4", "M4V20005.THM", "M4V20006.MP4", "M4V20006.THM"}) {
            std::ifstream in(Out(f));
            std::string content((std::istreambuf_iterator<char>(in)), {});
            EXPECT_EQ(content, "finished") << f;
        }
        // A plain run afterwards goes on after the saved number.
        batch.bFixedNumber = false;
        ui.ended.clear();
        EXPECT_EQ(batch.Run(items, loaded), BatchStatus::Finished);
        ASSERT_EQ(ui.ended.size(), 1u);
        EXPECT_EQ(ui.ended[0].strOutputFile, Out(OutputVideoName(c.next).c_str()));
    }
    batch.bFixedNumber = false;
}

// Only the names a PSP lists: numbers outside 0-99999 are refused before
// anything converts, with a message; so is a batch that would pass 99999.
TEST_F(BatchTest, NumbersStayWithinFiveDigits) {
    const struct {
        const char* what;
        int number;
        int jobs;
        const char* taken;  // "" none
        bool refused;
        const char* last;   // last job's name when not refused
    } cases[] = {
        {"99999 with three files", 99999, 3, "", true, ""},
        {"-5", -5, 1, "", true, ""},
        {"100000", 100000, 1, "", true, ""},
        {"99998 with two files fits", 99998, 2, "", false, "M4V99999.MP4"},
        {"99998 with two files, 99999 taken", 99998, 2, "M4V99999.THM", true, ""},
        {"0 is a number too", 0, 1, "", false, "M4V00000.MP4"},
    };
    batch.bFixedNumber = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        mkmedia::remove_tree(dir.path() + "/new");
        CreateFolderPath(dir.path() + "/new/sub/");
        if (c.taken[0]) std::ofstream(Out(c.taken)) << "x";
        std::ofstream(batch.strSettingsFile) << "[Video File Number]\nVideo File Number=777\n";
        items.clear();
        ui.ended.clear();
        ui.messages.clear();
        g_calls.clear();
        AddSources(c.jobs);
        settings.nVideoFileNumber = c.number;
        const BatchStatus status = batch.Run(items, settings);
        if (c.refused) {
            EXPECT_EQ(status, BatchStatus::NumberOutOfRange);
            EXPECT_TRUE(g_calls.empty());
            ASSERT_EQ(ui.messages.size(), 1u);
            EXPECT_NE(ui.messages[0].find("M4V00000 to M4V99999"), std::string::npos) << ui.messages[0];
            EXPECT_EQ(settings.nVideoFileNumber, c.number);
            ConversionSettings stored;
            LoadSettings(stored, batch.strSettingsFile);
            EXPECT_EQ(stored.nVideoFileNumber, 777);  // nothing taken
        } else {
            EXPECT_EQ(status, BatchStatus::Finished);
            ASSERT_EQ(ui.ended.size(), static_cast<size_t>(c.jobs));
            EXPECT_EQ(ui.ended.back().strOutputFile, Out(c.last));
        }
    }
    // The saved number that reached 100000 is refused on the next plain run.
    batch.bFixedNumber = false;
    settings.nVideoFileNumber = 20005;
    ui.messages.clear();
    std::ofstream(batch.strSettingsFile) << "[Video File Number]\nVideo File Number=100000\n";
    EXPECT_EQ(batch.Run(items, settings), BatchStatus::NumberOutOfRange);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_NE(ui.messages[0].find("100000 is outside 0-99999"), std::string::npos) << ui.messages[0];
}

// A thumbnail that cannot be made leaves the video converted, with a
// warning that says why; the video keeps its name.
TEST_F(BatchTest, ThumbnailThatDoesNotFitIsAWarning) {
    const struct {
        const char* what;
        std::function<void(const EngineCall&)> thumbnailRun;  // writes what it likes
        const char* text;
    } cases[] = {
        {"the disk is full",
         [](const EngineCall& call) {
             engine::process().first_error = call.args.back() + ": No space left on device";
         },
         "converted, no thumbnail: No space left on device"},
        {"a picture of the wrong size",
         [](const EngineCall& call) {
             std::string jpeg = kTinyJpeg;
             jpeg[8] = 0x3C;  // 60 rows
             std::ofstream(call.args.back(), std::ios::binary) << jpeg;
         },
         "converted, no thumbnail: the thumbnail is 160 x 60, not 160 x 120"},
        {"nothing written, nothing said", [](const EngineCall&) {},
         "converted, no thumbnail: the thumbnail is missing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        items.clear();
        ui.ended.clear();
        AddSources(1);
        g_behaviour = [&](size_t, const EngineCall& call, bool* write) {
            if (call.thumbnail()) {
                *write = false;
                c.thumbnailRun(call);
            }
            return 2;
        };
        EXPECT_EQ(batch.Run(items, settings), BatchStatus::Finished);
        ASSERT_EQ(ui.ended.size(), 1u);
        const BatchJobResult& r = ui.ended[0];
        EXPECT_EQ(r.outcome, BatchJobResult::Outcome::Converted);
        EXPECT_TRUE(HasPlayableOutput(r));
        EXPECT_EQ(JobOutcomeText(r), c.text);
        EXPECT_EQ(GetPathKind(r.strOutputFile), 1);
        EXPECT_EQ(GetPathKind(r.strThmFile), 0);
        EXPECT_EQ(GetPathKind(PartialOutputPath(r.strThmFile)), 0);
    }
}

// Reasons a user understands, naming nothing of the program's insides.
TEST_F(BatchTest, ReasonsNameTheSourceNotTheInsides) {
    AddSources(3);
    ui.onBegin = [&](int index) {
        if (index == 0) std::remove(items[0]->filepath.c_str());
    };
    g_behaviour = [&](size_t, const EngineCall& call, bool* write) {
        if (call.args[3] == items[1]->filepath && !call.thumbnail()) {
            engine::process().first_error = "[mpeg4 @ 0x55b19f8bbc80] header damaged";
            *write = false;
            return 2;
        }
        if (call.args[3] == items[2]->filepath && !call.thumbnail()) {
            engine::process().first_error = call.args.back() + ": No space left on device";
            *write = false;
            return 2;
        }
        return 2;
    };
    EXPECT_EQ(batch.Run(items, settings), BatchStatus::Finished);
    ASSERT_EQ(ui.ended.size(), 3u);
    EXPECT_EQ(JobOutcomeText(ui.ended[0]), "failed: the source was deleted before its turn");
    EXPECT_EQ(JobOutcomeText(ui.ended[1]), "failed: header damaged");
    EXPECT_EQ(JobOutcomeText(ui.ended[2]), "failed: No space left on device");
    EXPECT_EQ(ConversionRuns(), 2);  // the deleted source never reached the engine
}

// The bar runs from 0 to 100 % once per job: the thumbnail run does not
// take it back, and the job ends at 100 %.
TEST_F(BatchTest, ProgressRunsOncePerJobThumbnailIncluded) {
    AddSources(2);
    settings.dOutputFramerate = 25;
    for (auto& item : items) item->dEndTime = 4;  // 100 frames: the fake's report
    batch.Run(items, settings);
    ASSERT_EQ(ui.ended.size(), 2u);
    // Reports: the conversion's (held below 100) and the job's end.
    ASSERT_EQ(ui.percents.size(), 4u);
    EXPECT_EQ(ui.percents, (std::vector<int>{99, 100, 99, 100}));
    for (const std::string& text : ui.progressTexts)
        EXPECT_NE(text.find("Finished 100.00%;"), std::string::npos) << text;  // never the thumbnail's one picture
}

// The outcome of a job whose source held less than its header promised,
// and the fields that make it.
TEST(BatchOutcome, ShortSourceAndMissingThumbnail) {
    BatchJobResult r;
    r.outcome = BatchJobResult::Outcome::Converted;
    r.dSourceEnds = 6.02;
    r.dHeaderEnds = 12.0;
    EXPECT_EQ(JobOutcomeText(r), "converted (the source ends at 00:00:06; its header says 00:00:12)");
    r.strThumbnailProblem = "No space left on device";
    EXPECT_EQ(JobOutcomeText(r),
              "converted (the source ends at 00:00:06; its header says 00:00:12), no thumbnail: No space left on "
              "device");
    r.outcome = BatchJobResult::Outcome::Stopped;
    r.dStoppedAt = 3;
    r.strThumbnailProblem.clear();
    EXPECT_EQ(JobOutcomeText(r), "stopped at 00:00:03");
    EXPECT_TRUE(HasPlayableOutput(r));
    r.outcome = BatchJobResult::Outcome::Failed;
    EXPECT_FALSE(HasPlayableOutput(r));
}

// The job's outcome line for each kind of ending.
TEST(BatchOutcome, Text) {
    auto result = [](BatchJobResult::Outcome o, const char* error, int damaged, double stoppedAt) {
        BatchJobResult r;
        r.outcome = o;
        r.strError = error;
        r.nDamagedPictures = damaged;
        r.dStoppedAt = stoppedAt;
        return r;
    };
    using O = BatchJobResult::Outcome;
    const struct {
        BatchJobResult r;
        const char* text;
    } cases[] = {
        {result(O::Converted, "", 0, 0), "converted"},
        {result(O::Converted, "Error while decoding stream #0.0", 3, 0), "converted, 3 damaged pictures skipped"},
        {result(O::Converted, "Error while decoding stream #0.0", 1, 0), "converted, 1 damaged picture skipped"},
        {result(O::Stopped, "", 0, 12.4), "stopped at 00:00:12"},
        {result(O::Failed, "No space left on device", 0, 0), "failed: No space left on device"},
        {result(O::Failed, "", 0, 0), "failed"},
        {result(O::NotRun, "the run was interrupted before this file", 0, 0),
         "not converted: the run was interrupted before this file"},
    };
    for (const auto& c : cases) EXPECT_EQ(JobOutcomeText(c.r), c.text);
}

TEST(BatchProgress, Text) {
    struct Case {
        int64_t elapsedMs, frames, total;
        const char* text;
        int percent;
    } cases[] = {
        {62345, 2493, 10000, "Total time:00:04:10; Elapsed Time:00:01:02; Finished 24.93%;", 24},
        {5000, 0, 1000, "Total time:--:--:--; Elapsed Time:00:00:05; Finished 0.00%;", 0},
        {5000, 10, 0, "Total time:--:--:--; Elapsed Time:00:00:05; Finished 0.00%;", 0},
        {3725000, 1000, 1000, "Total time:01:02:05; Elapsed Time:01:02:05; Finished 100.00%;", 100},
        // More frames than the job's count: the progress stops at its end.
        {1000, 1001, 1000, "Total time:00:00:01; Elapsed Time:00:00:01; Finished 100.00%;", 100},
        {999, 1, 2, "Total time:00:00:01; Elapsed Time:00:00:00; Finished 50.00%;", 50},
    };
    for (const Case& c : cases) {
        int percent = -1;
        EXPECT_EQ(CBatchConversion::ProgressText(c.elapsedMs, c.frames, c.total, &percent), c.text);
        EXPECT_EQ(percent, c.percent) << c.text;
    }
}

TEST(BatchProgress, ThumbnailTimeAndJobFrames) {
    EXPECT_EQ(CBatchConversion::ThumbnailTime(5), 1);
    EXPECT_EQ(CBatchConversion::ThumbnailTime(0), 1);
    EXPECT_EQ(CBatchConversion::ThumbnailTime(125.7), 12);
    EXPECT_EQ(CBatchConversion::ThumbnailTime(300), 30);
    // Short sources: a picture a second in may not exist; the first one does.
    EXPECT_EQ(CBatchConversion::ThumbnailTime(1.001), 0);
    EXPECT_EQ(CBatchConversion::ThumbnailTime(1.9), 0);
    EXPECT_EQ(CBatchConversion::ThumbnailTime(2.0), 1);
    SourceInformation job;
    job.dStartTime = 10.5;
    job.dEndTime = 70;
    EXPECT_EQ(CBatchConversion::JobTotalFrames(job, 29.97), 1783);
    job.dEndTime = 0;  // no end time: up to the end of the source
    job.dStartTime = 0;
    job.dSourceLength = 10;
    EXPECT_EQ(CBatchConversion::JobTotalFrames(job, 14.985), 149);
}

}  // namespace

namespace {

// A process id that no longer runs: a child that has ended and been reaped.
long DeadProcessId() {
    const pid_t pid = fork();
    if (pid == 0) _exit(0);
    int status = 0;
    waitpid(pid, &status, 0);
    return static_cast<long>(pid);
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

}  // namespace

// Whatever stands at a name the job writes (a link to a file elsewhere, a
// folder, a pipe), the batch never writes through it nor removes it, and
// the reason names the file the user knows, never the hidden one.
TEST_F(BatchTest, NothingIsWrittenThroughWhatStandsAtAName) {
    const std::string victim = dir.file("victim.txt");
    enum Kind { Link, Folder, Fifo };
    const struct {
        const char* what;
        const char* name;  // the final name the obstacle is about
        bool hidden;       // at the hidden name of the running process
        Kind kind;
    } cases[] = {
        {"link at the hidden MP4", "M4V20005.MP4", true, Link},
        {"folder at the hidden MP4", "M4V20005.MP4", true, Folder},
        {"pipe at the hidden MP4", "M4V20005.MP4", true, Fifo},
        {"link at the hidden THM", "M4V20005.THM", true, Link},
        {"folder at the hidden THM", "M4V20005.THM", true, Folder},
        {"pipe at the hidden THM", "M4V20005.THM", true, Fifo},
        {"link at the final MP4", "M4V20005.MP4", false, Link},
        {"folder at the final MP4", "M4V20005.MP4", false, Folder},
        {"pipe at the final MP4", "M4V20005.MP4", false, Fifo},
        {"link at the final THM", "M4V20005.THM", false, Link},
        {"folder at the final THM", "M4V20005.THM", false, Folder},
        {"pipe at the final THM", "M4V20005.THM", false, Fifo},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(dir.path() + "/new");
        std::ofstream(victim) << "keep me";
        items.clear();
        ui.ended.clear();
        AddSources(1);
        settings.nVideoFileNumber = 20005;
        std::filesystem::remove(batch.strSettingsFile);
        const std::string finalPath = Out(c.name);
        const std::string at = c.hidden ? PartialOutputPath(finalPath) : finalPath;
        // Put there once the number is taken, as another user of a shared
        // folder could.
        ui.onBegin = [&](int) {
            if (c.kind == Link) {
                ASSERT_EQ(symlink(victim.c_str(), at.c_str()), 0);
            }
            if (c.kind == Folder) {
                ASSERT_EQ(mkdir(at.c_str(), 0755), 0);
            }
            if (c.kind == Fifo) {
                ASSERT_EQ(mkfifo(at.c_str(), 0644), 0);
            }
        };
        EXPECT_EQ(batch.Run(items, settings), BatchStatus::Finished);
        ASSERT_EQ(ui.ended.size(), 1u);
        const BatchJobResult& r = ui.ended[0];
        EXPECT_EQ(r.outcome, BatchJobResult::Outcome::Failed);
        EXPECT_NE(r.strError.find(finalPath), std::string::npos) << r.strError;
        EXPECT_EQ(r.strError.find(".tavelo-"), std::string::npos) << r.strError;
        EXPECT_EQ(ReadAll(victim), "keep me");
        struct stat st;
        ASSERT_EQ(lstat(at.c_str(), &st), 0);  // left as it was
        EXPECT_EQ(c.kind == Link ? S_ISLNK(st.st_mode) : c.kind == Folder ? S_ISDIR(st.st_mode) : S_ISFIFO(st.st_mode),
                  true);
        // Nothing of the job is left under a name.
        for (const auto& e : std::filesystem::directory_iterator(Out("")))
            EXPECT_EQ(e.path().string(), at);
        EXPECT_EQ(ConversionRuns(), 0);  // refused before the engine ran
        ui.onBegin = nullptr;
        g_calls.clear();
    }
}

// The next start puts right what a killed run left: a video that waited
// for its name gets it (its thumbnail first), hidden files of dead
// processes go, a running process's stay, and a video of the folder
// without its thumbnail gets one made from itself.
TEST(OutputRecovery, FinishesRemovesAndMakesThumbnails) {
    mkmedia::TempDir dir("recover");
    ASSERT_TRUE(dir.ok());
    const std::string folder = dir.path() + "/";
    const long dead = DeadProcessId();
    const long running = static_cast<long>(getppid());
    auto put = [&](const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; };

    // 1: the run ended between the flush and the thumbnail's name.
    put(FinishedOutputPath(folder + "M4V00001.MP4", dead), "video1");
    put(PartialOutputPath(folder + "M4V00001.THM", dead), kTinyJpeg);
    // 2: the run ended between the thumbnail's name and the video's.
    put(FinishedOutputPath(folder + "MAQ00002.MP4", dead), "video2");
    put(folder + "MAQ00002.THM", kTinyJpeg);
    // 3: unfinished files of a dead run, one of a running process.
    put(PartialOutputPath(folder + "M4V00003.MP4", dead), "half");
    put(PartialOutputPath(folder + "M4V00003.THM", dead), kTinyJpeg);
    put(PartialOutputPath(folder + "M4V00004.MP4", running), "busy");
    // 4: a video without its thumbnail; a link under a video's name.
    put(folder + "M4V00005.MP4", "video5");
    ASSERT_EQ(symlink((folder + "M4V00005.MP4").c_str(), (folder + "M4V00006.MP4").c_str()), 0);
    // 5: a finished video whose name was taken meanwhile.
    put(folder + "M4V00007.MP4", "other");
    put(folder + "M4V00007.THM", kTinyJpeg);
    put(FinishedOutputPath(folder + "M4V00007.MP4", dead), "video7");

    std::vector<std::string> made;
    const OutputRecovery recovery = RecoverOutputFolder(folder, [&](const std::string& video, const std::string& target) {
        made.push_back(video);
        put(target, kTinyJpeg);
        return true;
    });

    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.insert(e.path().filename().string());
    const std::set<std::string> expected = {
        "M4V00001.MP4", "M4V00001.THM", "MAQ00002.MP4", "MAQ00002.THM",
        PartialOutputPath("M4V00004.MP4", running),  // its process still runs
        "M4V00005.MP4", "M4V00005.THM", "M4V00006.MP4", "M4V00007.MP4", "M4V00007.THM"};
    EXPECT_EQ(names, expected);
    EXPECT_EQ(ReadAll(folder + "M4V00001.MP4"), "video1");
    EXPECT_EQ(ReadAll(folder + "MAQ00002.MP4"), "video2");
    EXPECT_EQ(ReadAll(folder + "M4V00007.MP4"), "other");
    EXPECT_EQ(made, std::vector<std::string>{folder + "M4V00005.MP4"});  // the link is not a video of ours
    EXPECT_EQ(recovery.nRemoved, 3);
    const std::vector<std::string> lines = {
        "finished " + folder + "M4V00001.MP4 (the run that made it ended before it got its name)",
        "finished " + folder + "MAQ00002.MP4 (the run that made it ended before it got its name)",
        "made the missing thumbnail " + folder + "M4V00005.THM from " + folder + "M4V00005.MP4"};
    std::vector<std::string> got = recovery.lines;
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, lines);
}

// The bar of one job never goes back: when the engine makes a damaged run
// again on one thread, its reports start over, and the bar waits, saying
// so, until the new run passes where the first one was.
TEST(JobProgress, NeverGoesBack) {
    const struct {
        int percent;
        bool remaking;
        int shown;
        bool checking;  // the text says "checking damaged pictures again"
    } steps[] = {
        {10, false, 10, false}, {38, false, 38, false}, {50, false, 50, false},
        {0, true, 50, true},    {17, true, 50, true},   {50, true, 50, true},
        {63, true, 63, false},  {99, true, 99, false},
    };
    JobProgress progress;
    for (const auto& s : steps) {
        SCOPED_TRACE(s.percent);
        std::string text = "Total time:00:01:00; Elapsed Time:00:00:07; Finished 1.00%;";
        EXPECT_EQ(progress.Next(s.percent, s.remaking, &text), s.shown);
        if (s.checking)
            EXPECT_EQ(text, "checking damaged pictures again; Elapsed Time:00:00:07;");
        else
            EXPECT_EQ(text.rfind("Total time:", 0), 0u);
    }
}
