#include "convert/batch.h"

#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "app/log.h"
#include "app/settings.h"
#include "convert/output_check.h"
#include "media/item_text.h"
#include "platform/clock.h"
#include "platform/free_space.h"
#include "platform/shutdown.h"

namespace {

constexpr int kThumbWidth = 160;
constexpr int kThumbHeight = 120;

// What a file looked like before a run, to tell afterwards whether the run
// wrote it (an output left over from an earlier batch may already be there).
struct FileStamp {
    bool exists = false;
    off_t size = 0;
    struct timespec mtime = {};
};

FileStamp StampOf(const std::string& path) {
    FileStamp stamp;
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        stamp.exists = true;
        stamp.size = st.st_size;
        stamp.mtime = st.st_mtim;
    }
    return stamp;
}

bool WrittenSince(const FileStamp& before, const FileStamp& after) {
    if (!after.exists || after.size <= 0) return false;
    if (!before.exists) return true;
    return before.size != after.size || before.mtime.tv_sec != after.mtime.tv_sec ||
           before.mtime.tv_nsec != after.mtime.tv_nsec;
}

// Logs the kind of file system that holds the folder, for the names the PSP
// cares about; other kinds log nothing.
void LogFileSystem(const std::string& folder) {
    struct statfs fs;
    if (::statfs(folder.c_str(), &fs) != 0) return;
    switch (static_cast<unsigned long>(fs.f_type)) {
        case 0x4d44UL:  // msdos / vfat
            LogMessage(kLogWarn, "File System is FAT32");
            break;
        case 0x5346544eUL:  // ntfs, ntfs3
            LogMessage(kLogWarn, "File System is NTFS");
            break;
        default:
            break;
    }
}

// Why no file can be made in folder ("Permission denied", "Read-only file
// system"), or "" when one can: a scratch file is made and removed.
std::string FolderWriteProblem(const std::string& folder) {
    std::string probe = folder + ".tavelo-XXXXXX";
    const int fd = ::mkstemp(probe.data());
    if (fd < 0) return std::strerror(errno);
    ::close(fd);
    ::unlink(probe.c_str());
    return {};
}

// Appends printf-formatted text to buf (capacity cap), limited to the room left.
void AppendLimited(char* buf, size_t cap, const char* format, const char* text) {
    size_t used = std::strlen(buf);
    if (used + 1 >= cap) return;
    std::snprintf(buf + used, cap - used, format, text);
}

}  // namespace

const char* OutcomeText(BatchJobResult::Outcome outcome) {
    switch (outcome) {
        case BatchJobResult::Outcome::Converted:
            return "converted";
        case BatchJobResult::Outcome::Stopped:
            return "stopped";
        case BatchJobResult::Outcome::Failed:
            return "failed";
        case BatchJobResult::Outcome::Refused:
            return "refused";
        case BatchJobResult::Outcome::NotRun:
            return "not converted";
    }
    return "";
}

std::string JobOutcomeText(const BatchJobResult& r) {
    std::string text = OutcomeText(r.outcome);
    char number[128];
    switch (r.outcome) {
        case BatchJobResult::Outcome::Converted:
            if (r.nDamagedPictures > 0) {
                std::snprintf(number, sizeof number, ", %d damaged picture%s skipped", r.nDamagedPictures,
                              r.nDamagedPictures == 1 ? "" : "s");
                text += number;
            }
            break;
        case BatchJobResult::Outcome::Stopped:
            text += " at ";
            text += FormatTimeText(static_cast<int64_t>(r.dStoppedAt > 0 ? r.dStoppedAt : 0));
            break;
        default:
            if (!r.strError.empty()) text += ": " + r.strError;
            break;
    }
    return text;
}

std::string NumberNotSavedQuestion(const std::string& settingsPath, const std::string& reason) {
    return "The file number could not be saved in " + settingsPath + " (" + reason +
           ").\nA later conversion may use the same numbers and overwrite these files.\n"
           "Do you want to continue?";
}

bool BatchObserver::ContinueWithoutSavedNumber(const std::string& settingsPath, const std::string& reason) {
    return AskYesNo(NumberNotSavedQuestion(settingsPath, reason));
}

