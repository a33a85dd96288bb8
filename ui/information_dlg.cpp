/*
 * Turns the results of a batch into a heading, a list of files with remarks and a hint for the
 * next step. The static methods work on the results alone and need no window; the constructor
 * calls them and builds all its widgets once, so later changes to the results do not show. One
 * filter and one wording serve both the window and ProblemLines, which keeps the two in agreement.
 * Each button stores its choice and ends the dialog with the same number.
 */
#include "ui/information_dlg.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "ui/dialog_units.h"
#include "ui/skin.h"

namespace {

using Outcome = BatchJobResult::Outcome;

// The job's outcome in one line ("failed: ...", "stopped at 00:00:12",
// "converted, 3 damaged pictures skipped"), without the file's own name
// that the engine's texts often begin with.
QString Reason(const BatchJobResult& r) {
    // Works on a copy, because the prefix is cut from the text before JobOutcomeText sees it.
    BatchJobResult shown = r;
    const std::string prefix = r.strSource + ": ";
    // rfind with position 0 only tests the start of the text. With the source "a.avi", "a.avi: no
    // picture" becomes "no picture", while a name further inside the text stays.
    if (shown.strError.rfind(prefix, 0) == 0) shown.strError.erase(0, prefix.size());
    // Only a converted job without damaged pictures gets this wording; one with damaged pictures
    // goes to JobOutcomeText, even if it has an error text too.
    if (shown.outcome == Outcome::Converted && shown.nDamagedPictures == 0 && !shown.strError.empty())
        return QStringLiteral("converted, with a problem on the way: ") + QString::fromStdString(shown.strError);
    return QString::fromStdString(JobOutcomeText(shown));
}

// Whether the job gets a line: it did not convert, or it converted with a
// problem worth knowing.
bool NeedsALine(const BatchJobResult& r) {
    return r.outcome != Outcome::Converted || r.nDamagedPictures > 0 || !r.strError.empty();
}

}  // namespace

// One playable output is enough for false, and a file stopped early can provide it. An empty list
// gives true.
bool CInformationDlg::NothingConverted(const std::vector<BatchJobResult>& results) {
    for (const BatchJobResult& r : results)
        if (HasPlayableOutput(r)) return false;
    return true;
}

// Looks at the outcome only: a job converted with damaged pictures still counts, so the good
// heading can stand above a list of remarks.
bool CInformationDlg::AllConverted(const std::vector<BatchJobResult>& results) {
    for (const BatchJobResult& r : results)
        if (r.outcome != Outcome::Converted) return false;
    return true;
}

QString CInformationDlg::Heading(const std::vector<BatchJobResult>& results) {
    if (AllConverted(results)) return QStringLiteral("Mission accomplished!");
    // Only the jobs without a playable MP4 count as not converted; a file
    // stopped early keeps what it holds.
    int failed = 0, stopped = 0;
    // With five files, three converted, one stopped but playable and one without output, failed is
    // 1 and stopped is 1. The heading is then "1 of 5 files were not converted."; stopped files
    // are mentioned only when failed is 0.
    for (const BatchJobResult& r : results) {
        if (!HasPlayableOutput(r))
            ++failed;
        else if (r.outcome == Outcome::Stopped)
            ++stopped;
    }
    if (failed == 0)
        return stopped == 1 && results.size() == 1
                   ? QStringLiteral("The file was stopped before its end.")
                   : QStringLiteral("%1 of %2 files were stopped before their end.").arg(stopped).arg(results.size());
    // A batch of one file has its own sentence, so that it does not read "None of the 1 files".
    if (failed == int(results.size()))
        return failed == 1 ? QStringLiteral("The file was not converted.")
                           : QStringLiteral("None of the %1 files was converted.").arg(failed);
    return QStringLiteral("%1 of %2 files were not converted.").arg(failed).arg(results.size());
}

// Gives the source as it is stored, path included, where the window splits it into name and
// folder. The order is that of the results.
QStringList CInformationDlg::ProblemLines(const std::vector<BatchJobResult>& results) {
    QStringList lines;
    for (const BatchJobResult& r : results)
        if (NeedsALine(r)) lines << QString::fromStdString(r.strSource) + QStringLiteral(": ") + Reason(r);
    return lines;
}

