#include "ui/advanced_dlg.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include "ui/dialog_units.h"
#include "ui/skin.h"

namespace {
constexpr int kTypedDigits = 5;
}

CAdvancedSettingsDlg::CAdvancedSettingsDlg(QWidget* owner, bool b2Pass, int nFileNumber, bool bShutdown)
    : QDialog(owner), m_b2Pass(b2Pass), m_nFileNumber(nFileNumber), m_bShutdown(bShutdown) {
    setWindowTitle(QStringLiteral("Advanced Settings"));
    setObjectName(QStringLiteral("AdvancedSettings"));
    setFont(DialogFont());
    SkinWindow(this, "Dialog");
    DialogUnits du(font());
    setFixedSize(du.Size(186, 81));

    m_pTwoPass = new QCheckBox(QStringLiteral("2 Pass Encode"), this);
    m_pTwoPass->setObjectName(QStringLiteral("1040"));
    du.Place(m_pTwoPass, 7, 7, 62, 10);
    auto* label = new QLabel(QStringLiteral("Video File Number:"), this);
    du.Place(label, 7, 25, 64, 8);
    m_pNumber = new QLineEdit(this);
    m_pNumber->setObjectName(QStringLiteral("1041"));
    m_pNumber->setAccessibleName(QStringLiteral("Video File Number:"));
    du.Place(m_pNumber, 73, 23, 48, 14);
    label->setBuddy(m_pNumber);
    m_pShutdown = new QCheckBox(QStringLiteral("Shutdown computer when finished"), this);
    m_pShutdown->setObjectName(QStringLiteral("1043"));
    du.Place(m_pShutdown, 7, 43, 126, 10);
    m_pOk = new QPushButton(QStringLiteral("Ok"), this);
    m_pOk->setObjectName(QStringLiteral("1071"));
    du.Place(m_pOk, 38, 59, 50, 14);
    m_pCancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_pCancel->setObjectName(QStringLiteral("1075"));
    m_pCancel->setAutoDefault(false);
    du.Place(m_pCancel, 98, 59, 50, 14);
    m_pOk->setDefault(true);

    // Five typed characters at most; a number that has grown past that
    // through batches is still shown in full.
    QString shown = QString::asprintf("%05d", m_nFileNumber);
    m_pNumber->setMaxLength(std::max<int>(kTypedDigits, shown.size()));
    m_pNumber->setText(shown);
    connect(m_pNumber, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (text.size() <= kTypedDigits) m_pNumber->setMaxLength(kTypedDigits);
    });
    m_pTwoPass->setChecked(m_b2Pass);
    m_pShutdown->setChecked(m_bShutdown);

    showMessage = [](QWidget* owner, const QString& text) {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Advanced Settings"), text, QMessageBox::Ok, owner);
        box.exec();
    };
    connect(m_pOk, &QPushButton::clicked, this, &CAdvancedSettingsDlg::onOk);
    connect(m_pCancel, &QPushButton::clicked, this, &QDialog::reject);
}

std::optional<int> CAdvancedSettingsDlg::ParseFileNumber(const QString& text, QString* message) {
    const QString t = text.trimmed();
    bool ok = false;
    qlonglong v = t.toLongLong(&ok, 10);
    if (!ok || t.isEmpty()) {
        if (message) *message = QStringLiteral("Please enter an integer.");
        return std::nullopt;
    }
    if (v < 0 || v > 99999) {
        if (message) *message = QStringLiteral("Please enter an integer between 0 and 99999.");
        return std::nullopt;
    }
    return int(v);
}

void CAdvancedSettingsDlg::onOk() {
    QString message;
    std::optional<int> number = ParseFileNumber(m_pNumber->text(), &message);
    if (!number) {
        if (showMessage) showMessage(this, message);
        m_pNumber->setFocus();
        m_pNumber->selectAll();
        return;
    }
    m_bShutdown = m_pShutdown->isChecked();
    m_b2Pass = m_pTwoPass->isChecked();
    m_nFileNumber = *number;
    accept();
}
