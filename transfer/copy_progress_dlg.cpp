/*
 * Runs a planned copy on a worker thread while the window's own event loop stays responsive. The
 * worker replaces a progress snapshot under a mutex, and a 100 ms timer on the window's thread
 * reads it and redraws the labels and the bar. Cancel travels the other way, as an atomic flag
 * handed to the copier. Cancelling does not close the window; the refresh that finds the worker
 * finished does.
 */
#include "transfer/copy_progress_dlg.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

CCopyProgressDlg::CCopyProgressDlg(const TransferPlan& plan, QWidget* parent, CopyHooks hooks)
    : QDialog(parent), m_plan(plan), m_hooks(std::move(hooks)) {
    setWindowTitle("Copying to PSP");
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    m_pFileLabel = new QLabel(this);
    m_pBytesLabel = new QLabel(this);
    m_pRateLabel = new QLabel(this);
    m_pBar = new QProgressBar(this);
    // The bar counts in thousandths because its values are ints, while the byte counts are 64 bits
    // wide.
    m_pBar->setRange(0, 1000);
    m_pBar->setAccessibleName("Copy progress");
    m_pCancel = new QPushButton("Cancel", this);
    m_pCancel->setAccessibleName("Cancel");
    layout->addWidget(m_pFileLabel);
    layout->addWidget(m_pBar);
    layout->addWidget(m_pBytesLabel);
    layout->addWidget(m_pRateLabel);
    layout->addWidget(m_pCancel, 0, Qt::AlignRight);
    setMinimumWidth(420);
    connect(m_pCancel, &QPushButton::clicked, this, &CCopyProgressDlg::RequestCancel);

    m_pTimer = new QTimer(this);
    m_pTimer->setInterval(100);
    connect(m_pTimer, &QTimer::timeout, this, &CCopyProgressDlg::Refresh);
    m_progress.ullBytesTotal = plan.ullTotalBytes;
    m_progress.nFileCount = static_cast<int>(plan.items.size());
}

CCopyProgressDlg::~CCopyProgressDlg() {
    // Destroying a thread that is still joinable ends the program, so a copy still running is told
    // to stop and waited for.
    m_bCancel = true;
    if (m_worker.joinable()) m_worker.join();
}

CopyOutcome CCopyProgressDlg::Run() {
    m_clock.start();
    m_worker = std::thread([this] {
        CopyOutcome outcome = CopyPlannedFiles(
            m_plan, m_bCancel,
            [this](const CopyProgress& p) {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_progress = p;
            },
            m_hooks);
        // Needs no lock: Run reads the outcome after the join.
        m_outcome = std::move(outcome);
        m_bFinished = true;
    });
    Refresh();
    m_pTimer->start();
    exec();
    m_pTimer->stop();
    m_worker.join();
    return m_outcome;
}

void CCopyProgressDlg::RequestCancel() {
    m_bCancel = true;
    m_pCancel->setEnabled(false);
    m_pFileLabel->setText("Cancelling...");
}

void CCopyProgressDlg::reject() {
    // The window stays until the worker has removed its unfinished file.
    RequestCancel();
}

void CCopyProgressDlg::Refresh() {
    CopyProgress p;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        p = m_progress;
    }
    if (!m_bCancel) {
        // The file in progress counts as one more than those done; the cap shows "5 of 5" at the
        // end, not "6 of 5".
        const int shown = std::min(p.nFilesDone + 1, p.nFileCount);
        m_pFileLabel->setText(QString("Copying %1 (file %2 of %3)")
                                  .arg(QString::fromStdString(p.strCurrent))
                                  .arg(shown)
                                  .arg(p.nFileCount));
    }
    // 300 of 1200 bytes gives 250; an empty plan gives 0 instead of dividing by zero.
    m_pBar->setValue(p.ullBytesTotal ? static_cast<int>(p.ullBytesDone * 1000 / p.ullBytesTotal) : 0);
    m_pBytesLabel->setText(QString("%1 of %2 copied, %3 of %4 files")
                               .arg(QString::fromStdString(FormatByteSize(p.ullBytesDone)))
                               .arg(QString::fromStdString(FormatByteSize(p.ullBytesTotal)))
                               .arg(p.nFilesDone)
                               .arg(p.nFileCount));
    const TransferRateText rate =
        FormatTransferRate(p.ullBytesDone, p.ullBytesTotal, static_cast<double>(m_clock.elapsed()) / 1000.0);
    m_pRateLabel->setText(QString("Speed: %1    Time left: %2")
                              .arg(QString::fromStdString(rate.strSpeed))
                              .arg(QString::fromStdString(rate.strTimeLeft)));
    emit progressShown(static_cast<qint64>(p.ullBytesDone), p.nFilesDone);
    // Run calls this once before exec shows the window. If the copy has already ended by then,
    // closing is left to a later timer tick, when there is a modal loop to end.
    if (m_bFinished && isVisible()) done(QDialog::Accepted);
}
