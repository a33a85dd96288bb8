/*
 * Builds a window that reports the files that could not be opened, with a bold headline, the file
 * and the reason for each. The constructor does the work: it fills one list widget and then puts
 * it straight into the window or, when there are many entries, into a scroll area. Three member
 * lists collect the labels in step, so the same index in each belongs to the same file. OK ends
 * the dialog as accepted, Cancel as rejected.
 */
#include "ui/no_decoder_dlg.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "ui/keyboard_access.h"
#include "ui/skin.h"

namespace {
constexpr int kTextWidth = 560;
// Narrower lines would break a path or a reason every few words.
constexpr int kLeastTextWidth = 420;
// More entries than this scroll inside the window.
constexpr int kEntriesWithoutScrolling = 4;

// The same object name goes to the matching label of each entry, so a lookup by name can find
// several. The text can be selected with the mouse, which lets the user copy a path or a reason.
QLabel* Line(QWidget* parent, const QString& text, const char* name, bool bold) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setWordWrap(true);
    label->setMaximumWidth(kTextWidth);
    label->setMinimumWidth(kLeastTextWidth);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    if (bold) {
        QFont f = label->font();
        f.setBold(true);
        label->setFont(f);
    }
    return label;
}
}  // namespace

NoDecoderDialog::NoDecoderDialog(QWidget* parent, const QList<NotOpenedFile>& files) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Information"));
    setObjectName(QStringLiteral("NoDecoderDialog"));
    SkinWindow(this, "Dialog");
    auto* layout = new QVBoxLayout(this);
    if (files.size() > 1) {
        auto* intro = new QLabel(QStringLiteral("These %1 files could not be added:").arg(files.size()), this);
        intro->setObjectName(QStringLiteral("intro"));
        layout->addWidget(intro);
    }
    // Made without a parent because its place depends on the number of files. Both branches below
    // give it an owner: the scroll area takes it over, or setParent ties it to the dialog.
    auto* list = new QWidget;
    auto* entries = new QVBoxLayout(list);
    entries->setContentsMargins(0, 0, 0, 0);
    for (const NotOpenedFile& f : files) {
        QLabel* headline = Line(list, f.headline, "headline", true);
        QLabel* file = Line(list, f.file, "file", false);
        file->setToolTip(f.file);
        file->setAccessibleName(QStringLiteral("File %1").arg(QFileInfo(f.file).fileName()));
        QString reason = f.reason;
        // An empty reason has no first character to change, hence the check. Otherwise "no codec
        // found" becomes "No codec found."; an empty one still gets its label, which keeps the
        // three lists the same length.
        if (!reason.isEmpty()) {
            reason[0] = reason[0].toUpper();
            if (!reason.endsWith(QLatin1Char('.'))) reason += QLatin1Char('.');
        }
        QLabel* why = Line(list, reason, "reason", false);
        entries->addWidget(headline);
        entries->addWidget(file);
        entries->addWidget(why);
        entries->addSpacing(8);
        m_headlines << headline;
        m_files << file;
        m_reasons << why;
    }
    // Four files still go straight into the window, the fifth brings the scroll area. Its least
    // width is 560 + 24 = 584, a little more than the widest text line.
    if (files.size() > kEntriesWithoutScrolling) {
        auto* scroll = new QScrollArea(this);
        scroll->setObjectName(QStringLiteral("files"));
        scroll->setAccessibleName(QStringLiteral("Files not added"));
        scroll->setWidgetResizable(true);
        scroll->setWidget(list);
        scroll->setMinimumSize(kTextWidth + 24, 300);
        layout->addWidget(scroll);
    } else {
        list->setParent(this);
        layout->addWidget(list);
    }
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("1068"));
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("1069"));
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    ok->setDefault(true);
    ok->setFocus();
    // Screen readers announce the window with its first headline.
    if (!m_headlines.isEmpty()) setAccessibleDescription(m_headlines.first()->text());
}
