// The batch run over the job list: folder and free-space checks, then for
// every job the conversion and its thumbnail, the progress text, numbering
// advance and the optional power-off. No windows here: everything the user
// sees or answers goes through BatchObserver, which the main window and the
// `convert` command implement.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/job_table.h"
#include "app/model.h"
#include "convert/video_converter.h"
#include "engine/engine.h"

struct BatchJobResult;

// What the output check says about one job's files.
struct BatchOutputCheck {
    bool bOk = false;
    std::string strReason;      // why not, when !bOk
    double dLength = 0.0;       // length of the MP4, seconds
    // The source holds less than its header says: where it really ends
    // (seconds from the source's beginning, as the engine reached it) and
    // where its header said it would; 0 when it held all it promised.
    double dSourceEnds = 0.0;
    double dHeaderEnds = 0.0;
};

// What happened to one job.
struct BatchJobResult {
    enum class Outcome {
        Converted,  // the engine ran to the end; the MP4 passed the check and has its name
        Stopped,    // a stop request ended it early; the shortened MP4 passed the check and has its name
        Failed,     // no output file was written (reason in strError)
        Refused,    // the output path is a source file of this batch; nothing ran
        NotRun,     // the batch was aborted before this job
    };
    Outcome outcome = Outcome::NotRun;
    std::string strSource;
    std::string strOutputFile;
    std::string strThmFile;
    int nEngineResult = 0;          // result of the conversion run (0, 1, 2)
    bool bOutputWritten = false;    // the output file was written by this run
    bool bThumbnailExists = false;  // a THM file exists after the job
    bool bThumbnailMade = false;    // this job's thumbnail run wrote it
    // Why the job failed or was refused: the engine's first error text, or
    // the program's own reason. For a converted job, the first error the
    // engine reported on the way (a damaged packet, for example), if any.
    std::string strError;

    // What the output check found (after every job that wrote a file).
    bool bOutputChecked = false;  // the MP4 and its THM passed the check
    std::string strCheck;         // why the check failed ("the file ends at 00:00:12 of 00:01:00")
    double dOutputLength = 0.0;   // length of the written MP4, seconds (0 when unknown)
    double dStoppedAt = 0.0;      // Stopped: where the output ends, seconds
    int nDamagedPictures = 0;     // damaged source pictures skipped on the way (still converted)
    bool bOutputRemoved = false;  // an unfinished output this run created was deleted
    double dSourceEnds = 0.0;     // the source ended before its header said (see BatchOutputCheck)
    double dHeaderEnds = 0.0;
    double dEngineReached = 0.0;  // output time the engine's last report reached, seconds (0 none)
    // The MP4 is fine but it has no thumbnail: why (the job still counts as converted).
    std::string strThumbnailProblem;
    std::string strSubtitleWarning;  // why the job's subtitles were left out (the file converted without them)
    int nSubtitleCuesSkipped = 0;    // cues of the subtitle file left out (the others were drawn)
    std::string strSubtitleCueProblem;  // why the first of them was
};

// Whether the job left a playable MP4 under its final name (converted, or
// stopped with its shortened file): the jobs the completion window counts as
// done.
bool HasPlayableOutput(const BatchJobResult& result);

// The bare word of an outcome: "converted", "stopped", "failed", "refused",
// "not converted".
const char* OutcomeText(BatchJobResult::Outcome outcome);

// The one-line outcome the summary and the completion window show:
//   "converted"
//   "converted, 3 damaged pictures skipped"
//   "converted (the source ends at 00:00:06; its header says 00:00:12)"
//   "converted, no thumbnail: No space left on device"
//   "converted, subtitles skipped: the subtitle file is empty"
//   "converted, 2 subtitle cues skipped: a cue ends before it starts"
//   "stopped at 00:00:12"
//   "failed: No space left on device"
//   "failed: the file ends at 00:00:12 of 00:01:00"
//   "refused: ..." / "not converted: ..."
std::string JobOutcomeText(const BatchJobResult& result);

