/*
 * Builds a fixed-size dialog whose two combo boxes carry the answer in their item data: a stream
 * index as an int, or a subtitle file's path as a string. The constructor keeps its own copy of
 * the track list, fills the boxes from it and selects the rows that match the given choice.
 * Choice() reads the current rows back and tells a stream from a file by the data's type, so both
 * must agree on those types.
 */
#include "ui/tracks_dlg.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include "ui/dialog_units.h"
#include "ui/keyboard_access.h"
#include "ui/skin.h"

namespace {

// Item data of the subtitle box: a stream number, or a file as text.
constexpr int kNone = -1;

// "#2 Japanese (AAC 2ch)": the stream's number among those of its kind, as
// the row and the command line count them.
QString Describe(int number, const std::string& language, const std::string& codec, const std::string& title) {
    QString text = QStringLiteral("#%1 ").arg(number) + QString::fromStdString(media::LanguageName(language));
    text += QStringLiteral(" (") + QString::fromStdString(codec) + QStringLiteral(")");
    if (!title.empty()) text += QStringLiteral(" \u2013 ") + QString::fromStdString(title);
    return text;
}

}  // namespace

CTracksDlg::CTracksDlg(QWidget* owner, const media::MediaTracks& tracks, const TrackChoice& choice)
    : QDialog(owner), m_tracks(tracks) {
    setWindowTitle(QStringLiteral("Tracks"));
    setObjectName(QStringLiteral("Tracks"));
    setFont(DialogFont());
    SkinWindow(this, "Dialog");
    DialogUnits du(font());
    setFixedSize(du.Size(240, 66));

    auto* audioLabel = new QLabel(QStringLiteral("&Audio:"), this);
    du.Place(audioLabel, 7, 9, 40, 8);
    m_pAudio = new QComboBox(this);
    m_pAudio->setObjectName(QStringLiteral("TracksAudio"));
    m_pAudio->setAccessibleName(QStringLiteral("Audio stream"));
    du.Place(m_pAudio, 50, 7, 183, 14);
    audioLabel->setBuddy(m_pAudio);
    auto* subLabel = new QLabel(QStringLiteral("&Subtitles:"), this);
    du.Place(subLabel, 7, 27, 40, 8);
    m_pSubtitles = new QComboBox(this);
    m_pSubtitles->setObjectName(QStringLiteral("TracksSubtitles"));
    m_pSubtitles->setAccessibleName(QStringLiteral("Subtitles burned into the picture"));
    du.Place(m_pSubtitles, 50, 25, 183, 14);
    subLabel->setBuddy(m_pSubtitles);
    m_pOk = new QPushButton(QStringLiteral("Ok"), this);
    m_pOk->setObjectName(QStringLiteral("TracksOk"));
    du.Place(m_pOk, 128, 45, 50, 14);
    m_pCancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_pCancel->setObjectName(QStringLiteral("TracksCancel"));
    // In a dialog an auto-default button becomes the default when focused; with this off, Ok keeps
    // that role.
    m_pCancel->setAutoDefault(false);
    du.Place(m_pCancel, 183, 45, 50, 14);
    m_pOk->setDefault(true);

    int number = 0;
    for (const media::AudioTrack& a : m_tracks.audio) {
        QString text =
            Describe(++number, a.strLanguage, a.strCodec + " " + std::to_string(a.nChannels) + "ch", a.strTitle);
        // The text shows a running number from 1, while the data holds the stream's own index: a
        // row "#1" may carry index 3.
        m_pAudio->addItem(text, a.nIndex);
    }
    if (m_pAudio->count() == 0) m_pAudio->addItem(QStringLiteral("None"), kNone);
    // findData gives -1 for a stream that is not listed; the first row is taken then.
    const int audioRow = m_pAudio->findData(choice.nAudioStream);
    m_pAudio->setCurrentIndex(audioRow >= 0 ? audioRow : 0);
    m_pAudio->setEnabled(m_tracks.audio.size() > 1);

    m_pSubtitles->addItem(QStringLiteral("None"), kNone);
    number = 0;
    for (const media::SubtitleTrack& t : m_tracks.subtitles) {
        // A codec "PGS" with both flags set reads "PGS, picture, forced".
        std::string kind = t.strCodec + (t.bPicture ? ", picture" : "") + (t.bForced ? ", forced" : "");
        m_pSubtitles->addItem(Describe(++number, t.strLanguage, kind, t.strTitle), t.nIndex);
    }
    for (const media::SubtitleFile& f : m_tracks.files) {
        // "/films/a.en.srt" is listed as "a.en.srt", and a path without a slash is listed whole.
        // The full path stays in the item data.
        const size_t slash = f.strPath.rfind('/');
        const std::string name = slash == std::string::npos ? f.strPath : f.strPath.substr(slash + 1);
        QString text = QString::fromStdString(name);
        if (!f.strLanguage.empty())
            text += QStringLiteral(" (") + QString::fromStdString(media::LanguageName(f.strLanguage)) +
                    QStringLiteral(")");
        m_pSubtitles->addItem(text, QString::fromStdString(f.strPath));
    }
    // A subtitle file wins over a stream when the choice has both. Row 0 is "None", which also
    // serves when the wanted entry is no longer listed.
    int subRow = 0;
    if (!choice.strSubtitleFile.empty())
        subRow = m_pSubtitles->findData(QString::fromStdString(choice.strSubtitleFile));
    else if (choice.nSubtitleStream >= 0)
        subRow = m_pSubtitles->findData(choice.nSubtitleStream);
    m_pSubtitles->setCurrentIndex(subRow >= 0 ? subRow : 0);

    connect(m_pOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_pCancel, &QPushButton::clicked, this, &QDialog::reject);
    PressFocusedButtonOnEnter(this);
    m_pAudio->setFocus();
}

TrackChoice CTracksDlg::Choice() const {
    TrackChoice c;
    // The audio and video indexes are set together or not at all. With a single audio stream, or
    // no video stream, both keep the defaults of TrackChoice.
    if (m_tracks.audio.size() > 1 && m_tracks.nVideoStream >= 0) {
        c.nAudioStream = m_pAudio->currentData().toInt();
        c.nVideoStream = m_tracks.nVideoStream;
    }
    const QVariant sub = m_pSubtitles->currentData();
    // The type is tested first because toInt() on a path gives 0, which would pass for stream 0.
    if (sub.typeId() == QMetaType::QString)
        c.strSubtitleFile = sub.toString().toStdString();
    else if (sub.toInt() >= 0)
        c.nSubtitleStream = sub.toInt();
    media::DescribeTrackChoice(m_tracks, &c);
    return c;
}
