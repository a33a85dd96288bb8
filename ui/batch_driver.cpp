/*
 * Runs a batch of conversions for the main window and shows how it goes. Run hands the items to
 * m_batch, which was given this object and reports back through BeginJob, UpdateProgress, EndJob
 * and Finished; these keep the progress window and the time estimate up to date. Stop requests
 * travel the other way, from the progress window or a closing program to m_batch. The estimate
 * rests on the source seconds of the jobs, which Run clears and the first BeginJob fills again.
 * Finished then does the optional copy, the notice and the completion window, all before Run
 * returns.
 */
#include "ui/batch_driver.h"

#include <QApplication>
#include <cstring>

#include "app/log.h"
#include "app/settings.h"
#include "engine/engine.h"
#include "platform/clock.h"
#include "platform/notify.h"
#include "transfer/copy_progress_dlg.h"
#include "transfer/send_to_psp.h"
#include "ui/event_pump.h"
#include "ui/information_dlg.h"
#include "ui/link_actions.h"
#include "ui/progress_dlg.h"

// The three function members set here hold the real behaviour and can be replaced or emptied
// later; Finished checks each before calling it.
CBatchDriver::CBatchDriver(QWidget* mainWindow, UiPrompts& prompts)
    : QObject(mainWindow), m_pMainWindow(mainWindow), m_prompts(prompts), m_batch(m_converter, *this) {
    m_pProgress = std::make_unique<CProgressDlg>(mainWindow);
    connect(m_pProgress.get(), &CProgressDlg::stopRequested, this, &CBatchDriver::onCancelRequested);
    InstallEventPump();
    showInformation = [](CInformationDlg& dialog) { return dialog.exec(); };
    openFolder = [this](const QString& folder) {
        OpenFolder(m_pMainWindow, folder, [this](const QString& text) {
            if (m_prompts.message) m_prompts.message(m_pMainWindow, text);
        });
    };
    notifyFinished = [](int converted, int failed) {
        // One converted and two failed gives "1 file converted, 2 failed."
        std::string body = std::to_string(converted) + (converted == 1 ? " file" : " files") + " converted";
        if (failed > 0) body += ", " + std::to_string(failed) + " failed";
        platform::ShowDesktopNotification("Tavelo PSP Video Converter: conversion finished", body + ".");
    };
}

// Defined here because deleting the progress window through its unique_ptr needs the complete
// CProgressDlg.
CBatchDriver::~CBatchDriver() = default;

BatchStatus CBatchDriver::Run(const VideoItemList& items, ConversionSettings& settings) {
    // Events are handled during a run, so a second start can arrive in the middle of one. m_bInRun
    // also covers the stretches outside the loop, such as a question before the first file; a
    // refused call changes nothing.
    if (m_bInRun || m_batch.InLoop()) return BatchStatus::Busy;
    m_bInRun = true;
    m_bQuitting = m_bQuitStopped = false;
    // Valid only during the run; Finished reads the copy option through it.
    m_pSettings = &settings;
    m_nBatchStartMs = platform::MillisecondClock();
    m_jobSeconds.clear();
    m_dSecondsDone = m_dJobFraction = 0;
    // Below zero means that the time left is not known yet.
    m_dFileLeft = -1;
    ResetPumpGap();
    BatchStatus status = m_batch.Run(items, settings);
    // The engine keeps its hook across runs: a later engine run (a grabbed
    // thumbnail) must not report to this batch, which may be gone by then.
    engine_set_progress_hook(nullptr, nullptr);
    // Finished normally closes the window; this covers a run that ends with it still up.
    if (m_pProgress->IsShown()) m_pProgress->End();
    m_pSettings = nullptr;
    m_bInRun = false;
    LogMessage(kLogInfo, "Longest wait between two event pumps: %lld ms over %lld pumps",
               static_cast<long long>(MaxPumpGapMicroseconds() / 1000), static_cast<long long>(PumpCalls()));
    return status;
}

void CBatchDriver::StopConvert() { m_batch.StopConvert(); }

void CBatchDriver::StopAll() { m_batch.AbortRun(); }

// Can be called repeatedly: the abort is sent once per run, and only inside the loop. m_bQuitting
// makes Finished leave out the copy, the notice and the completion window.
void CBatchDriver::StopAllForQuit() {
    if (!m_bInRun) return;
    m_bQuitting = true;
    m_batch.SkipPowerOff();
    // Before the loop (a question before the first file) the stop would be
    // forgotten: the caller asks again once the question is answered.
    if (m_batch.InLoop() && !m_bQuitStopped) {
        m_bQuitStopped = true;
        StopAll();
    }
}