CBatchConversion::CBatchConversion(CPspVideoConverter& converter, BatchObserver& observer)
    : m_converter(converter), m_observer(observer) {}

// ---------------------------------------------------------------------------
// Progress.

std::string CBatchConversion::ProgressText(int64_t elapsedMs, int64_t frames, int64_t totalFrames,
                                           int* percent) {
    if (elapsedMs < 0) elapsedMs = 0;
    double fraction = (totalFrames > 0 && frames > 0) ? double(frames) / double(totalFrames) : 0.0;

    char text[256] = "";
    char number[64];
    // Frames beyond the job's count (a rate rounding, a longer source)
    // never take the progress past its end.
    if (fraction > 1.0) fraction = 1.0;
    if (fraction > 0) {
        double total = double(elapsedMs) / fraction / 1000.0;
        AppendLimited(text, sizeof text, "Total time:%s; ", FormatTimeText(static_cast<int64_t>(total)));
    } else {
        // No estimate before the first frame.
        AppendLimited(text, sizeof text, "Total time:%s; ", "--:--:--");
    }
    AppendLimited(text, sizeof text, "Elapsed Time:%s; ", FormatTimeText(elapsedMs / 1000));
    std::snprintf(number, sizeof number, "%.2f", fraction * 100.0);
    AppendLimited(text, sizeof text, "Finished %s%%;", number);

    if (percent) {
        double p = std::trunc(fraction * 100.0);
        *percent = p < 0 ? 0 : p > 100 ? 100 : static_cast<int>(p);
    }
    return text;
}

void CBatchConversion::ProgressRoutine(const EngineProgress* progress, void* context) {
    auto* self = static_cast<CBatchConversion*>(context);
    if (!self || !progress) return;
    self->m_nLastFrames = progress->frames;
    int64_t elapsed = platform::MillisecondClock() - self->m_nJobStartClock;
    int percent = 0;
    std::string text = ProgressText(elapsed, progress->frames, self->m_nJobTotalFrames, &percent);
    self->m_observer.UpdateProgress(percent, text);
}

int CBatchConversion::ThumbnailTime(double dSourceLength) {
    double t = std::trunc(dSourceLength * 0.1);
    if (!(t >= 1)) t = 1;  // also NaN
    // A source shorter than two seconds has no picture a second in (or only
    // its last one, which a seek may step over): take the first picture, so
    // that every converted file gets its thumbnail.
    if (dSourceLength > 0 && t > dSourceLength - 1) return 0;
    if (t > 2147483647.0) return 2147483647;
    return static_cast<int>(t);
}

int64_t CBatchConversion::JobTotalFrames(const SourceInformation& job, double dOutputFramerate) {
    // A job without an end time runs to the end of the source.
    double end = job.dEndTime > 0 ? job.dEndTime : job.dSourceLength;
    double frames = std::trunc((end - job.dStartTime) * dOutputFramerate);
    if (!(frames > 0)) return 0;
    if (frames > 9.0e18) return 0;
    return static_cast<int64_t>(frames);
}

// ---------------------------------------------------------------------------
// Checks.

int CBatchConversion::isEnoughFreeSpace(const std::string& folder) {
    std::optional<uint64_t> bytes = platform::FreeSpaceBytes(folder);
    if (!bytes) {
        LogMessage(kLogWarn, "Return -1 , in isEnoughFreeSpace");
        return -1;
    }
    int64_t freeMB = static_cast<int64_t>(*bytes / 1024 / 1024);
    if (freeMB <= nRequiredSpaceMB) {
        char question[256];
        std::snprintf(question, sizeof question,
                      "The output folder does not have enough free space %dMb,\nDo you want to continue?",
                      nRequiredSpaceMB);
        if (!m_observer.AskYesNo(question)) {
            LogMessage(kLogWarn, "Return 0 , in isEnoughFreeSpace");
            return 0;
        }
    }
    LogMessage(kLogWarn, "Return 1 , in isEnoughFreeSpace");
    return 1;
}

