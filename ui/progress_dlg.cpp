#include "ui/progress_dlg.h"

#include <QApplication>
#include <QCloseEvent>
#include <QRegularExpression>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWindow>

#include "ui/dialog_units.h"
#include "ui/keyboard_access.h"
#include "ui/skin.h"

CProgressDlg::CProgressDlg(QWidget* mainWindow)
    : QDialog(nullptr, Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint),
      m_pMainWindow(mainWindow) {
    // Not a child of the main window: that one is disabled while this shows,
    // and a disabled parent would disable this window too.
    setObjectName(QStringLiteral("ProgressDialog"));
    setModal(false);
    setFont(DialogFont());
    SkinWindow(this, "Dialog");
    DialogUnits du(font());
    setFixedWidth(du.X(260));

    m_pText = new QLabel(this);
    m_pText->setObjectName(QStringLiteral("1059"));
    m_pText->setAlignment(Qt::AlignCenter);
    m_pBar = new QProgressBar(this);
    m_pBar->setObjectName(QStringLiteral("1003"));
    m_pBar->setAccessibleName(QStringLiteral("Progress"));
    m_pBar->setTextVisible(false);
    m_pBatch = new QLabel(this);
    m_pBatch->setObjectName(QStringLiteral("batchLine"));
    m_pBatch->setAlignment(Qt::AlignCenter);
    SkinWindow(m_pBatch, "Note");
    m_pCancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_pCancel->setObjectName(QStringLiteral("1034"));
    m_pCancel->setAutoDefault(false);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(du.X(8), du.Y(7), du.X(8), du.Y(7));
    layout->setSpacing(du.Y(4));
    layout->addWidget(m_pText);
    layout->addWidget(m_pBar);
    layout->addWidget(m_pBatch);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(m_pCancel);
    row->addStretch(1);
    layout->addLayout(row);
    connect(m_pCancel, &QPushButton::clicked, this, &CProgressDlg::onCancel);
    PressFocusedButtonOnEnter(this);
    // One size for every file: the lines keep their height when empty.
    for (QLabel* l : {m_pText, m_pBatch}) l->setFixedHeight(l->fontMetrics().lineSpacing() + 2);
    m_pBar->setRange(0, 10000);
    setFixedHeight(sizeHint().height());
}

void CProgressDlg::Reset() {
    m_pBar->setRange(0, 10000);
    m_pBar->setValue(0);
    m_pText->clear();
}

int CProgressDlg::BarHundredths() const { return m_pBar->value(); }

void CProgressDlg::Begin(const QString& caption, int mode) {
    m_nMode = mode;
    Reset();
    if (m_bShown) {
        // The next file of the batch: same window, same place.
        setWindowTitle(caption);
        return;
    }
    if (m_pMainWindow && m_pMainWindow->isEnabled()) {
        m_pMainWindow->setEnabled(false);
        m_bDisabledOwner = true;
    }
    setWindowTitle(caption);
    if (m_pMainWindow && m_pMainWindow->windowHandle()) {
        winId();
        windowHandle()->setTransientParent(m_pMainWindow->windowHandle());
    }
    if (m_pMainWindow) {
        QPoint centre = m_pMainWindow->geometry().center();
        move(centre - QPoint(width() / 2, height() / 2));
    }
    show();
    m_bShown = true;
    Reset();
    // Painted before the engine takes the thread for the first time.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    repaint();
}

void CProgressDlg::Update(int percent, const QString& text) {
    static const QRegularExpression finished(QStringLiteral("Finished ([0-9]+(?:\\.[0-9]+)?)%"));
    int hundredths = std::clamp(percent, 0, 100) * 100;
    const QRegularExpressionMatch m = finished.match(text);
    if (m.hasMatch()) hundredths = std::clamp(int(m.captured(1).toDouble() * 100.0 + 0.5), 0, 10000);
    m_pBar->setValue(hundredths);
    m_pText->setText(text);
}

void CProgressDlg::SetBatchLine(const QString& text) { m_pBatch->setText(text); }

void CProgressDlg::End() {
    if (m_bDisabledOwner && m_pMainWindow) {
        m_pMainWindow->setEnabled(true);
        m_pMainWindow->show();
        // The keyboard goes back to the main window.
        m_pMainWindow->activateWindow();
    }
    m_bDisabledOwner = false;
    m_bShown = false;
    hide();
}

void CProgressDlg::onCancel() {
    if (m_nMode == kModeConvert) emit stopRequested();
}

// Escape and the close box ask for a stop; only End closes the window.
void CProgressDlg::reject() { onCancel(); }

void CProgressDlg::closeEvent(QCloseEvent* event) {
    event->ignore();
    onCancel();
}
