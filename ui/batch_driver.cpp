#include "ui/batch_driver.h"

#include <QApplication>
#include <QDesktopServices>
#include <QUrl>
#include <cstring>

#include "app/log.h"
#include "app/settings.h"
#include "platform/clock.h"
#include "platform/notify.h"
#include "ui/event_pump.h"
#include "ui/information_dlg.h"
#include "ui/progress_dlg.h"

CBatchDriver::CBatchDriver(QWidget* mainWindow, UiPrompts& prompts)
    : QObject(mainWindow), m_pMainWindow(mainWindow), m_prompts(prompts), m_batch(m_converter, *this) {
    m_pProgress = std::make_unique<CProgressDlg>(mainWindow);
    connect(m_pProgress.get(), &CProgressDlg::stopRequested, this, &CBatchDriver::StopConvert);
    InstallEventPump();
    showInformation = [](CInformationDlg& dialog) { return dialog.exec(); };
    openFolder = [](const QString& folder) { QDesktopServices::openUrl(QUrl::fromLocalFile(folder)); };
    notifyFinished = [](int converted, int failed) {
        std::string body = std::to_string(converted) + (converted == 1 ? " file" : " files") + " converted";
        if (failed > 0) body += ", " + std::to_string(failed) + " failed";
        platform::ShowDesktopNotification("Tavelo PSP Video Converter: conversion finished", body + ".");
    };
}

CBatchDriver::~CBatchDriver() = default;

BatchStatus CBatchDriver::Run(const VideoItemList& items, ConversionSettings& settings) {
    if (m_bInRun || m_batch.InLoop()) return BatchStatus::Busy;
    m_bInRun = true;
    m_pSettings = &settings;
    m_nBatchStartMs = platform::MillisecondClock();
    m_dFramesTotal = m_dFramesDone = m_dJobFrames = m_dJobFraction = 0;
    ResetPumpGap();
    BatchStatus status = m_batch.Run(items, settings);
    if (m_pProgress->IsShown()) m_pProgress->End();
    m_pSettings = nullptr;
    m_bInRun = false;
    LogMessage(kLogInfo, "Longest wait between two event pumps: %lld ms over %lld pumps",
               static_cast<long long>(MaxPumpGapMicroseconds() / 1000), static_cast<long long>(PumpCalls()));
    return status;
}

void CBatchDriver::StopConvert() { m_batch.StopConvert(); }

QWidget* CBatchDriver::PromptOwner() const {
    // The main window is disabled while the progress window shows.
    return m_pProgress->IsShown() ? static_cast<QWidget*>(m_pProgress.get()) : m_pMainWindow;
}

void CBatchDriver::ShowMessage(const std::string& text) {
    if (m_prompts.message) m_prompts.message(PromptOwner(), QString::fromStdString(text));
}

bool CBatchDriver::AskYesNo(const std::string& question) {
    return m_prompts.question ? m_prompts.question(PromptOwner(), QString::fromStdString(question)) : false;
}

void CBatchDriver::ClosePreview() { emit closePreviewRequested(); }

QString CBatchDriver::BatchLineText(int index, int count, int64_t elapsedMs, double framesDone, double framesTotal) {
    QString left = QStringLiteral("--:--:--");
    if (framesDone > 0 && framesTotal >= framesDone && elapsedMs > 0) {
        double seconds = double(elapsedMs) / 1000.0 * (framesTotal - framesDone) / framesDone;
        left = QString::fromLatin1(FormatTimeText(static_cast<int64_t>(seconds)));
    }
    return QStringLiteral("File %1 of %2; Time left for all files: %3").arg(index + 1).arg(count).arg(left);
}

void CBatchDriver::ShowBatchLine() {
    double done = m_dFramesDone + m_dJobFraction * m_dJobFrames;
    m_pProgress->SetBatchLine(BatchLineText(m_nIndex, m_nCount, platform::MillisecondClock() - m_nBatchStartMs, done,
                                            m_dFramesTotal));
}

void CBatchDriver::BeginJob(int index, int count, const std::string& caption) {
    if (index == 0 || m_dFramesTotal <= 0) {
        // The whole batch's frame count, for the time left over all files.
        m_dFramesTotal = 0;
        double rate = m_pSettings ? m_pSettings->dOutputFramerate : 0;
        for (const SourceInformation& job : m_batch.Jobs())
            m_dFramesTotal += double(CBatchConversion::JobTotalFrames(job, rate));
    }
    m_nIndex = index;
    m_nCount = count;
    m_dJobFraction = 0;
    m_dJobFrames = 0;
    if (index >= 0 && size_t(index) < m_batch.Jobs().size() && m_pSettings)
        m_dJobFrames =
            double(CBatchConversion::JobTotalFrames(m_batch.Jobs()[size_t(index)], m_pSettings->dOutputFramerate));
    m_pProgress->Begin(QString::fromStdString(caption), CProgressDlg::kModeConvert);
    ShowBatchLine();
}

void CBatchDriver::UpdateProgress(int percent, const std::string& text) {
    // The finer share of the job from the text ("Finished 24.93%;").
    double fraction = percent / 100.0;
    const char* finished = std::strstr(text.c_str(), "Finished ");
    double precise = 0;
    if (finished && std::sscanf(finished + 9, "%lf", &precise) == 1) fraction = precise / 100.0;
    m_dJobFraction = std::clamp(fraction, 0.0, 1.0);
    m_pProgress->Update(percent, QString::fromStdString(text));
    ShowBatchLine();
}

void CBatchDriver::EndJob(int index, const BatchJobResult& result) {
    m_dFramesDone += m_dJobFrames;
    m_dJobFrames = 0;
    m_dJobFraction = 0;
    m_pProgress->End();
}

void CBatchDriver::SaveSettings(const ConversionSettings& settings) { ::SaveSettings(settings); }

void CBatchDriver::Finished(const std::string& outputFolder, const std::vector<BatchJobResult>& results) {
    if (m_pProgress->IsShown()) m_pProgress->End();
    m_strLastHeading = CInformationDlg::Heading(results);
    m_lastProblems = CInformationDlg::ProblemLines(results);

    int converted = 0;
    for (const BatchJobResult& r : results)
        if (r.outcome == BatchJobResult::Outcome::Converted) ++converted;
    if (notifyFinished && !m_pMainWindow->isActiveWindow())
        notifyFinished(converted, int(results.size()) - converted);

    const QString folder = QString::fromStdString(outputFolder);
    CInformationDlg dialog(m_pMainWindow, folder, results);
    int choice = showInformation ? showInformation(dialog) : CInformationDlg::kClosed;
    if (choice == CInformationDlg::kOpenFolder) {
        if (openFolder) openFolder(folder);
    } else if (choice == CInformationDlg::kTransfer) {
        emit transferRequested(folder);
    }
}