bool CBatchConversion::IsSourceOfBatch(const std::string& path) const {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return false;
    for (const SourceInformation& job : m_jobs) {
        std::error_code ec2;
        if (std::filesystem::equivalent(path, job.filepath, ec2)) return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// The run.

void CBatchConversion::StopConvert() {
    LogMessage(kLogWarn, "Stop conversion in StopConvert");
    m_bRunning = false;
    m_converter.Stop();
}

void CBatchConversion::AbortRun() {
    m_bAbort = true;
    StopConvert();
}

BatchStatus CBatchConversion::Run(const VideoItemList& items, ConversionSettings& settings) {
    // The engine is not re-entrant: a batch started from a handler that runs
    // inside the engine's message pump must not start a second run.
    if (m_nDepth > 0) return BatchStatus::Busy;

    m_jobs = probe ? GetSourceInformation(items, settings, probe) : GetSourceInformation(items, settings);
    m_results.clear();
    if (m_jobs.empty()) return BatchStatus::NoJobs;

    if (m_bRunning) {
        LogMessage(kLogWarn, "Stop conversion in OnBtnStartconvert");
        m_bRunning = false;
        return BatchStatus::StoppedRunning;
    }

    std::string& folder = settings.strOutputFolder;
    if (folder.empty()) {
        m_observer.ShowMessage("Please select a temp folder!");
        return BatchStatus::NoFolder;
    }
    if (folder.back() != '/') folder += '/';
    CreateFolderPath(folder);
    if (GetPathKind(folder) != 2) {
        char text[1024];
        std::snprintf(text, sizeof text, "%s is not a valid folder!", folder.c_str());
        m_observer.ShowMessage(text);
        return BatchStatus::InvalidFolder;
    }

    // A folder that exists but cannot take files would fail every job with
    // the same reason: say it once, with the system's reason.
    if (std::string reason = FolderWriteProblem(folder); !reason.empty()) {
        char text[1024];
        std::snprintf(text, sizeof text, "%s cannot be written: %s", folder.c_str(), reason.c_str());
        m_observer.ShowMessage(text);
        return BatchStatus::InvalidFolder;
    }

    m_observer.ClosePreview();
    LogFileSystem(folder);
    LogMessage(kLogWarn, "tmp folder = %s", folder.c_str());

    // The space the batch needs: the sum of the jobs' size estimates, as the
    // job list shows them.
    double requiredMB = 0.0;
    for (const SourceInformation& job : m_jobs) {
        const double end = job.dEndTime > 0 ? job.dEndTime : job.dSourceLength;
        const double mb = media::EstimatedOutputMB(job.dStartTime, end, settings.nVideoBitrate,
                                                   settings.nAudioBitrate, settings.nChannels);
        if (mb > 0) requiredMB += mb;
    }
    nRequiredSpaceMB = requiredMB >= 2147483647.0 ? 2147483647 : static_cast<int>(std::ceil(requiredMB));
    if (isEnoughFreeSpace(folder) == 0) return BatchStatus::Declined;

    // The numbers are taken now, before the first job, and the advanced
    // number saved at once: a batch that is killed half-way cannot make a
    // later one overwrite what it finished, and two batches running at once
    // never share a number.
    const std::string settingsFile = strSettingsFile.empty() ? SettingsFilePath() : strSettingsFile;
    const int jobCount = static_cast<int>(m_jobs.size());
    FileNumberRange range = ReserveFileNumbers(settingsFile, settings.nVideoFileNumber, jobCount, bFixedNumber);
    if (!range.bSaved) {
        LogMessage(kLogWarn, "The file number could not be saved in %s: %s", settingsFile.c_str(),
                   range.strError.c_str());
        if (!m_observer.ContinueWithoutSavedNumber(settingsFile, range.strError))
            return BatchStatus::NumberNotSaved;
    }
    if (range.nFirst != settings.nVideoFileNumber) {
        // Another batch took numbers since this job table was made.
        for (int i = 0; i < jobCount; ++i) {
            m_jobs[i].strOutputFile = JoinPath(folder, OutputVideoName(int64_t{range.nFirst} + i, OutputNamePrefix(settings)));
            m_jobs[i].strThmFile = JoinPath(folder, OutputThumbName(int64_t{range.nFirst} + i, OutputNamePrefix(settings)));
        }
    }
    const int64_t next = int64_t{range.nFirst} + jobCount;
    settings.nVideoFileNumber = next > INT_MAX ? INT_MAX : static_cast<int>(next);
    m_observer.SaveSettings(settings);

    ++m_nDepth;
    m_bRunning = true;
    m_bAbort = false;
    for (size_t i = 0; i < m_jobs.size(); ++i) {
        // Lets a pending stop or abort request through before the next job.
        drain_message_queue();
        if (m_bAbort) {
            for (size_t k = i; k < m_jobs.size(); ++k) {
                BatchJobResult skipped;
                skipped.outcome = BatchJobResult::Outcome::NotRun;
                skipped.strSource = m_jobs[k].filepath;
                skipped.strOutputFile = m_jobs[k].strOutputFile;
                skipped.strThmFile = m_jobs[k].strThmFile;
                skipped.strError = "the run was interrupted before this file";
                m_results.push_back(skipped);
            }
            break;
        }
        BatchJobResult result = RunJob(i, settings);
        m_results.push_back(result);
        m_observer.EndJob(static_cast<int>(i), result);
    }

    if (settings.bShutdownComputer) platform::RequestPowerOff();

    m_bRunning = false;
    --m_nDepth;
    bool aborted = m_bAbort;
    m_bAbort = false;
    m_observer.Finished(folder, m_results);
    return aborted ? BatchStatus::Aborted : BatchStatus::Finished;
}

BatchJobResult CBatchConversion::RunJob(size_t index, const ConversionSettings& settings) {
    // A copy: the observer's handlers run while the engine works.
    const SourceInformation job = m_jobs[index];
    BatchJobResult result;
    result.strSource = job.filepath;
    result.strOutputFile = job.strOutputFile;
    result.strThmFile = job.strThmFile;

    m_nJobTotalFrames = JobTotalFrames(job, settings.dOutputFramerate);

    CPspVideoConverter& conv = m_converter;
    conv.dStartTime = job.dStartTime;
    conv.dEndTime = job.dEndTime;
    conv.SetInputFile(job.filepath);
    conv.SetOutputFile(job.strOutputFile);
    conv.bFixAspect = settings.bKeepAspect;
    conv.SetSize(settings.nOutputWidth, settings.nOutputHeight);
    conv.SetVolume(settings.nVolume);
    conv.dOutputFramerate = settings.dOutputFramerate;
    conv.nVideoBitrate = settings.nVideoBitrate;
    conv.b2PassEncode = settings.b2PassEncode;
    conv.nAudioBitrate = settings.nAudioBitrate;
    conv.nChannels = settings.nChannels;
    conv.nVideoFormat = settings.nVideoFormatIndex;

    char caption[1024];
    std::snprintf(caption, sizeof caption, "Converting %s", job.filepath.c_str());
    m_observer.BeginJob(static_cast<int>(index), static_cast<int>(m_jobs.size()), caption);

    // Never write over a source: an output name that is a file of this batch
    // (a converted file added again, for example) is refused.
    if (IsSourceOfBatch(job.strOutputFile)) {
        char text[2048];
        std::snprintf(text, sizeof text, "%s is a source file of this batch; it is not overwritten.",
                      job.strOutputFile.c_str());
        LogMessage(kLogWarn, "%s", text);
        result.outcome = BatchJobResult::Outcome::Refused;
        result.strError = text;
        result.bThumbnailExists = StampOf(job.strThmFile).size > 0;
        m_observer.ShowMessage(text);
        return result;
    }

    FileStamp before = StampOf(job.strOutputFile);
    m_nJobStartClock = platform::MillisecondClock();
    m_nLastFrames = -1;  // no report yet
    conv.SetProgressHook(&CBatchConversion::ProgressRoutine, this);
    result.nEngineResult = conv.Convert();
    std::string engineError = engine_last_error();
    const int damaged = engine_last_damaged_pictures();
    // The engine names the output before its reason; the job's line already
    // shows the output, so only the reason is kept ("No space left on device").
    // The same for the source, which the job's line names too.
    for (const std::string& path : {job.strOutputFile, job.filepath})
        if (const std::string prefix = path + ": "; engineError.rfind(prefix, 0) == 0)
            engineError.erase(0, prefix.size());
    const FileStamp after = StampOf(job.strOutputFile);
    result.bOutputWritten = WrittenSince(before, after);
    result.bOutputRemoved = result.nEngineResult == 0 && !after.exists;

    // A failed run may leave an empty file behind; one that was not there
    // before is removed so that nothing looks converted.
    auto removeEmptyLeftover = [](const FileStamp& before, const std::string& path) {
        FileStamp after = StampOf(path);
        if (!before.exists && after.exists && after.size == 0) std::remove(path.c_str());
    };
    removeEmptyLeftover(before, job.strOutputFile);

    if (!result.bOutputWritten) {
        result.outcome = BatchJobResult::Outcome::Failed;
        if (!engineError.empty())
            result.strError = engineError;
        else if (result.nEngineResult == 1)
            result.strError = "stopped before anything was written";
        else
            result.strError = "no output file was written";
    } else {
        result.outcome =
            result.nEngineResult == 1 ? BatchJobResult::Outcome::Stopped : BatchJobResult::Outcome::Converted;
        result.strError = engineError;
        if (result.nEngineResult == 0) {
            // The engine gave up after it had opened the output: the file is
            // not a complete conversion.
            result.outcome = BatchJobResult::Outcome::Failed;
            if (result.strError.empty()) result.strError = "the conversion did not finish";
        } else if (result.nEngineResult == 2 && m_nLastFrames == 0) {
            // The run ended with a file that holds no picture at all (every
            // packet of the source failed to decode, say): not a conversion.
            result.outcome = BatchJobResult::Outcome::Failed;
            if (result.strError.empty()) result.strError = "no picture could be converted";
        }
    }

    // An existing thumbnail (one grabbed by hand, say) is kept. A job that
    // left no video file gets none: a lone thumbnail would stand for nothing.
    if (GetPathKind(job.strThmFile) != 1 && StampOf(job.strOutputFile).exists) {
        FileStamp thmBefore = StampOf(job.strThmFile);
        bool ran =
            conv.MakeThumbnail(job.strThmFile, ThumbnailTime(job.dSourceLength), kThumbWidth, kThumbHeight);
        removeEmptyLeftover(thmBefore, job.strThmFile);
        result.bThumbnailMade = ran && WrittenSince(thmBefore, StampOf(job.strThmFile));
    }
    result.bThumbnailExists = StampOf(job.strThmFile).size > 0;

    // Only a file a PSP plays counts as converted.
    if (result.outcome == BatchJobResult::Outcome::Converted || result.outcome == BatchJobResult::Outcome::Stopped) {
        const BatchOutputCheck check =
            checkOutput ? checkOutput(result, job, settings) : CheckConvertedJob(result, job, settings);
        result.dOutputLength = check.dLength;
        if (result.outcome == BatchJobResult::Outcome::Stopped) result.dStoppedAt = check.dLength;
        if (check.bOk) {
            result.bOutputChecked = true;
            if (result.outcome == BatchJobResult::Outcome::Converted) result.nDamagedPictures = damaged;
        } else {
            LogMessage(kLogWarn, "%s fails the output check: %s", job.strOutputFile.c_str(),
                       check.strReason.c_str());
            result.outcome = BatchJobResult::Outcome::Failed;
            result.strCheck = check.strReason;
            result.strError = check.strReason;
        }
    }
    return result;
}

BatchOutputCheck CheckConvertedJob(const BatchJobResult& result, const SourceInformation& job,
                                   const ConversionSettings& settings) {
    PspOutputExpectation expected;
    expected.nVideoFormat = settings.nVideoFormatIndex;
    expected.nWidth = settings.nOutputWidth;
    expected.nHeight = settings.nOutputHeight;
    expected.dFramerate = settings.dOutputFramerate;
    expected.nChannels = settings.nChannels;
    if (result.outcome == BatchJobResult::Outcome::Converted) {
        // A stopped job ends where it was stopped; a finished one covers the range.
        const double end = job.dEndTime > 0 ? job.dEndTime : job.dSourceLength;
        expected.dLength = end - job.dStartTime;
    }
    const PspOutputReport report = CheckPspVideoFile(result.strOutputFile, expected);
    BatchOutputCheck check;
    check.dLength = report.dLength;
    if (!report.bOk) {
        check.strReason = report.strReason;
        return check;
    }
    check.strReason = CheckPspThumbnail(result.strThmFile);
    check.bOk = check.strReason.empty();
    return check;
}
