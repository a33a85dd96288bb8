#include "ui/no_decoder_dlg.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/keyboard_access.h"
#include "ui/skin.h"

NoDecoderDialog::NoDecoderDialog(QWidget* parent, const QString& file, const QString& reason) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Information"));
    setObjectName(QStringLiteral("NoDecoderDialog"));
    SkinWindow(this, "Dialog");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("No decoder to decode this video file."), this));
    m_pFile = new QLabel(file, this);
    m_pFile->setObjectName(QStringLiteral("file"));
    m_pFile->setAccessibleName(QStringLiteral("File"));
    m_pFile->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_pFile->setWordWrap(true);
    m_pFile->setMaximumWidth(560);
    QFont bold = m_pFile->font();
    bold.setBold(true);
    m_pFile->setFont(bold);
    layout->addWidget(m_pFile);
    m_pReason = new QLabel(reason.isEmpty() ? QString() : QStringLiteral("Reason: ") + reason + QLatin1Char('.'), this);
    m_pReason->setObjectName(QStringLiteral("reason"));
    m_pReason->setWordWrap(true);
    m_pReason->setMaximumWidth(560);
    layout->addWidget(m_pReason);
    layout->addWidget(new QLabel(
        QStringLiteral("The file is damaged, or it uses a kind of video or sound that the\n"
                       "FFmpeg libraries installed on this computer cannot decode."),
        this));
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
}
