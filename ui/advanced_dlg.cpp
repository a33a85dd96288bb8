/*
 * Edits the options kept behind the main settings: two-pass encoding, the video file number, the
 * preferred languages, deinterlacing and shutdown. The constructor copies the caller's values into
 * members and fills the controls from them. Ok runs the text fields through the parsers and writes
 * the members only when all of them pass; Cancel rejects the dialog and leaves the members as they
 * were. A caller therefore has to look at the dialog's result before using the values.
 */
#include "ui/advanced_dlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include "media/tracks.h"
#include "ui/dialog_units.h"
#include "ui/keyboard_access.h"
#include "ui/skin.h"

namespace {
// The digits of 99999, the largest number ParseFileNumber accepts. A longer limit here would only
// let the user type numbers that Ok refuses.
constexpr int kTypedDigits = 5;
}

CAdvancedSettingsDlg::CAdvancedSettingsDlg(QWidget* owner, bool b2Pass, int nFileNumber, bool bShutdown,
                                           const QString& audioLanguage, const QString& subtitleLanguage,
                                           int nDeinterlace)
    : QDialog(owner),
      m_b2Pass(b2Pass),
      m_nFileNumber(nFileNumber),
      m_bShutdown(bShutdown),
      m_strAudioLanguage(audioLanguage),
      m_strSubtitleLanguage(subtitleLanguage),
      m_nDeinterlace(nDeinterlace) {
    setWindowTitle(QStringLiteral("Advanced Settings"));
    setObjectName(QStringLiteral("AdvancedSettings"));
    // Has to come before DialogUnits, which measures with font(): every position and size below is
    // given in units derived from it.
    setFont(DialogFont());
    SkinWindow(this, "Dialog");
    DialogUnits du(font());
    // No layout manages the controls; each is placed by hand as x, y, width and height in dialog
    // units. A new row means moving the ones below it and raising this height.
    setFixedSize(du.Size(186, 135));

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
    // The preferred languages: the tracks picked for each file added to the
    // list (the Tracks dialog changes the pick of a single file).
    auto* audioLabel = new QLabel(QStringLiteral("Preferred &Audio Language:"), this);
    du.Place(audioLabel, 7, 43, 100, 8);
    m_pAudioLanguage = new QLineEdit(this);
    m_pAudioLanguage->setObjectName(QStringLiteral("AdvancedAudioLanguage"));
    m_pAudioLanguage->setAccessibleName(QStringLiteral("Preferred Audio Language:"));
    m_pAudioLanguage->setToolTip(
        QStringLiteral("A language code of two or three letters, such as \"eng\" or \"jpn\"; empty for none.\n"
                       "Each file added takes its audio stream in this language; without one,\n"
                       "the stream marked as the default, else the first."));
    du.Place(m_pAudioLanguage, 110, 41, 32, 14);
    // The buddy makes the label's mnemonic work: Alt+A moves the focus to this field. The
    // accessible name repeats the text without the ampersand.
    audioLabel->setBuddy(m_pAudioLanguage);
    auto* subtitleLabel = new QLabel(QStringLiteral("Preferred &Subtitle Language:"), this);
    du.Place(subtitleLabel, 7, 61, 100, 8);
    m_pSubtitleLanguage = new QLineEdit(this);
    m_pSubtitleLanguage->setObjectName(QStringLiteral("AdvancedSubtitleLanguage"));
    m_pSubtitleLanguage->setAccessibleName(QStringLiteral("Preferred Subtitle Language:"));
    m_pSubtitleLanguage->setToolTip(
        QStringLiteral("A language code of two or three letters, such as \"eng\" or \"jpn\"; empty for none.\n"
                       "Each file added gets the subtitles in this language (a file beside it or\n"
                       "a stream of its own) burned into the picture. Forced subtitles in the\n"
                       "language of the audio come first; empty: only those."));
    du.Place(m_pSubtitleLanguage, 110, 59, 32, 14);
    subtitleLabel->setBuddy(m_pSubtitleLanguage);
    // Interlaced sources (TV recordings, DVDs, camcorder tapes): Automatic
    // deinterlaces those flagged so.
    auto* deinterlaceLabel = new QLabel(QStringLiteral("&Deinterlace:"), this);
    du.Place(deinterlaceLabel, 7, 79, 64, 8);
    m_pDeinterlace = new QComboBox(this);
    m_pDeinterlace->setObjectName(QStringLiteral("AdvancedDeinterlace"));
    m_pDeinterlace->setAccessibleName(QStringLiteral("Deinterlace:"));
    // The position in this list is the stored value: 0 Automatic, 1 Always, 2 Never. Reordering
    // the entries would change what m_nDeinterlace means to the code that reads it.
    m_pDeinterlace->addItems({QStringLiteral("Automatic"), QStringLiteral("Always"), QStringLiteral("Never")});
    m_pDeinterlace->setToolTip(
        QStringLiteral("Automatic: sources flagged interlaced (TV recordings, DVDs, camcorder tapes)\n"
                       "are deinterlaced, so that moving edges are not doubled."));
    du.Place(m_pDeinterlace, 73, 77, 69, 14);
    deinterlaceLabel->setBuddy(m_pDeinterlace);
    m_pShutdown = new QCheckBox(QStringLiteral("Shutdown computer when finished"), this);
    m_pShutdown->setObjectName(QStringLiteral("1043"));
    du.Place(m_pShutdown, 7, 97, 126, 10);
    m_pOk = new QPushButton(QStringLiteral("Ok"), this);
    m_pOk->setObjectName(QStringLiteral("1071"));
    du.Place(m_pOk, 38, 113, 50, 14);
    m_pCancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_pCancel->setObjectName(QStringLiteral("1075"));
    // Push buttons in a dialog are auto-default and would take over as the default button when
    // focused; with this off, Ok keeps that role.
    m_pCancel->setAutoDefault(false);
    du.Place(m_pCancel, 98, 113, 50, 14);
    m_pOk->setDefault(true);

    // Five typed characters at most; a number that has grown past that
    // through batches is still shown in full.
    QString shown = QString::asprintf("%05d", m_nFileNumber);
    // Must precede setText, which cuts the text to the current limit. 42 is shown as "00042" with
    // a limit of 5; 123456 raises the limit to 6, where a limit of 5 would show 12345.
    m_pNumber->setMaxLength(std::max<int>(kTypedDigits, shown.size()));
    m_pNumber->setText(shown);
    // textEdited fires for the user's edits, not for setText, so a long number stays whole until
    // it is changed. Once an edit brings 123456 down to five digits, the limit drops to 5 and a
    // sixth can no longer be typed.
    connect(m_pNumber, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (text.size() <= kTypedDigits) m_pNumber->setMaxLength(kTypedDigits);
    });
    m_pTwoPass->setChecked(m_b2Pass);
    m_pShutdown->setChecked(m_bShutdown);
    m_pAudioLanguage->setText(m_strAudioLanguage);
    m_pSubtitleLanguage->setText(m_strSubtitleLanguage);
    // A value outside 0 to 2 falls back to Automatic; setting such an index directly would leave
    // the box with no entry selected.
    m_pDeinterlace->setCurrentIndex(m_nDeinterlace >= 0 && m_nDeinterlace <= 2 ? m_nDeinterlace : 0);

    // Kept in a member so that another way of showing the message can take its place; onOk skips
    // it when it is empty. The box blocks until it is closed.
    showMessage = [](QWidget* owner, const QString& text) {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Advanced Settings"), text, QMessageBox::Ok, owner);
        box.exec();
    };
    connect(m_pOk, &QPushButton::clicked, this, &CAdvancedSettingsDlg::onOk);
    connect(m_pCancel, &QPushButton::clicked, this, &QDialog::reject);
    PressFocusedButtonOnEnter(this);
}