// Without an askStop function only the current file is stopped. An answer other than the two
// tested here lets the batch go on.
void CBatchDriver::onCancelRequested() {
    if (!m_batch.InLoop()) return;
    UiPrompts::StopChoice choice =
        m_prompts.askStop ? m_prompts.askStop(PromptOwner()) : UiPrompts::StopChoice::StopFile;
    if (choice == UiPrompts::StopChoice::StopFile)
        StopConvert();
    else if (choice == UiPrompts::StopChoice::StopAll)
        StopAll();
}

QWidget* CBatchDriver::PromptOwner() const {
    // The main window is disabled while the progress window shows.
    return m_pProgress->IsShown() ? static_cast<QWidget*>(m_pProgress.get()) : m_pMainWindow;
}

void CBatchDriver::ShowMessage(const std::string& text) {
    if (m_prompts.message) m_prompts.message(PromptOwner(), QString::fromStdString(text));
}

// Without a question function the answer is no.
bool CBatchDriver::AskYesNo(const std::string& question) {
    return m_prompts.question ? m_prompts.question(PromptOwner(), QString::fromStdString(question)) : false;
}

void CBatchDriver::ClosePreview() { emit closePreviewRequested(); }

// Adds the later files at the measured speed to what this file still needs: 30 s left, 600 source
// seconds to come and a rate of 4 give 30 + 150 = 180 s. The result is -1 when this file's time,
// or a rate that is needed, is unknown.
double CBatchDriver::TimeLeftForAll(double fileSecondsLeft, double laterSourceSeconds, double sourceSecondsPerSecond) {
    if (fileSecondsLeft < 0) return -1;
    if (laterSourceSeconds <= 0) return fileSecondsLeft;
    if (!(sourceSecondsPerSecond > 0)) return -1;
    return fileSecondsLeft + laterSourceSeconds / sourceSecondsPerSecond;
}

QString CBatchDriver::BatchLineText(int index, int count, double secondsLeft) {
    QString left = QStringLiteral("--:--:--");
    // Rounds to the nearest second, so 89.6 shows as 90.
    if (secondsLeft >= 0) left = QString::fromLatin1(FormatTimeText(static_cast<int64_t>(secondsLeft + 0.5)));
    return QStringLiteral("File %1 of %2; Time left for all files: %3").arg(index + 1).arg(count).arg(left);
}

void CBatchDriver::ShowBatchLine() {
    double jobSeconds = 0, later = 0;
    for (size_t i = 0; i < m_jobSeconds.size(); ++i) {
        if (int(i) == m_nIndex) jobSeconds = m_jobSeconds[i];
        if (int(i) > m_nIndex) later += m_jobSeconds[i];
    }
    const int64_t now = platform::MillisecondClock();
    const double elapsed = double(now - m_nBatchStartMs) / 1000.0;
    // Source seconds finished so far. With a 600 s job done and a 300 s job half done it is 750;
    // after 250 s of work the rate is 3.
    const double worked = m_dSecondsDone + m_dJobFraction * jobSeconds;
    // Nothing is estimated in the first 0.2 s, where the quotient would be meaningless or divide
    // by zero.
    const double rate = elapsed > 0.2 && worked > 0 ? worked / elapsed : 0;
    double fileLeft = m_dFileLeft;
    // Used while the converter's text gives no times; in the example above, 300 * 0.5 / 3 = 50 s.
    if (fileLeft < 0 && rate > 0) fileLeft = jobSeconds * (1.0 - m_dJobFraction) / rate;
    m_pProgress->SetBatchLine(BatchLineText(m_nIndex, m_nCount, TimeLeftForAll(fileLeft, later, rate)));
}

void CBatchDriver::BeginJob(int index, int count, const std::string& caption) {
    if (m_jobSeconds.empty()) {
        // The source seconds of every job, for the time left over all files.
        for (const SourceInformation& job : m_batch.Jobs()) {
            // An end time of zero or less stands for the end of the source: length 100, start 10
            // and end 0 count as 90 s. A start beyond the end counts as 0.
            const double end = job.dEndTime > 0 ? job.dEndTime : job.dSourceLength;
            m_jobSeconds.push_back(std::max(0.0, end - job.dStartTime));
        }
    }
    m_nIndex = index;
    m_nCount = count;
    m_dJobFraction = 0;
    m_dFileLeft = -1;
    m_nJobStartMs = platform::MillisecondClock();
    m_pProgress->Begin(QString::fromStdString(caption), CProgressDlg::kModeConvert);
    ShowBatchLine();
    if (index >= 0 && size_t(index) < m_batch.Jobs().size())
        emit jobBegins(index, QString::fromStdString(m_batch.Jobs()[size_t(index)].strThmFile));
}

