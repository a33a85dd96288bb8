/*
 * Builds a fixed-size box of labels with a single Ok button, all of it in the constructor. The
 * texts come from the version line, the link file and the version numbers the libraries report,
 * read once each time the box is created. Nothing is refreshed later; the accessors only hand back
 * what the constructor put into the labels.
 */
#include "ui/about_dlg.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "app/link_file.h"
#include "app/settings.h"
#include "ui/app_icon.h"
#include "ui/widgets/link_label.h"

namespace {

// Unpacks FFmpeg's packed version integer: major from bit 16 up, then one byte each for minor and
// micro. For example 0x3D1364 gives 61.19.100.
QString LibraryVersion(unsigned v) {
    return QStringLiteral("%1.%2.%3").arg(v >> 16).arg((v >> 8) & 0xff).arg(v & 0xff);
}

}  // namespace

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("AboutDlg"));
    setWindowTitle(QStringLiteral("About Tavelo PSP Video Converter"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    auto* icon = new QLabel(this);
    icon->setPixmap(AppIcon().pixmap(96, 96));
    icon->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    icon->setAccessibleName(QStringLiteral("Program icon"));

    auto* name = new QLabel(QStringLiteral("Tavelo PSP Video Converter"), this);
    // Scales the label's own font instead of setting a fixed size, so the heading follows the
    // user's font: 10 points become 15.
    QFont big = name->font();
    big.setPointSizeF(big.pointSizeF() * 1.5);
    big.setBold(true);
    name->setFont(big);

    m_pVersion = new QLabel(QString::fromStdString(LoadVersionLine()), this);
    m_pVersion->setObjectName(QStringLiteral("AboutVersion"));
    m_pVersion->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* purpose = new QLabel(
        QStringLiteral("Converts your videos into MP4 files the Sony PSP plays,\n"
                       "with their thumbnails, and copies them to the PSP over USB."),
        this);

    // The home page is optional here: without the link file the box simply
    // shows no link (the Home button reports the problem).
    std::string home;
    ReadLinkAddress(kLinkHomePage, home, nullptr);
    // The address without its scheme reads best as the link's text.
    QString shown = QString::fromStdString(home);
    shown.remove(QRegularExpression(QStringLiteral("^[a-z]+://"))).remove(QRegularExpression(QStringLiteral("/$")));
    m_pHomeLink = new CLinkLabel(shown, this, QString::fromStdString(home));
    m_pHomeLink->SetLinkAddress(QString::fromStdString(home));
    m_pHomeLink->setObjectName(QStringLiteral("AboutHomeLink"));
    // The label exists even without an address, so HomeLink() does not return null after
    // construction. Hidden, it takes no room in the layout.
    m_pHomeLink->setVisible(!home.empty());

    auto* licence = new QLabel(
        QStringLiteral("Copyright \u00a9 the Tavelo PSP authors.\n"
                       "Free software under the GNU General Public License, version 3 or\n"
                       "(at your option) any later version (GPL-3.0-or-later).\n"
                       "This program comes with ABSOLUTELY NO WARRANTY."),
        this);
    licence->setObjectName(QStringLiteral("AboutLicence"));
    auto* libraries = new QLabel(QStringLiteral("Built with Qt %1, libavcodec %2 and libavformat %3.")
                                     .arg(QString::fromLatin1(qVersion()), LibraryVersion(avcodec_version()),
                                          LibraryVersion(avformat_version())),
                                 this);
    QFont small = libraries->font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    libraries->setFont(small);
    licence->setFont(small);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto* text = new QVBoxLayout;
    text->setSpacing(6);
    text->addWidget(name);
    text->addWidget(m_pVersion);
    text->addSpacing(6);
    text->addWidget(purpose);
    text->addWidget(m_pHomeLink, 0, Qt::AlignLeft);
    text->addSpacing(6);
    text->addWidget(licence);
    text->addWidget(libraries);
    text->addStretch(1);

    auto* top = new QHBoxLayout;
    top->setSpacing(18);
    top->addWidget(icon, 0, Qt::AlignTop);
    top->addLayout(text, 1);

    // Becomes the dialog's own layout; the nested layouts are created without a parent and are
    // taken over when added.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(18, 18, 18, 12);
    outer->addLayout(top);
    outer->addSpacing(8);
    outer->addWidget(buttons);
    // Ties the window to the layout's size hint: the user cannot resize it, and it fits whether or
    // not the link is shown.
    outer->setSizeConstraint(QLayout::SetFixedSize);

    // Starts the focus on Ok, so the keyboard can close the box at once.
    buttons->button(QDialogButtonBox::Ok)->setFocus();
}

QString CAboutDlg::VersionText() const { return m_pVersion->text(); }
