// CCopyProgressDlg: copies a transfer plan on a worker thread while showing
// the bytes and files done, the speed and the time left, with Cancel.
#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <atomic>
#include <mutex>
#include <thread>

#include "transfer/psp_copier.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

class CCopyProgressDlg : public QDialog {
    Q_OBJECT
  public:
    // The plan is copied; hooks let tests stand in for the writes.
    CCopyProgressDlg(const TransferPlan& plan, QWidget* parent = nullptr, CopyHooks hooks = {});
    ~CCopyProgressDlg() override;

    // Shows the dialog modally until the copy ends; returns how it ended.
    CopyOutcome Run();

    // As the Cancel button does: the file in progress is abandoned.
    void RequestCancel();

  signals:
    // Emitted on the window's thread at every refresh (tests watch it).
    void progressShown(qint64 bytesDone, int filesDone);

  protected:
    void reject() override;  // Escape and the close box cancel the copy

  private:
    void Refresh();

    TransferPlan m_plan;
    CopyHooks m_hooks;
    std::atomic<bool> m_bCancel{false};
    std::atomic<bool> m_bFinished{false};
    std::mutex m_mutex;
    CopyProgress m_progress;  // guarded by m_mutex
    CopyOutcome m_outcome;    // written by the worker before m_bFinished
    std::thread m_worker;
    QElapsedTimer m_clock;

    QLabel* m_pFileLabel = nullptr;
    QLabel* m_pBytesLabel = nullptr;
    QLabel* m_pRateLabel = nullptr;
    QProgressBar* m_pBar = nullptr;
    QPushButton* m_pCancel = nullptr;
    QTimer* m_pTimer = nullptr;
};
