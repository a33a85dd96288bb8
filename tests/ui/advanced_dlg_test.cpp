#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "ui/advanced_dlg.h"

namespace {

TEST(AdvancedDialog, OpensWithTheValues) {
    struct Case {
        int number;
        const char* shown;
    };
    const Case cases[] = {{20005, "20005"}, {7, "00007"}, {0, "00000"}, {123456, "123456"}};
    for (const Case& c : cases) {
        CAdvancedSettingsDlg dlg(nullptr, true, c.number, false);
        EXPECT_EQ(dlg.NumberEdit()->text(), c.shown);
        EXPECT_TRUE(dlg.TwoPassBox()->isChecked());
        EXPECT_FALSE(dlg.ShutdownBox()->isChecked());
    }
}

TEST(AdvancedDialog, OkChecksTheNumber) {
    struct Case {
        const char* text;
        bool accepted;
        int number;
        const char* message;
    };
    const Case cases[] = {
        {"00007", true, 7, ""},
        {"99999", true, 99999, ""},
        {"0", true, 0, ""},
        {"123456", false, 0, "Please enter an integer between 0 and 99999."},
        {"-1", false, 0, "Please enter an integer between 0 and 99999."},
        {"", false, 0, "Please enter an integer."},
        {"12a", false, 0, "Please enter an integer."},
    };
    for (const Case& c : cases) {
        CAdvancedSettingsDlg dlg(nullptr, false, 20005, false);
        QString shown;
        dlg.showMessage = [&](QWidget*, const QString& text) { shown = text; };
        dlg.NumberEdit()->setMaxLength(32);
        dlg.NumberEdit()->setText(QString::fromLatin1(c.text));
        dlg.ShutdownBox()->setChecked(true);
        dlg.OkButton()->click();
        EXPECT_EQ(dlg.result() == QDialog::Accepted, c.accepted) << c.text;
        EXPECT_EQ(shown.toStdString(), c.message) << c.text;
        if (c.accepted) {
            EXPECT_EQ(dlg.m_nFileNumber, c.number);
            EXPECT_TRUE(dlg.m_bShutdown);
        } else {
            EXPECT_EQ(dlg.m_nFileNumber, 20005);  // nothing stored
            EXPECT_FALSE(dlg.m_bShutdown);
        }
    }
}

TEST(AdvancedDialog, FiveTypedCharactersAtMost) {
    CAdvancedSettingsDlg dlg(nullptr, false, 7, false);
    dlg.NumberEdit()->selectAll();
    QTest::keyClicks(dlg.NumberEdit(), "123456");
    EXPECT_EQ(dlg.NumberEdit()->text(), "12345");
}

TEST(AdvancedDialog, GrownNumberMustBeLoweredBeforeOk) {
    CAdvancedSettingsDlg dlg(nullptr, false, 100002, false);
    QString shown;
    dlg.showMessage = [&](QWidget*, const QString& text) { shown = text; };
    dlg.OkButton()->click();
    EXPECT_NE(dlg.result(), QDialog::Accepted);
    EXPECT_FALSE(shown.isEmpty());
    dlg.NumberEdit()->selectAll();
    QTest::keyClicks(dlg.NumberEdit(), "42");
    dlg.OkButton()->click();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(dlg.m_nFileNumber, 42);
}

TEST(AdvancedDialog, CancelKeepsTheMembers) {
    CAdvancedSettingsDlg dlg(nullptr, false, 20005, false);
    dlg.ShutdownBox()->setChecked(true);
    dlg.TwoPassBox()->setChecked(true);
    dlg.CancelButton()->click();
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    EXPECT_FALSE(dlg.m_bShutdown);
    EXPECT_FALSE(dlg.m_b2Pass);
}

}  // namespace
