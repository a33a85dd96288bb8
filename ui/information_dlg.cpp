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

QString Reason(const BatchJobResult& r) {
    QString why = QString::fromStdString(r.strError).trimmed();
    // The engine's texts often begin with the file's own name.
    const QString prefix = QString::fromStdString(r.strSource) + QStringLiteral(": ");
    if (why.startsWith(prefix)) why = why.mid(prefix.size());
    switch (r.outcome) {
        case Outcome::Stopped:
            return QStringLiteral("stopped by Cancel; the file holds only the part converted before");
        case Outcome::Failed:
            return why.isEmpty() ? QStringLiteral("the conversion failed") : why;
        case Outcome::Refused:
            return why.isEmpty() ? QStringLiteral("refused") : why;
        case Outcome::NotRun:
            return why.isEmpty() ? QStringLiteral("not converted") : why;
        case Outcome::Converted:
            break;
    }
    return why;
}

}  // namespace

bool CInformationDlg::AllConverted(const std::vector<BatchJobResult>& results) {
    for (const BatchJobResult& r : results)
        if (r.outcome != Outcome::Converted) return false;
    return true;
}

QString CInformationDlg::Heading(const std::vector<BatchJobResult>& results) {
    if (AllConverted(results)) return QStringLiteral("Mission accomplished!");
    int failed = 0;
    for (const BatchJobResult& r : results)
        if (r.outcome != Outcome::Converted) ++failed;
    if (failed == int(results.size()))
        return failed == 1 ? QStringLiteral("The file was not converted.")
                           : QStringLiteral("None of the %1 files was converted.").arg(failed);
    return QStringLiteral("%1 of %2 files were not converted.").arg(failed).arg(results.size());
}

QStringList CInformationDlg::ProblemLines(const std::vector<BatchJobResult>& results) {
    QStringList lines;
    for (const BatchJobResult& r : results) {
        const QString name = QString::fromStdString(r.strSource);
        if (r.outcome != Outcome::Converted)
            lines << QStringLiteral("%1: %2").arg(name, Reason(r));
        else if (!r.strError.empty())
            lines << QStringLiteral("%1: converted, with a problem on the way: %2").arg(name, Reason(r));
    }
    return lines;
}

CInformationDlg::CInformationDlg(QWidget* owner, const QString& outputFolder,
                                 const std::vector<BatchJobResult>& results)
    : QDialog(owner) {
    setWindowTitle(QStringLiteral("Information"));
    setObjectName(QStringLiteral("InformationDialog"));
    setFont(DialogFont());
    SkinWindow(this, "Dialog");
    DialogUnits du(font());
    const bool success = AllConverted(results);

    m_pHeading = new QLabel(Heading(results), this);
    m_pHeading->setObjectName(QStringLiteral("heading"));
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
        const bool converted = r.outcome == Outcome::Converted;
        if (converted && r.strError.empty()) continue;
        QFileInfo file(QString::fromStdString(r.strSource));
        QString reason = converted ? QStringLiteral("Converted, with a problem on the way: ") + Reason(r) : Reason(r);
        html += QStringLiteral("<p style='margin:0 0 6px 0'><b>%1</b> <span style='color:#5b6b82'>(%2)</span><br>"
                               "<span style='color:%3'>%4</span></p>")
                    .arg(file.fileName().toHtmlEscaped(), file.absolutePath().toHtmlEscaped(),
                         converted ? QStringLiteral("#6b5a12") : QStringLiteral("#a12a1e"), reason.toHtmlEscaped());
        ++entries;
    }
    if (entries > 0) {
        m_pProblems = new QTextBrowser(this);
        m_pProblems->setObjectName(QStringLiteral("problems"));
        m_pProblems->setAccessibleName(QStringLiteral("Files that need attention"));
        m_pProblems->setHtml(html);
        m_pProblems->setFixedHeight(du.Y(std::clamp(entries * 22, 26, 90)));
        layout->addWidget(m_pProblems);
    }

    layout->addWidget(new QLabel(QStringLiteral("Output Location:"), this));
    m_pFolder = new QLabel(outputFolder, this);
    m_pFolder->setObjectName(QStringLiteral("1065"));
    m_pFolder->setTextInteractionFlags(Qt::TextSelectableByMouse);
    SkinWindow(m_pFolder, "Path");
    layout->addWidget(m_pFolder);

    auto* hint = new QLabel(
        QStringLiteral("Next Step: Connect PSP to your computer using a USB cable. And then click \n"
                       "\"Transfer to PSP\" button."),
        this);
    hint->setWordWrap(false);
    layout->addWidget(hint);

    m_pCancel = new QPushButton(QStringLiteral("Cancel"), this);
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
    m_pOpen->setDefault(true);

    connect(m_pCancel, &QPushButton::clicked, this, [this] { done(m_choice = kClosed); });
    connect(m_pOpen, &QPushButton::clicked, this, [this] { done(m_choice = kOpenFolder); });
    connect(m_pTransfer, &QPushButton::clicked, this, [this] { done(m_choice = kTransfer); });
    setMinimumWidth(du.X(260));
}
