// The completion window after a batch. When every file converted it reads
// "Mission accomplished!"; otherwise it says so and names every file that
// did not convert with its reason. It offers to open the output folder or
// to go on to the transfer window.
#pragma once

#include <QDialog>
#include <vector>

#include "convert/batch.h"

class QLabel;
class QPushButton;
class QTextBrowser;

class CInformationDlg : public QDialog {
    Q_OBJECT
  public:
    enum Choice { kClosed = 0, kOpenFolder = 1, kTransfer = 2 };

    // copyLines: what "Copy to the PSP when done" did, shown under the
    // files that need attention; empty when no copy was asked for.
    CInformationDlg(QWidget* owner, const QString& outputFolder, const std::vector<BatchJobResult>& results = {},
                    const QStringList& copyLines = {});

    // What the user chose (the dialog's result).
    Choice Chosen() const { return m_choice; }

    // The heading: "Mission accomplished!" when every job converted.
    static QString Heading(const std::vector<BatchJobResult>& results);
    // One line per job that needs a word: those that did not convert, with
    // their reason, and those converted with a note (damaged pictures).
    static QStringList ProblemLines(const std::vector<BatchJobResult>& results);
    static bool AllConverted(const std::vector<BatchJobResult>& results);
    // No job left a playable MP4: the window offers no transfer, and its
    // close button reads "Close".
    static bool NothingConverted(const std::vector<BatchJobResult>& results);

    QLabel* HeadingLabel() const { return m_pHeading; }
    QLabel* FolderLine() const { return m_pFolder; }
    // The copy's summary; null when no copy was asked for.
    QLabel* CopySummary() const { return m_pCopy; }
    QTextBrowser* Problems() const { return m_pProblems; }
    QPushButton* OpenFolderButton() const { return m_pOpen; }
    QPushButton* TransferButton() const { return m_pTransfer; }
    QPushButton* CancelButton() const { return m_pCancel; }

  private:
    QLabel* m_pHeading = nullptr;
    QLabel* m_pFolder = nullptr;
    QLabel* m_pCopy = nullptr;
    QTextBrowser* m_pProblems = nullptr;
    QPushButton* m_pOpen = nullptr;
    QPushButton* m_pTransfer = nullptr;
    QPushButton* m_pCancel = nullptr;
    Choice m_choice = kClosed;
};
