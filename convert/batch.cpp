#include "convert/batch.h"

#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <csignal>

#include <cerrno>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>
#include <set>
#include <system_error>

#include "app/log.h"
#include "app/settings.h"
#include "app/video_title.h"
#include "convert/crop_step.h"
#include "convert/output_check.h"
#include "convert/output_files.h"
#include "convert/output_recovery.h"
#include "convert/stopped_record.h"
#include "convert/thumb_grab.h"
#include "media/item_text.h"
#include "media/probe.h"
#include "platform/clock.h"
#include "platform/free_space.h"
#include "platform/shutdown.h"

namespace {

constexpr int kThumbWidth = 160;
constexpr int kThumbHeight = 120;

// Logs the kind of file system that holds the folder, for the names the PSP
// cares about; other kinds log nothing.
void LogFileSystem(const std::string& folder) {
    struct statfs fs;
    if (::statfs(folder.c_str(), &fs) != 0) return;
    switch (static_cast<unsigned long>(fs.f_type)) {
        case 0x4d44UL:  // msdos / vfat
            LogMessage(kLogInfo, "File System is FAT32");
            break;
        case 0x5346544eUL:  // ntfs, ntfs3
            LogMessage(kLogInfo, "File System is NTFS");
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

// The path as an absolute one, for everything the batch hands on.
std::string AbsolutePath(const std::string& path) {
    if (path.empty() || path[0] == '/') return path;
    std::error_code ec;
    const std::filesystem::path p = std::filesystem::absolute(path, ec);
    return ec ? path : p.lexically_normal().string();
}

// A regular file that is not empty, looked at without following a link.
bool NonEmptyRegular(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

// The engine's reason without what the job's line already names (the
// source, the output under either name: "<path>: No space left on device"
// becomes "No space left on device") and without the library's internal
// context tag ("[mpeg4 @ 0x55b19f8bbc80] header damaged").
std::string UserReason(std::string text, const std::vector<std::string>& paths) {
    for (const std::string& path : paths)
        if (const std::string prefix = path + ": "; !path.empty() && text.rfind(prefix, 0) == 0)
            text.erase(0, prefix.size());
    if (!text.empty() && text[0] == '[') {
        const size_t close = text.find(']');
        if (close != std::string::npos && text.find(" @ 0x") < close) {
            text.erase(0, close + 1);
            while (!text.empty() && text[0] == ' ') text.erase(0, 1);
        }
    }
    return text;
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
            if (r.dSourceEnds > 0) {
                text += " (the source ends at ";
                text += FormatTimeText(static_cast<int64_t>(r.dSourceEnds + 0.5));
                text += "; its header says ";
                text += FormatTimeText(static_cast<int64_t>(r.dHeaderEnds + 0.5));
                text += ")";
            }
            if (!r.strThumbnailProblem.empty()) text += ", no thumbnail: " + r.strThumbnailProblem;
            if (!r.strSubtitleWarning.empty()) {
                text += ", subtitles skipped: " + r.strSubtitleWarning;
            } else if (r.nSubtitleCuesSkipped > 0) {
                std::snprintf(number, sizeof number, ", %d subtitle cue%s skipped: ", r.nSubtitleCuesSkipped,
                              r.nSubtitleCuesSkipped == 1 ? "" : "s");
                text += number + r.strSubtitleCueProblem;
            }
            break;
        case BatchJobResult::Outcome::Stopped:
            text += " at ";
            text += FormatTimeText(static_cast<int64_t>(r.dStoppedAt > 0 ? r.dStoppedAt : 0));
            if (!r.strThumbnailProblem.empty()) text += ", no thumbnail: " + r.strThumbnailProblem;
            break;
        default:
            if (!r.strError.empty()) text += ": " + r.strError;
            break;
    }
    return text;
}

bool HasPlayableOutput(const BatchJobResult& r) {
    return r.outcome == BatchJobResult::Outcome::Converted || r.outcome == BatchJobResult::Outcome::Stopped;
}

std::string NumberNotSavedQuestion(const std::string& settingsPath, const std::string& reason) {
    return "The file number could not be saved in " + settingsPath + " (" + reason +
           ").\nNo file is overwritten (numbers already used in the output folder are skipped), "
           "but the next file number shown will not include this conversion.\n"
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
    // The thumbnail is part of the job: its one-picture run does not count
    // as the job's frames.
    if (self->m_bInThumbnail) return;
    self->m_nLastFrames = progress->frames;
    self->m_dLastSeconds = progress->seconds;
    int64_t elapsed = platform::MillisecondClock() - self->m_nJobStartClock;
    int percent = 0;
    std::string text = ProgressText(elapsed, progress->frames, self->m_nJobTotalFrames, &percent);
    // 100 % once the job, its thumbnail included, is done.
    if (percent > 99) percent = 99;
    self->m_observer.UpdateProgress(self->m_progress.Next(percent, engine_remaking_on_one_thread(), &text), text);
}

int JobProgress::Next(int percent, bool remaking, std::string* text) {
    if (remaking && percent <= nShown) {
        // The run started over on one thread: the bar stays where it was
        // until the new run passes it.
        const size_t elapsed = text->find("Elapsed Time:");
        const size_t end = elapsed == std::string::npos ? elapsed : text->find(';', elapsed);
        *text = "checking damaged pictures again" +
                (end == std::string::npos ? std::string(";") : "; " + text->substr(elapsed, end - elapsed + 1));
        return nShown;
    }
    if (percent > nShown) nShown = percent;
    return nShown;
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
        LogMessage(kLogWarn, "Return -1 , in isEnoughFreeSpace: the free space of %s cannot be read", folder.c_str());
        return -1;
    }
    int64_t freeMB = static_cast<int64_t>(*bytes / 1024 / 1024);
    if (freeMB <= nRequiredSpaceMB) {
        char question[256];
        std::snprintf(question, sizeof question,
                      "The output folder does not have enough free space %dMb,\nDo you want to continue?",
                      nRequiredSpaceMB);
        if (!m_observer.AskYesNo(question)) {
            LogMessage(kLogInfo, "Return 0 , in isEnoughFreeSpace");
            return 0;
        }
    }
    LogMessage(kLogDebug, "Return 1 , in isEnoughFreeSpace");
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
    LogMessage(kLogInfo, "Stop conversion in StopConvert");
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
        LogMessage(kLogInfo, "Stop conversion in OnBtnStartconvert");
        m_bRunning = false;
        return BatchStatus::StoppedRunning;
    }

    std::string& folder = settings.strOutputFolder;
    if (folder.empty()) {
        m_observer.ShowMessage("Please select a temp folder!");
        return BatchStatus::NoFolder;
    }
    // Everything below works with absolute paths: nothing may depend on the
    // working folder of whoever reads them later (the engine, a log, the user).
    folder = AbsolutePath(folder);
    if (folder.back() != '/') folder += '/';
    for (SourceInformation& job : m_jobs) job.filepath = AbsolutePath(job.filepath);
    const std::string folderProblem = CreateFolderPathReason(folder);
    if (GetPathKind(folder) != 2) {
        char text[1024];
        std::snprintf(text, sizeof text, "%s is not a valid folder!", folder.c_str());
        std::string message = text;
        // Why it could not be made, when it was not there.
        if (!folderProblem.empty() && folderProblem != "it is a file") message += "\n(" + folderProblem + ")";
        m_observer.ShowMessage(message);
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
    LogMessage(kLogInfo, "tmp folder = %s", folder.c_str());

    // What a killed run left: finished, removed, or given its thumbnail.
    RecoverFolder(folder);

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
    // never share a number. A number is used only when neither its MP4 nor
    // its THM is in the output folder (in any letter case; a link counts),
    // so no finished video is ever replaced, whatever the settings say. A
    // THM grabbed in this program for the job's own source is the one
    // exception: it is kept for that job.
    const std::string settingsFile = strSettingsFile.empty() ? SettingsFilePath() : strSettingsFile;
    const int jobCount = static_cast<int>(m_jobs.size());
    const std::set<std::string> names = LowerCaseNamesIn(folder);
    auto isFree = [&](int number, int job) {
        bool mp4 = false, thm = false;
        if (!VideoNumberTaken(names, number, &mp4, &thm)) return true;
        if (mp4) return false;
        const std::optional<std::string> grabbedFrom =
            GrabbedThumbnailSource(JoinPath(folder, OutputThumbName(number, OutputNamePrefix(settings))));
        return grabbedFrom && *grabbedFrom == m_jobs[static_cast<size_t>(job)].filepath;
    };
    FileNumberRange range =
        ReserveFileNumbers(settingsFile, settings.nVideoFileNumber, jobCount, bFixedNumber, isFree);
    if (range.bOutOfRange) {
        LogMessage(kLogWarn, "%s", range.strError.c_str());
        m_observer.ShowMessage(range.strError);
        return BatchStatus::NumberOutOfRange;
    }
    if (!range.bSaved) {
        LogMessage(kLogWarn, "The file number could not be saved in %s: %s", settingsFile.c_str(),
                   range.strError.c_str());
        if (!m_observer.ContinueWithoutSavedNumber(settingsFile, range.strError))
            return BatchStatus::NumberNotSaved;
    }
    for (int i = 0; i < jobCount; ++i) {
        const int number = range.numbers[static_cast<size_t>(i)];
        if (number != range.nFirst + i)
            LogMessage(kLogInfo, "Job %d gets number %d: the numbers before it are taken in %s", i, number,
                       folder.c_str());
        m_jobs[i].strOutputFile = JoinPath(folder, OutputVideoName(number, OutputNamePrefix(settings)));
        m_jobs[i].strThmFile = JoinPath(folder, OutputThumbName(number, OutputNamePrefix(settings)));
    }
    settings.nVideoFileNumber = range.nNext;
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

    if (settings.bShutdownComputer && !m_bSkipPowerOff) platform::RequestPowerOff();
    m_bSkipPowerOff = false;

    m_bRunning = false;
    --m_nDepth;
    bool aborted = m_bAbort;
    m_bAbort = false;
    m_observer.Finished(folder, m_results);
    return aborted ? BatchStatus::Aborted : BatchStatus::Finished;
}

// ---------------------------------------------------------------------------
// One job, step by step.

// A job's files while it runs: the final names, and the hidden files the
// batch created for it and holds open.
struct CBatchConversion::JobFiles {
    std::string folder;
    std::string mp4, thm;       // final names
    OwnOutputFile video;        // the hidden MP4
    OwnOutputFile thumbnail;    // the hidden THM (not open when a grabbed one is kept)
    bool keepThumbnail = false; // a THM grabbed by hand for this source waits under the final name
};

namespace {

bool Succeeded(const BatchJobResult& r) {
    return r.outcome == BatchJobResult::Outcome::Converted || r.outcome == BatchJobResult::Outcome::Stopped;
}

void Fail(BatchJobResult* result, std::string reason) {
    result->outcome = BatchJobResult::Outcome::Failed;
    result->bOutputChecked = false;
    result->strError = std::move(reason);
}

// A test hook: TAVELO_BATCH_SIGNAL_AT="<step>:<signal>" sends the signal to
// this process when the job reaches that step, so that a test can end a
// batch at an exact place without depending on timing.
void StepReached(const char* step) {
    static const char* hook = std::getenv("TAVELO_BATCH_SIGNAL_AT");
    if (!hook || !*hook) return;
    const char* colon = std::strchr(hook, ':');
    if (!colon || std::strncmp(hook, step, static_cast<size_t>(colon - hook)) != 0 ||
        std::strlen(step) != static_cast<size_t>(colon - hook))
        return;
    ::raise(std::atoi(colon + 1));
}

// Why the hidden file of finalPath could not be made, naming the final name.
std::string CreateProblem(const std::string& finalPath, int err) {
    if (err == EEXIST || err == ELOOP || err == EISDIR)
        return finalPath + " cannot be written: a link, a folder or another file is in the way of it";
    return finalPath + ": " + std::strerror(err);
}

}  // namespace

BatchJobResult CBatchConversion::RunJob(size_t index, const ConversionSettings& settings) {
    // A copy: the observer's handlers run while the engine works.
    const SourceInformation job = m_jobs[index];
    BatchJobResult result;
    result.strSource = job.filepath;
    result.strOutputFile = job.strOutputFile;
    result.strThmFile = job.strThmFile;
    m_nJobTotalFrames = JobTotalFrames(job, settings.dOutputFramerate);
    SetUpConverter(job, settings);

    char caption[1024];
    std::snprintf(caption, sizeof caption, "Converting %s", job.filepath.c_str());
    m_observer.BeginJob(static_cast<int>(index), static_cast<int>(m_jobs.size()), caption);

    JobFiles files;
    if (!JobMayRun(job, &result) || !PrepareNames(job, &files, &result)) {
        result.bThumbnailExists = NonEmptyRegular(job.strThmFile);
        return result;
    }
    StepReached("created");
    ConvertIntoHiddenFile(job, files, &result);
    StepReached("converted");
    CheckHiddenFile(job, settings, files, &result);
    StepReached("checked");
    if (Succeeded(result)) MakeJobThumbnail(job, files, &result);
    StepReached("thumbnail");
    if (Succeeded(result)) FinishPair(files, &result);
    if (!Succeeded(result)) {
        if (files.video.Size() > 0) result.bOutputRemoved = true;
        files.video.Remove();
        files.thumbnail.Remove();
        result.bThumbnailExists = NonEmptyRegular(job.strThmFile);
        return result;
    }
    ShowJobDone(result);
    return result;
}

void CBatchConversion::SetUpConverter(const SourceInformation& job, const ConversionSettings& settings) {
    CPspVideoConverter& conv = m_converter;
    conv.dStartTime = job.dStartTime;
    conv.dEndTime = job.dEndTime;
    conv.SetInputFile(job.filepath);
    conv.SetOutputFile(job.strOutputFile);
    conv.bFixAspect = settings.bKeepAspect;
    conv.crop = JobCropBands(job.crop, settings.bKeepAspect, job.filepath, job.nWidth, job.nHeight);
    conv.SetSize(settings.nOutputWidth, settings.nOutputHeight);
    conv.SetVolume(settings.nVolume);
    conv.dOutputFramerate = settings.dOutputFramerate;
    conv.nVideoBitrate = settings.nVideoBitrate;
    conv.b2PassEncode = settings.b2PassEncode;
    conv.nDeinterlace = settings.nDeinterlaceIndex;
    conv.nAudioBitrate = settings.nAudioBitrate;
    conv.nChannels = settings.nChannels;
    conv.nVideoFormat = settings.nVideoFormatIndex;
    conv.tracks = job.tracks;
    conv.strTitle = job.strTitle;
    // The date the PSP shows: when the source was made, when it says so,
    // else now.
    const int64_t now = nConversionTime > 0 ? nConversionTime : static_cast<int64_t>(std::time(nullptr));
    conv.strPspDate = PspDateText(media::ProbeSourceTags(job.filepath).nCreationTime, now);
}

bool CBatchConversion::JobMayRun(const SourceInformation& job, BatchJobResult* result) {
    // Never write over a source: an output name that is a file of this batch
    // (a converted file added again, for example) is refused.
    if (IsSourceOfBatch(job.strOutputFile)) {
        char text[2048];
        std::snprintf(text, sizeof text, "%s is a source file of this batch; it is not overwritten.",
                      job.strOutputFile.c_str());
        LogMessage(kLogWarn, "%s", text);
        result->outcome = BatchJobResult::Outcome::Refused;
        result->strError = text;
        m_observer.ShowMessage(text);
        return false;
    }
    // A file deleted or moved since it was added: the engine would only say
    // that it cannot open it.
    if (GetPathKind(job.filepath) == 0) {
        Fail(result, "the source was deleted before its turn");
        return false;
    }
    return true;
}

bool CBatchConversion::PrepareNames(const SourceInformation& job, JobFiles* files, BatchJobResult* result) {
    // The batch itself creates every file it writes, under a hidden name of
    // this process, exclusively and never through a link; the final names
    // are only ever given by a rename that replaces nothing.
    files->mp4 = job.strOutputFile;
    files->thm = job.strThmFile;
    files->folder = files->mp4.substr(0, files->mp4.rfind('/') + 1);
    struct stat st;
    if (::lstat(files->mp4.c_str(), &st) == 0) {
        Fail(result, files->mp4 + " is in the way; it was kept and nothing was written");
        return false;
    }
    if (::lstat(files->thm.c_str(), &st) == 0) {
        // Only a picture grabbed by hand for this very source may wait there.
        const std::optional<std::string> grabbedFrom = GrabbedThumbnailSource(files->thm);
        files->keepThumbnail = S_ISREG(st.st_mode) && grabbedFrom && *grabbedFrom == job.filepath;
        if (!files->keepThumbnail) {
            Fail(result, files->thm + " is in the way; it was kept and nothing was written");
            return false;
        }
    }
    if (const int err = files->video.Create(PartialOutputPath(files->mp4)); err != 0) {
        Fail(result, CreateProblem(files->mp4, err));
        return false;
    }
    if (!files->keepThumbnail) {
        if (const int err = files->thumbnail.Create(PartialOutputPath(files->thm)); err != 0) {
            files->video.Remove();
            Fail(result, CreateProblem(files->thm, err));
            return false;
        }
    }
    return true;
}

void CBatchConversion::ConvertIntoHiddenFile(const SourceInformation& job, JobFiles& files, BatchJobResult* result) {
    CPspVideoConverter& conv = m_converter;
    const std::string target = files.video.DescriptorPath();
    conv.SetOutputFile(target);
    m_nJobStartClock = platform::MillisecondClock();
    m_nLastFrames = -1;  // no report yet
    m_dLastSeconds = 0.0;
    m_bInThumbnail = false;
    m_progress = JobProgress{};
    conv.SetProgressHook(&CBatchConversion::ProgressRoutine, this);
    result->nEngineResult = conv.Convert();
    const std::string engineError =
        UserReason(engine_last_error(), {target, files.video.Path(), job.strOutputFile, job.filepath});
    m_nDamagedPictures = engine_last_damaged_pictures();
    if (job.tracks.HasSubtitles()) {
        result->strSubtitleWarning = engine_last_subtitle_warning();
        result->nSubtitleCuesSkipped = engine_last_subtitle_cues_skipped();
        result->strSubtitleCueProblem = engine_last_subtitle_cue_problem();
    }
    result->dEngineReached = m_dLastSeconds;
    result->bOutputWritten = files.video.Size() > 0;

    if (!result->bOutputWritten) {
        result->bOutputRemoved = result->nEngineResult == 0;
        if (!engineError.empty())
            Fail(result, engineError);
        else if (result->nEngineResult == 1)
            Fail(result, "stopped before anything was written");
        else
            Fail(result, "no output file was written");
        return;
    }
    result->outcome =
        result->nEngineResult == 1 ? BatchJobResult::Outcome::Stopped : BatchJobResult::Outcome::Converted;
    result->strError = engineError;
    if (result->nEngineResult == 0) {
        // The engine gave up after it had opened the output: the file is
        // not a complete conversion.
        Fail(result, engineError.empty() ? "the conversion did not finish" : engineError);
    } else if (m_nLastFrames == 0) {
        // The run ended with a file that holds no picture at all (every
        // picture of the source failed to decode, say): not a conversion.
        Fail(result, result->nEngineResult == 1 ? "stopped before any picture was converted"
                                                : "no picture of the source could be decoded");
    }
}

void CBatchConversion::CheckHiddenFile(const SourceInformation& job, const ConversionSettings& settings,
                                       const JobFiles& files, BatchJobResult* result) {
    // Only a file a PSP plays gets its final name.
    if (!Succeeded(*result)) return;
    BatchJobResult hidden = *result;
    hidden.strOutputFile = files.video.DescriptorPath();
    const BatchOutputCheck check =
        checkOutput ? checkOutput(hidden, job, settings) : CheckConvertedJob(hidden, job, settings);
    result->dOutputLength = check.dLength;
    if (result->outcome == BatchJobResult::Outcome::Stopped) result->dStoppedAt = check.dLength;
    if (!check.bOk) {
        LogMessage(kLogWarn, "%s fails the output check: %s", job.strOutputFile.c_str(), check.strReason.c_str());
        result->strCheck = check.strReason;
        Fail(result, check.strReason);
        return;
    }
    result->bOutputChecked = true;
    // The shortened file says so itself, for the library's lists.
    if (result->outcome == BatchJobResult::Outcome::Stopped) RecordStoppedAt(files.video.DescriptorPath(), check.dLength);
    if (result->outcome == BatchJobResult::Outcome::Converted) {
        result->nDamagedPictures = m_nDamagedPictures;
        result->dSourceEnds = check.dSourceEnds;
        result->dHeaderEnds = check.dHeaderEnds;
    }
}

void CBatchConversion::MakeJobThumbnail(const SourceInformation& job, JobFiles& files, BatchJobResult* result) {
    // A picture grabbed by hand for this source is kept.
    if (files.keepThumbnail) return;
    // From the source; where that gives no picture, from the new video.
    const std::string target = files.thumbnail.DescriptorPath();
    m_bInThumbnail = true;
    m_converter.MakeThumbnail(target, ThumbnailTime(job.dSourceLength), kThumbWidth, kThumbHeight);
    std::string problem = CheckPspThumbnail(target);
    std::string engineError;
    if (!problem.empty()) {
        engineError = UserReason(engine_last_error(), {target, files.thumbnail.Path(), job.strThmFile, job.filepath});
        m_converter.SetInputFile(files.video.DescriptorPath());
        m_converter.MakeThumbnail(target, ThumbnailTime(result->dOutputLength), kThumbWidth, kThumbHeight);
        m_converter.SetInputFile(job.filepath);
        problem = CheckPspThumbnail(target);
    }
    m_bInThumbnail = false;
    if (problem.empty()) {
        result->bThumbnailMade = true;
        return;
    }
    // The video stays converted, with a warning; the engine knows better why
    // nothing was written.
    if (files.thumbnail.Size() == 0) problem = "the thumbnail is missing";
    files.thumbnail.Remove();
    result->strThumbnailProblem = engineError.empty() ? problem : engineError;
    LogMessage(kLogWarn, "%s has no thumbnail: %s", job.strOutputFile.c_str(), result->strThumbnailProblem.c_str());
}

void CBatchConversion::FinishPair(JobFiles& files, BatchJobResult* result) {
    // Both files reach the medium before either has its name; the thumbnail
    // gets its name first and the video last, so that every video under its
    // final name has its thumbnail. The video waits under a second hidden
    // name in between: what a killed run leaves there is complete, and the
    // next start finishes it.
    int err = files.video.Sync();
    if (err == 0 && files.thumbnail.IsOpen()) err = files.thumbnail.Sync();
    if (err == 0) err = files.video.MoveTo(FinishedOutputPath(files.mp4));
    if (err == 0) err = SyncFolder(files.folder);
    if (err != 0) {
        Fail(result, files.mp4 + ": " + std::strerror(err));
        return;
    }
    StepReached("synced");
    if (files.thumbnail.IsOpen()) {
        if (const int thmErr = files.thumbnail.MoveTo(files.thm); thmErr != 0) {
            result->bThumbnailMade = false;
            result->strThumbnailProblem = thmErr == EEXIST ? files.thm + " appeared in the output folder meanwhile; it was kept"
                                                           : std::string(std::strerror(thmErr));
            files.thumbnail.Remove();
        }
    }
    StepReached("thm-named");
    if (const int mp4Err = files.video.MoveTo(files.mp4); mp4Err != 0) {
        Fail(result, mp4Err == EEXIST ? files.mp4 +
                                            " appeared in the output folder during the conversion; it was "
                                            "kept and this conversion was not saved"
                                      : std::string(std::strerror(mp4Err)));
        return;  // the caller removes both: a thumbnail never stays without its video
    }
    files.thumbnail.Close();
    files.video.Close();
    SyncFolder(files.folder);
    StepReached("named");
    result->bThumbnailExists = NonEmptyRegular(files.thm);
    if (!result->bThumbnailExists && result->strThumbnailProblem.empty())
        result->strThumbnailProblem = "the thumbnail is missing";
}

void CBatchConversion::ShowJobDone(const BatchJobResult& result) {
    int percent = 0;
    const int64_t elapsed = platform::MillisecondClock() - m_nJobStartClock;
    const int64_t frames = m_nLastFrames > 0 ? m_nLastFrames : 0;
    const bool converted = result.outcome == BatchJobResult::Outcome::Converted;
    std::string text = ProgressText(elapsed, converted ? m_nJobTotalFrames : frames, m_nJobTotalFrames, &percent);
    m_observer.UpdateProgress(converted ? 100 : percent, text);
}

BatchOutputCheck CheckConvertedJob(const BatchJobResult& result, const SourceInformation& job,
                                   const ConversionSettings& settings) {
    PspOutputExpectation expected;
    expected.nVideoFormat = settings.nVideoFormatIndex;
    expected.nWidth = settings.nOutputWidth;
    expected.nHeight = settings.nOutputHeight;
    expected.dFramerate = settings.dOutputFramerate;
    expected.nChannels = settings.nChannels;
    double end = 0.0;
    if (result.outcome == BatchJobResult::Outcome::Converted) {
        // A stopped job ends where it was stopped; a finished one covers the range.
        end = job.dEndTime > 0 ? job.dEndTime : job.dSourceLength;
        expected.dLength = end - job.dStartTime;
    }
    PspOutputReport report = CheckPspVideoFile(result.strOutputFile, expected);
    BatchOutputCheck check;
    // A header may promise more than the file carries. When the engine ran
    // to the end of the source without trouble and the file holds what it
    // reached, the source simply ends earlier: the job is converted, and the
    // outcome says where the source really ends.
    const bool shortfall = !report.bOk && expected.dLength > 0 && report.dLength > 0 &&
                           report.dLength < expected.dLength - 1.0;
    if (shortfall && result.nEngineResult == 2 && result.dEngineReached > 0 &&
        report.dLength >= result.dEngineReached - 1.0) {
        PspOutputExpectation rest = expected;
        rest.dLength = 0.0;
        report = CheckPspVideoFile(result.strOutputFile, rest);
        if (report.bOk) {
            check.dSourceEnds = job.dStartTime + report.dLength;
            check.dHeaderEnds = end;
        }
    }
    check.dLength = report.dLength;
    if (!report.bOk) {
        check.strReason = report.strReason;
        return check;
    }
    check.bOk = true;
    return check;
}

void CBatchConversion::RecoverFolder(const std::string& folder) {
    const RecoveryThumbnailMaker make = [this](const std::string& video, const std::string& target) {
        const PspOutputReport report = CheckPspVideoFile(video, PspOutputExpectation{});
        CVideoConverter& conv = m_converter;
        conv.SetInputFile(video);
        m_bInThumbnail = true;
        const bool ran = conv.MakeThumbnail(target, ThumbnailTime(report.dLength), kThumbWidth, kThumbHeight);
        m_bInThumbnail = false;
        return ran;
    };
    for (const std::string& line : RecoverOutputFolder(folder, make).lines) m_observer.FolderRecovered(line);
}
