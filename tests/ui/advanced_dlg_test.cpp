/*
 * Drives CAdvancedSettingsDlg through its own widgets and checks what it shows, what OK lets
 * through and what ends up in its members. The m_ members are the dialog's output: they keep the
 * constructor's values until OK accepts every field. Tests that expect or allow a refused OK first
 * replace showMessage with a lambda, so the message text lands in a local string. The last test
 * takes the longer way through CMainDlg, whose settings record has to follow OK and ignore Cancel.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cstdio>

#include "app/settings.h"
#include "ui/advanced_dlg.h"
#include "ui/main_dlg.h"

namespace {

TEST(AdvancedDialog, OpensWithTheValues) {
    struct Case {
        int number;
        const char* shown;
    };
    // The number is padded with zeros to five digits, so 7 shows as 00007. A longer one is never
    // cut: 123456 keeps all six digits, although typing stops at five characters.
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
    // There are two different refusals. -1 and 123456 are integers outside the range and get the
    // range message, while an empty field and 12a are no integers at all. Leading zeros are plain
    // decimal, so 00007 is stored as 7.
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
        // setText cuts its text to the field's maximum length. At a limit of five, 123456 would
        // arrive as 12345 and be accepted, so the limit is raised first.
        dlg.NumberEdit()->setMaxLength(32);
        dlg.NumberEdit()->setText(QString::fromLatin1(c.text));
        // Ticked in every case, so a refused number also proves that the other fields are not
        // stored on their own.
        dlg.ShutdownBox()->setChecked(true);
        dlg.OkButton()->click();
        // A refused OK leaves the dialog unfinished; result() then still has its initial 0, which
        // equals Rejected.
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
    // The field opens full with 00007, so the typed keys need a selection to replace. The sixth
    // key is then dropped.
    dlg.NumberEdit()->selectAll();
    QTest::keyClicks(dlg.NumberEdit(), "123456");
    EXPECT_EQ(dlg.NumberEdit()->text(), "12345");
}

// A file number can be past 99999 when the dialog opens. OK refuses it even though the user
// changed nothing, and the same dialog accepts 42 afterwards.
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
    CAdvancedSettingsDlg dlg(nullptr, false, 20005, false, QStringLiteral("jpn"), QString());
    // Each widget is moved away from its opening value, so a member written before Cancel would
    // show up below.
    dlg.ShutdownBox()->setChecked(true);
    dlg.TwoPassBox()->setChecked(true);
    dlg.AudioLanguageEdit()->setText(QStringLiteral("eng"));
    dlg.SubtitleLanguageEdit()->setText(QStringLiteral("fr"));
    dlg.CancelButton()->click();
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    EXPECT_FALSE(dlg.m_bShutdown);
    EXPECT_FALSE(dlg.m_b2Pass);
    EXPECT_EQ(dlg.m_strAudioLanguage, "jpn");
    // A null QString compares equal to "", so this holds for the null code passed in.
    EXPECT_EQ(dlg.m_strSubtitleLanguage, "");
}

TEST(AdvancedDialog, LanguageFieldsShowTheStoredCodesAndHaveLabelsAndHints) {
    CAdvancedSettingsDlg dlg(nullptr, false, 7, false, QStringLiteral("jpn"), QStringLiteral("en"));
    EXPECT_EQ(dlg.AudioLanguageEdit()->text(), "jpn");
    EXPECT_EQ(dlg.SubtitleLanguageEdit()->text(), "en");
    for (QLineEdit* edit : {dlg.AudioLanguageEdit(), dlg.SubtitleLanguageEdit()}) {
        EXPECT_FALSE(edit->accessibleName().isEmpty());
        EXPECT_TRUE(edit->toolTip().contains(QStringLiteral("\"eng\""))) << edit->toolTip().toStdString();
        EXPECT_TRUE(edit->toolTip().contains(QStringLiteral("empty for none")));
    }
    // Alt+A and Alt+S reach the fields through their labels.
    QStringList mnemonics;
    // A label's buddy is the field its mnemonic jumps to. The texts are gathered in child order,
    // so the audio label has to come before the subtitle label.
    for (QLabel* label : dlg.findChildren<QLabel*>()) {
        if (label->buddy() == dlg.AudioLanguageEdit()) mnemonics << label->text();
        if (label->buddy() == dlg.SubtitleLanguageEdit()) mnemonics << label->text();
    }
    EXPECT_EQ(mnemonics, QStringList({"Preferred &Audio Language:", "Preferred &Subtitle Language:"}));
    // Mnemonics work only in the active window, hence the wait before the keys are sent.
    dlg.show();
    QApplication::setActiveWindow(&dlg);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
    // Subtitles come first, so that Alt+A then has to move the focus back instead of finding it
    // already there.
    QTest::keyClick(&dlg, Qt::Key_S, Qt::AltModifier);
    EXPECT_EQ(QApplication::focusWidget(), dlg.SubtitleLanguageEdit());
    QTest::keyClick(&dlg, Qt::Key_A, Qt::AltModifier);
    EXPECT_EQ(QApplication::focusWidget(), dlg.AudioLanguageEdit());
}

// OK takes a code of two or three letters, or nothing; anything else keeps
// the dialog open on the field with the message, and stores nothing.
TEST(AdvancedDialog, OkChecksTheLanguages) {
    const QString kMessage = QStringLiteral(
        "Please enter a language code of two or three letters, such as eng or jpn, or leave the field empty.");
    struct Case {
        const char* audio;
        const char* subtitle;
        bool accepted;
        const char* storedAudio;
        const char* storedSubtitle;
        int badField;  // 1 audio, 2 subtitles
    };
    // Spaces around a code are trimmed but its case is kept: " fr " gives fr, DE stays DE. The
    // length alone is not enough, as e1 has a digit and the last row a letter outside a to z.
    // Refused rows expect "", the value the dialog was opened with.
    const Case cases[] = {
        {"eng", "jpn", true, "eng", "jpn", 0},
        {"", "", true, "", "", 0},
        {" fr ", "DE", true, "fr", "DE", 0},
        {"english", "", false, "", "", 1},
        {"e", "eng", false, "", "", 1},
        {"e1", "", false, "", "", 1},
        {"eng", "en-US", false, "", "", 2},
        {"eng", "\u00e9ng", false, "", "", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.audio) + " / " + c.subtitle);
        CAdvancedSettingsDlg dlg(nullptr, false, 20005, false);
        QString shown;
        dlg.showMessage = [&](QWidget*, const QString& text) { shown = text; };
        // The refused rows look at visibility and focus, and focusWidget() is null unless the
        // window is active.
        dlg.show();
        QApplication::setActiveWindow(&dlg);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
        // Read as UTF-8 for the accented row: as Latin-1 its first letter would become two
        // characters, and the code would be refused for its length instead.
        dlg.AudioLanguageEdit()->setText(QString::fromUtf8(c.audio));
        dlg.SubtitleLanguageEdit()->setText(QString::fromUtf8(c.subtitle));
        dlg.OkButton()->click();
        EXPECT_EQ(dlg.result() == QDialog::Accepted, c.accepted);
        EXPECT_EQ(dlg.m_strAudioLanguage, QString::fromLatin1(c.storedAudio));
        EXPECT_EQ(dlg.m_strSubtitleLanguage, QString::fromLatin1(c.storedSubtitle));
        if (c.accepted) {
            EXPECT_TRUE(shown.isEmpty());
        } else {
            EXPECT_EQ(shown, kMessage);
            EXPECT_TRUE(dlg.isVisible());
            EXPECT_EQ(QApplication::focusWidget(),
                      c.badField == 1 ? dlg.AudioLanguageEdit() : dlg.SubtitleLanguageEdit());
        }
    }
}

// The Advanced Settings of the main window fill its settings record on OK
// and leave it alone on Cancel.
TEST(AdvancedDialog, MainWindowTakesTheLanguagesOnOkOnly) {
    std::remove(SettingsFilePath().c_str());
    CMainDlg main;
    main.Settings().strAudioLanguage = "jpn";
    main.Settings().strSubtitleLanguage = "";
    struct Step {
        const char* audio;
        const char* subtitle;
        bool ok;
        const char* wantAudio;
        const char* wantSubtitle;
    };
    // The steps share one window and build on each other. Cancelling fra in the second leaves ger
    // and en from the first, and the third shows that empty codes overwrite stored ones.
    const Step steps[] = {
        {"ger", "en", true, "ger", "en"},
        {"fra", "fra", false, "ger", "en"},
        {"", "", true, "", ""},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string(s.audio) + " / " + s.subtitle);
        QString openedWith;
        // onAdvancedClicked blocks while the modal dialog is open, so the timer is queued
        // beforehand and fires inside the dialog's event loop. If no such dialog is up, openedWith
        // stays empty and the comparison with before fails.
        QTimer::singleShot(0, [&] {
            auto* adv = qobject_cast<CAdvancedSettingsDlg*>(QApplication::activeModalWidget());
            if (!adv) return;
            openedWith = adv->AudioLanguageEdit()->text() + "/" + adv->SubtitleLanguageEdit()->text();
            adv->AudioLanguageEdit()->setText(QString::fromLatin1(s.audio));
            adv->SubtitleLanguageEdit()->setText(QString::fromLatin1(s.subtitle));
            (s.ok ? adv->OkButton() : adv->CancelButton())->click();
        });
        // Taken before the click, because OK overwrites the record.
        const std::string before = main.Settings().strAudioLanguage + "/" + main.Settings().strSubtitleLanguage;
        main.onAdvancedClicked();
        EXPECT_EQ(openedWith.toStdString(), before);
        EXPECT_EQ(main.Settings().strAudioLanguage, s.wantAudio);
        EXPECT_EQ(main.Settings().strSubtitleLanguage, s.wantSubtitle);
    }
}

}  // namespace