CInformationDlg::CInformationDlg(QWidget* owner, const QString& outputFolder,
                                 const std::vector<BatchJobResult>& results, const QStringList& copyLines)
    : QDialog(owner) {
    setWindowTitle(QStringLiteral("Information"));
    setObjectName(QStringLiteral("InformationDialog"));
    // The font is set before the units are made, since DialogUnits measures font() and all margins
    // below follow from it.
    setFont(DialogFont());
    SkinWindow(this, "Dialog");
    DialogUnits du(font());
    const bool success = AllConverted(results);

    m_pHeading = new QLabel(Heading(results), this);
    m_pHeading->setObjectName(QStringLiteral("heading"));
    // Screen readers announce the window with its caption and this text.
    setAccessibleDescription(m_pHeading->text());
    SkinWindow(m_pHeading, success ? "Heading" : "HeadingProblem");

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(du.X(10), du.Y(8), du.X(10), du.Y(8));
    layout->setSpacing(du.Y(4));
    layout->addWidget(m_pHeading);

    // Every file that did not convert, and every one converted with a
    // problem: its name, its folder and the reason.
    QString html;
    int entries = 0;
    for (const BatchJobResult& r : results) {
        if (!NeedsALine(r)) continue;
        const bool converted = r.outcome == Outcome::Converted;
        QFileInfo file(QString::fromStdString(r.strSource));
        QString reason = Reason(r);
        // Reasons begin in lower case to follow "name: " in ProblemLines; here they stand on their
        // own line.
        if (!reason.isEmpty()) reason[0] = reason[0].toUpper();
        // Name, folder and reason are escaped, so a file called "a<b&c.avi" shows as written and
        // is not read as markup. The four values go into one arg call, which fills them in a
        // single pass: a "%1" inside a file name is not replaced again.
        html += QStringLiteral("<p style='margin:0 0 6px 0'><b>%1</b> <span style='color:#5b6b82'>(%2)</span><br>"
                               "<span style='color:%3'>%4</span></p>")
                    .arg(file.fileName().toHtmlEscaped(), file.absolutePath().toHtmlEscaped(),
                         converted ? QStringLiteral("#6b5a12") : QStringLiteral("#a12a1e"), reason.toHtmlEscaped());
        ++entries;
    }
    // Without entries no browser is made and Problems() returns null.
    if (entries > 0) {
        m_pProblems = new QTextBrowser(this);
        m_pProblems->setObjectName(QStringLiteral("problems"));
        m_pProblems->setAccessibleName(QStringLiteral("Files that need attention"));
        m_pProblems->setHtml(html);
        // Height in dialog units: one entry gives 26, two give 44, four give 88, and from five on
        // it stays at 90 and the browser scrolls.
        m_pProblems->setFixedHeight(du.Y(std::clamp(entries * 22, 26, 90)));
        layout->addWidget(m_pProblems);
    }

    if (!copyLines.isEmpty()) {
        m_pCopy = new QLabel(copyLines.join(QLatin1Char('\n')), this);
        m_pCopy->setObjectName(QStringLiteral("copySummary"));
        m_pCopy->setWordWrap(true);
        m_pCopy->setTextInteractionFlags(Qt::TextSelectableByMouse);
        m_pCopy->setAccessibleName(QStringLiteral("Copy to the PSP"));
        layout->addWidget(m_pCopy);
    }

    layout->addWidget(new QLabel(QStringLiteral("Output Location:"), this));
    m_pFolder = new QLabel(outputFolder, this);
    m_pFolder->setObjectName(QStringLiteral("1065"));
    m_pFolder->setTextInteractionFlags(Qt::TextSelectableByMouse);
    SkinWindow(m_pFolder, "Path");
    layout->addWidget(m_pFolder);

    // With nothing to transfer, the next step is to mend what failed.
    const bool nothing = NothingConverted(results);
    // The first line of the copy's summary tells whether the copy worked. This compares its
    // wording, so the text and whoever writes that line have to change together.
    const bool copied = !copyLines.isEmpty() && copyLines.front().startsWith(QStringLiteral("Copied to the PSP"));
    // Nothing converted is tested first and wins over a finished copy.
    auto* hint = new QLabel(
        nothing ? QStringLiteral("Next Step: See above why each file was not converted, put it right, and click\n"
                                 "\"Start now\" again. There is nothing to transfer to the PSP.")
        : copied ? QStringLiteral("Next Step: Click \"Transfer to PSP\" to see the videos on the PSP\n"
                                  "and to remove the PSP safely before you pull the cable.")
                 : QStringLiteral("Next Step: Connect PSP to your computer using a USB cable. And then click \n"
                                  "\"Transfer to PSP\" button."),
        this);
    hint->setObjectName(QStringLiteral("nextStep"));
    hint->setWordWrap(false);
    layout->addWidget(hint);

    m_pCancel = new QPushButton(nothing ? QStringLiteral("Close") : QStringLiteral("Cancel"), this);
    m_pCancel->setObjectName(QStringLiteral("1075"));
    m_pOpen = new QPushButton(QStringLiteral("Open Output Folder"), this);
    m_pOpen->setObjectName(QStringLiteral("1063"));
    m_pTransfer = new QPushButton(QStringLiteral("Transfer to PSP"), this);
    m_pTransfer->setObjectName(QStringLiteral("1064"));
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(m_pCancel);
    row->addWidget(m_pOpen);
    row->addWidget(m_pTransfer);
    layout->addSpacing(du.Y(4));
    layout->addLayout(row);
    // Enter opens the output folder, or closes the window when nothing was converted. The transfer
    // button is then hidden but still exists, so TransferButton() is not null.
    m_pOpen->setDefault(!nothing);
    if (nothing) {
        m_pTransfer->hide();
        m_pCancel->setDefault(true);
    }

    // The choice is stored and passed to done() in one step, so Chosen() and the dialog's result
    // agree. Escape stores nothing, and they agree there too: a rejected QDialog returns 0, which
    // is kClosed, the initial choice.
    connect(m_pCancel, &QPushButton::clicked, this, [this] { done(m_choice = kClosed); });
    connect(m_pOpen, &QPushButton::clicked, this, [this] { done(m_choice = kOpenFolder); });
    connect(m_pTransfer, &QPushButton::clicked, this, [this] { done(m_choice = kTransfer); });
    setMinimumWidth(du.X(260));
}