// Base 10 is given explicitly so that the leading zeros of "00042" do not turn it into an octal
// number. Parsing into 64 bits lets 123456 or -1 through to the range check, which gives the more
// helpful message. On success `message` is left untouched, and it may be null.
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
    // The cast cannot lose anything, since the range check has already limited v to 99999.
    return int(v);
}

// Empty text is a valid answer meaning no preference, so it returns an optional holding an empty
// string; only nullopt means refused. Callers must test the optional, not the string. The code
// comes back trimmed but otherwise as typed.
std::optional<QString> CAdvancedSettingsDlg::ParseLanguage(const QString& text, QString* message) {
    const QString t = text.trimmed();
    if (t.isEmpty() || media::IsLanguageCode(t.toStdString())) return t;
    if (message)
        *message = QStringLiteral(
            "Please enter a language code of two or three letters, such as eng or jpn, or leave the field empty.");
    return std::nullopt;
}

// Checks the three text fields in turn and stops at the first bad one, so one message appears at a
// time and the dialog stays open.
void CAdvancedSettingsDlg::onOk() {
    QString message;
    // Shows the message first and moves the focus afterwards, so that it ends up in the faulty
    // field once the box is gone. With the text selected, typing replaces it.
    auto refuse = [&](QLineEdit* edit) {
        if (showMessage) showMessage(this, message);
        edit->setFocus();
        edit->selectAll();
    };
    std::optional<int> number = ParseFileNumber(m_pNumber->text(), &message);
    if (!number) return refuse(m_pNumber);
    std::optional<QString> audio = ParseLanguage(m_pAudioLanguage->text(), &message);
    if (!audio) return refuse(m_pAudioLanguage);
    std::optional<QString> subtitle = ParseLanguage(m_pSubtitleLanguage->text(), &message);
    if (!subtitle) return refuse(m_pSubtitleLanguage);
    // Nothing is stored before this point: a refusal above leaves all members at their former
    // values, never a mix of old and new.
    m_bShutdown = m_pShutdown->isChecked();
    m_b2Pass = m_pTwoPass->isChecked();
    m_nFileNumber = *number;
    m_strAudioLanguage = *audio;
    m_strSubtitleLanguage = *subtitle;
    m_nDeinterlace = m_pDeinterlace->currentIndex();
    accept();
}