namespace {
// "hh:mm:ss" after label in text, in seconds; -1 when not there.
double TimeAfter(const std::string& text, const char* label) {
    const char* at = std::strstr(text.c_str(), label);
    int h = 0, m = 0, s = 0;
    // All three numbers must be read, or the time counts as absent; "00:01:30" gives 90. Blanks
    // after the label are skipped by %d.
    if (!at || std::sscanf(at + std::strlen(label), "%d:%d:%d", &h, &m, &s) != 3) return -1;
    return h * 3600.0 + m * 60.0 + s;
}
}  // namespace

void CBatchDriver::UpdateProgress(int percent, const std::string& text) {
    // The finer share of the job from the text ("Finished 24.93%;").
    double fraction = percent / 100.0;
    const char* finished = std::strstr(text.c_str(), "Finished ");
    double precise = 0;
    // The 9 is the length of "Finished ". "Finished 24.93%" yields 0.2493, where the whole percent
    // would give 0.24; that coarser value stays if the text has no number.
    if (finished && std::sscanf(finished + 9, "%lf", &precise) == 1) fraction = precise / 100.0;
    m_dJobFraction = std::clamp(fraction, 0.0, 1.0);
    // This file's time left as its own line shows it (total less elapsed).
    const double total = TimeAfter(text, "Total time:");
    const double elapsed = TimeAfter(text, "Elapsed Time:");
    // A total of 00:10:00 with 00:04:00 elapsed leaves 360 s. If either is missing, -1 makes
    // ShowBatchLine estimate from the rate.
    m_dFileLeft = total >= 0 && elapsed >= 0 ? std::max(0.0, total - elapsed) : -1;
    m_pProgress->Update(percent, QString::fromStdString(text));
    ShowBatchLine();
}

void CBatchDriver::EndJob(int index, const BatchJobResult& result) {
    // The job's full length counts as done whatever its result. The fraction is reset with it, or
    // the same seconds would be counted twice.
    if (index >= 0 && size_t(index) < m_jobSeconds.size()) m_dSecondsDone += m_jobSeconds[size_t(index)];
    m_dJobFraction = 0;
    m_dFileLeft = -1;
    // The window stays up for the next file; Finished closes it.
    emit jobEnded(index, result);
}

// The :: picks the global function; without it this method would call itself.
void CBatchDriver::SaveSettings(const ConversionSettings& settings) { ::SaveSettings(settings); }

void CBatchDriver::Finished(const std::string& outputFolder, const std::vector<BatchJobResult>& results) {
    // Closed first, as the windows below belong to the main window, which is disabled while the
    // progress window shows.
    if (m_pProgress->IsShown()) m_pProgress->End();
    // Sent before the check for quitting, so listeners get the results in that case too.
    emit batchOver(results);
    m_strLastHeading = CInformationDlg::Heading(results);
    m_lastProblems = CInformationDlg::ProblemLines(results);
    m_lastCopyLines.clear();
    if (m_bQuitting) return;  // the window is closing: no completion window, no notice
    // Done before the completion window is built, because that window shows the lines of the copy.
    if (m_pSettings && m_pSettings->bCopyToPspWhenDone) m_lastCopyLines = CopyToPsp(results);

    int converted = 0;
    for (const BatchJobResult& r : results)
        if (r.outcome == BatchJobResult::Outcome::Converted) ++converted;
    // The notice is for a user who is working in another window. Every result other than Converted
    // is counted as failed: 5 results with 3 converted give 3 and 2.
    if (notifyFinished && !m_pMainWindow->isActiveWindow())
        notifyFinished(converted, int(results.size()) - converted);

    const QString folder = QString::fromStdString(outputFolder);
    CInformationDlg dialog(m_pMainWindow, folder, results, m_lastCopyLines);
    int choice = showInformation ? showInformation(dialog) : CInformationDlg::kClosed;
    if (choice == CInformationDlg::kOpenFolder) {
        if (openFolder) openFolder(folder);
    } else if (choice == CInformationDlg::kTransfer) {
        emit transferRequested(folder);
    }
}

QStringList CBatchDriver::CopyToPsp(const std::vector<BatchJobResult>& results) {
    const SendToPspPlan prepared = PrepareSendToPsp(ConvertedPairFiles(results), driveEnvironment);
    // Stays at its default when the plan is not ready; the summary is built from the plan and the
    // outcome in either case.
    CopyOutcome outcome;
    if (prepared.status == SendToPspPlan::Status::Ready) {
        CCopyProgressDlg progress(prepared.plan, m_pMainWindow, copyHooks);
        outcome = progress.Run();
    }
    QStringList lines;
    for (const std::string& line : SendToPspSummary(prepared, outcome)) lines << QString::fromStdString(line);
    LogMessage(kLogInfo, "Copy to the PSP when done: %s", lines.join(QStringLiteral(" ")).toUtf8().constData());
    return lines;
}
