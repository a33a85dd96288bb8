// Runs the batch from the main window: answers the batch's questions with
// message boxes, shows its progress in CProgressDlg (with a line for the
// whole batch) and its outcome in CInformationDlg.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

#include "convert/batch.h"
#include "convert/video_converter.h"
#include "platform/drives.h"
#include "transfer/psp_copier.h"
#include "ui/prompts.h"

class CInformationDlg;
class CProgressDlg;
class QWidget;

class CBatchDriver : public QObject, public BatchObserver {
    Q_OBJECT
  public:
    CBatchDriver(QWidget* mainWindow, UiPrompts& prompts);
    ~CBatchDriver() override;

    // The "Start now" command.
    BatchStatus Run(const VideoItemList& items, ConversionSettings& settings);
    // Cancel: asks whether to stop this file, all files or go on.
    void onCancelRequested();
    // Ends the file being converted; the batch goes on with the next.
    void StopConvert();
    // Ends the file being converted and the batch with it; the files after
    // it are reported as not converted.
    void StopAll();
    // The window is going away (a quit signal): the batch stops as Stop all
    // does, as soon as its loop runs, and ends without the completion
    // window. Asked again until the batch is over.
    void StopAllForQuit();

    // From the start of Run to its end, questions included.
    bool IsRunning() const { return m_bInRun; }
    CBatchConversion& Batch() { return m_batch; }
    CProgressDlg* Progress() const { return m_pProgress.get(); }

    // Seconds left for the whole batch: what is left of this file plus the
    // source seconds of the files after it at the speed measured so far
    // (source seconds converted per second). Never below fileSecondsLeft;
    // negative when nothing can be said yet.
    static double TimeLeftForAll(double fileSecondsLeft, double laterSourceSeconds, double sourceSecondsPerSecond);
    // The batch line: "File %d of %d; Time left for all files: hh:mm:ss"
    // ("--:--:--" while secondsLeft is negative).
    static QString BatchLineText(int index, int count, double secondsLeft);

    // How the completion dialog is shown; replaceable for tests. The
    // default runs it modally and returns the choice.
    std::function<int(CInformationDlg& dialog)> showInformation;
    // How a folder is opened in the file manager.
    std::function<void(const QString& folder)> openFolder;
    // Called when the batch is over with the number of converted and
    // failed files, while the main window is not the active window.
    std::function<void(int converted, int failed)> notifyFinished;

    // The last completion dialog's texts (for tests and the notification).
    QString LastHeading() const { return m_strLastHeading; }
    QStringList LastProblems() const { return m_lastProblems; }
    // What "Copy to the PSP when done" did at the end of the last batch;
    // empty when it was not chosen.
    QStringList LastCopyLines() const { return m_lastCopyLines; }

    // Where the PSP is looked for, and the copy's writes; the running
    // system's unless a test gives others.
    platform::DriveEnvironment driveEnvironment;
    CopyHooks copyHooks;

  signals:
    void transferRequested(const QString& folder);
    // A job of the batch is about to run; thmFile is the name its thumbnail
    // gets (the numbers are taken by then).
    void jobBegins(int index, const QString& thmFile);
    void closePreviewRequested();
    // A job of the batch ended (index into the batch's jobs).
    void jobEnded(int index, const BatchJobResult& result);
    // The batch is over: every job's outcome, in the batch's order, just
    // before the completion dialog.
    void batchOver(const std::vector<BatchJobResult>& results);

  private:
    // BatchObserver
    void ShowMessage(const std::string& text) override;
    bool AskYesNo(const std::string& question) override;
    void ClosePreview() override;
    void BeginJob(int index, int count, const std::string& caption) override;
    void UpdateProgress(int percent, const std::string& text) override;
    void EndJob(int index, const BatchJobResult& result) override;
    void SaveSettings(const ConversionSettings& settings) override;
    void Finished(const std::string& outputFolder, const std::vector<BatchJobResult>& results) override;

    QWidget* PromptOwner() const;
    void ShowBatchLine();
    // "Copy to the PSP when done": the converted pairs go to the PSP with
    // the copy's progress window; returns the summary's lines.
    QStringList CopyToPsp(const std::vector<BatchJobResult>& results);

    QWidget* m_pMainWindow;
    UiPrompts& m_prompts;
    CPspVideoConverter m_converter;
    CBatchConversion m_batch;
    std::unique_ptr<CProgressDlg> m_pProgress;
    const ConversionSettings* m_pSettings = nullptr;
    bool m_bInRun = false;
    bool m_bQuitting = false;    // StopAllForQuit was asked during this run
    bool m_bQuitStopped = false; // and the batch was told to stop

    // The whole batch's progress, in source seconds.
    int64_t m_nBatchStartMs = 0;
    int64_t m_nJobStartMs = 0;
    int m_nIndex = 0;
    int m_nCount = 0;
    std::vector<double> m_jobSeconds;  // source seconds of every job
    double m_dSecondsDone = 0;         // of the jobs finished
    double m_dJobFraction = 0;         // done part of the running job
    double m_dFileLeft = -1;           // seconds left of the running job, -1 unknown

    QString m_strLastHeading;
    QStringList m_lastProblems;
    QStringList m_lastCopyLines;
};