// How a batch ended.
enum class BatchStatus {
    NoJobs,          // empty job list: nothing happened
    StoppedRunning,  // Start pressed while the running flag was set: the flag was cleared
    Busy,            // called while a batch is running (nested call): ignored
    NoFolder,        // "Please select a temp folder!"
    InvalidFolder,   // "%s is not a valid folder!"
    Declined,        // the user answered No to the free-space question
    NumberNotSaved,  // the advanced file number could not be saved and the user chose not to go on
    NumberOutOfRange,  // the numbers would leave 0-99999 (message shown); nothing converted
    Finished,        // every job was handed to the engine (see the results)
    Aborted,         // AbortRun ended the loop early (see the results)
};

// The output check of a finished job's MP4 (result.strOutputFile, which the
// batch points at the still hidden file): against the job's settings and
// range. A stopped job is not held to its full length, and a job whose
// engine run ended normally is held to what the engine reached
// (result.dEngineReached) when the source ends before its header says.
BatchOutputCheck CheckConvertedJob(const BatchJobResult& result, const SourceInformation& job,
                                   const ConversionSettings& settings);

// "The settings file %s could not be written (%s): ..." question text.
std::string NumberNotSavedQuestion(const std::string& settingsPath, const std::string& reason);

// The user's side of a batch. The main window answers with message boxes
// and its progress window; the `convert` command with terminal output.
class BatchObserver {
  public:
    virtual ~BatchObserver() = default;

    // A message box with an OK button.
    virtual void ShowMessage(const std::string& text) = 0;
    // A Yes/No question; true for Yes.
    virtual bool AskYesNo(const std::string& question) = 0;
    // Stop the preview so that no source file is held open.
    virtual void ClosePreview() {}

    // Progress window: Begin with the caption, Update, End.
    virtual void BeginJob(int index, int count, const std::string& caption) = 0;
    virtual void UpdateProgress(int percent, const std::string& text) = 0;
    virtual void EndJob(int index, const BatchJobResult& result) = 0;

    // Called right after the batch has taken its range of file numbers and
    // written the advanced number to the settings file (before the first
    // job). The batch has already saved the number itself, under a lock;
    // a front-end that keeps other settings may save them here.
    virtual void SaveSettings(const ConversionSettings& settings) = 0;

    // The advanced file number could not be written to the settings file
    // (settingsPath, reason: the system's text, "Permission denied"). Going
    // on is safe (a later batch skips the numbers of files in the output
    // folder) but the number the settings show next time lags behind. True
    // to convert all the same. Asked before any job runs. The default asks
    // NumberNotSavedQuestion() through AskYesNo.
    virtual bool ContinueWithoutSavedNumber(const std::string& settingsPath, const std::string& reason);

    // What the start of the batch put right in the output folder after a
    // killed run ("made the missing thumbnail ..."), one line each.
    virtual void FolderRecovered(const std::string& line) {}

    // The batch is over (completion dialog); not called when a check failed.
    virtual void Finished(const std::string& outputFolder, const std::vector<BatchJobResult>& results) {}
};

// The progress of one job as it is shown: it never goes back. When the
// engine makes a damaged run again on one thread, its reports start over;
// the bar stays where it was and the text says "checking damaged pictures
// again" until the new run passes it.
struct JobProgress {
    int nShown = 0;  // the bar's position so far
    // The position to show for a report at percent; *text (the report's
    // ProgressText) is replaced while the run made again has not caught up.
    int Next(int percent, bool remaking, std::string* text);
};

class CBatchConversion {
  public:
    CBatchConversion(CPspVideoConverter& converter, BatchObserver& observer);
    CBatchConversion(const CBatchConversion&) = delete;
    CBatchConversion& operator=(const CBatchConversion&) = delete;

    // Free space the batch needs on the output drive, MB: Run sets it to
    // the sum of the jobs' size estimates (the job list's "Output filesize")
    // before it asks.
    int nRequiredSpaceMB = 0;

    // The probe used to rebuild the job table; empty = the media probe.
    JobProbe probe;

    // The settings file that holds "Video File Number"; empty = SettingsFilePath().
    std::string strSettingsFile;

    // false: the batch's numbers start at the higher of the settings' number
    // and the one in the settings file (another batch may have taken some
    // since the settings were loaded). true: the user chose the number (the
    // command's --number, the advanced settings' file number): the batch
    // starts at exactly the settings' number and saves the number after its
    // files, even when that is lower than the stored one.
    bool bFixedNumber = false;

    // The conversion's time (seconds since 1970) for the date the PSP shows
    // of a source that does not say when it was made; 0: the time each job
    // starts.
    int64_t nConversionTime = 0;

