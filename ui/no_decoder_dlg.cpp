#include "ui/no_decoder_dlg.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/link_file.h"
#include "ui/link_actions.h"
#include "ui/skin.h"
#include "ui/widgets/link_label.h"

NoDecoderDialog::NoDecoderDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Information"));
    setObjectName(QStringLiteral("NoDecoderDialog"));
    SkinWindow(this, "Dialog");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("No decoder to decode this video file."), this));
    layout->addWidget(new QLabel(QStringLiteral("To solve this problem, please download All in one Codec Pack"), this));
    auto* from = new QHBoxLayout;
    from->addWidget(new QLabel(QStringLiteral("from"), this));
    m_pLink = new CLinkLabel(QStringLiteral("All in one Codec Pack"), this);
    m_pLink->setObjectName(QStringLiteral("1067"));
    std::string address;
    if (ReadLinkAddressBox(this, kLinkDownloadDecoder, address) != 0) address.clear();
    m_pLink->SetLinkAddress(QString::fromStdString(address));
    m_pLink->SetUnderlineMode(CLinkLabel::kUnderlineAlways);
    SkinWindow(m_pLink, "Link");
    from->addWidget(m_pLink, 1);
    layout->addLayout(from);
    layout->addWidget(new QLabel(QStringLiteral("And then install it. "), this));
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
}