    // The output check run on the MP4 of every job that wrote one (before it
    // gets its final name); empty = CheckConvertedJob.
    std::function<BatchOutputCheck(const BatchJobResult&, const SourceInformation& job,
                                   const ConversionSettings& settings)>
        checkOutput;

    // The batch run (the "Start now" command): rebuilds the job table from
    // the list, checks the output folder (a missing trailing "/" is appended
    // to the setting), asks about free space, converts every job with its
    // thumbnail, advances nVideoFileNumber by the job count and saves.
    BatchStatus Run(const VideoItemList& items, ConversionSettings& settings);

    // Ends the file being converted (the Cancel button); the loop goes on
    // with the next job.
    void StopConvert();
    // Stops the file being converted where it is (it is kept, shortened, as
    // a Stop does) and ends the whole run after it (Ctrl-C, SIGTERM and
    // SIGHUP in the `convert` command). Jobs not started are reported as NotRun.
    void AbortRun();
    // The program is ending (a logout or a shutdown signalled it): the run
    // does not power the computer off when it ends.
    void SkipPowerOff() { m_bSkipPowerOff = true; }

    // 1 go on, 0 the user declined, -1 the free space could not be read.
    int isEnoughFreeSpace(const std::string& folder);

    bool IsRunning() const { return m_bRunning; }
    bool InLoop() const { return m_nDepth > 0; }
    const SourceTable& Jobs() const { return m_jobs; }
    const std::vector<BatchJobResult>& Results() const { return m_results; }

    // The engine's progress routine; context is the CBatchConversion.
    static void ProgressRoutine(const EngineProgress* progress, void* context);

    // The progress text for a job: "Total time:%s; Elapsed Time:%s;
    // Finished %.2f%%;". While no frame has been written (or the job has no
    // frames to write) the total time is "--:--:--". *percent gets the bar
    // position (0-100).
    static std::string ProgressText(int64_t elapsedMs, int64_t frames, int64_t totalFrames, int* percent);

    // Where the automatic thumbnail is taken: a tenth of the source, whole
    // seconds, at least 1; 0 for sources shorter than two seconds.
    static int ThumbnailTime(double dSourceLength);

    // Frames the job will produce: (end - start) * output frame rate, truncated.
    static int64_t JobTotalFrames(const SourceInformation& job, double dOutputFramerate);

    // Puts right what a killed run left in folder (RecoverOutputFolder, with
    // this batch's engine for missing thumbnails) and tells the observer.
    void RecoverFolder(const std::string& folder);

  private:
    struct JobFiles;
    BatchJobResult RunJob(size_t index, const ConversionSettings& settings);
    // The job's steps, in order.
    void SetUpConverter(const SourceInformation& job, const ConversionSettings& settings);
    bool JobMayRun(const SourceInformation& job, BatchJobResult* result);
    bool PrepareNames(const SourceInformation& job, JobFiles* files, BatchJobResult* result);
    void ConvertIntoHiddenFile(const SourceInformation& job, JobFiles& files, BatchJobResult* result);
    void CheckHiddenFile(const SourceInformation& job, const ConversionSettings& settings, const JobFiles& files,
                         BatchJobResult* result);
    void MakeJobThumbnail(const SourceInformation& job, JobFiles& files, BatchJobResult* result);
    void FinishPair(JobFiles& files, BatchJobResult* result);
    void ShowJobDone(const BatchJobResult& result);
    bool IsSourceOfBatch(const std::string& path) const;

    CPspVideoConverter& m_converter;
    BatchObserver& m_observer;
    SourceTable m_jobs;
    std::vector<BatchJobResult> m_results;
    bool m_bRunning = false;
    bool m_bInThumbnail = false;  // the thumbnail run's reports do not move the job's progress
    double m_dLastSeconds = 0.0;  // output time of the running job's last report
    bool m_bAbort = false;
    bool m_bSkipPowerOff = false;
    int m_nDepth = 0;
    int64_t m_nJobStartClock = 0;
    int64_t m_nJobTotalFrames = 0;
    int64_t m_nLastFrames = -1;  // frames of the last progress report of the running job; -1 none
    JobProgress m_progress;      // what the running job's bar has shown
    int m_nDamagedPictures = 0;  // damaged pictures the running job's engine run skipped
};
