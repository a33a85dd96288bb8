// The "Tracks" dialog: it lists what the file offers, opens on the job's
// choice, is worked by keyboard and names its boxes for assistive tools.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "ui/tracks_dlg.h"

namespace {

media::MediaTracks Film() {
    media::MediaTracks t;
    t.status = 0;
    t.nVideoStream = 0;
    t.audio = {media::AudioTrack{1, "eng", "", "AAC", 6, false}, media::AudioTrack{2, "jpn", "", "AAC", 2, true}};
    t.subtitles = {media::SubtitleTrack{3, "eng", "", "ASS", false, false, false}};
    t.files = {{"/v/film.de.srt", "de"}};
    return t;
}

TEST(TracksDialog, OpensOnTheChoiceAndReturnsTheNewOne) {
    TrackChoice choice;
    choice.nVideoStream = 0;
    choice.nAudioStream = 2;
    choice.nSubtitleStream = 3;
    CTracksDlg dlg(nullptr, Film(), choice);
    ASSERT_EQ(dlg.AudioBox()->count(), 2);
    ASSERT_EQ(dlg.SubtitleBox()->count(), 3);  // none, the stream, the file
    EXPECT_EQ(dlg.AudioBox()->currentText(), "#2 Japanese (AAC 2ch)");
    EXPECT_EQ(dlg.SubtitleBox()->currentText(), "#1 English (ASS)");
    TrackChoice same = dlg.Choice();
    EXPECT_EQ(same.nAudioStream, 2);
    EXPECT_EQ(same.nSubtitleStream, 3);
    EXPECT_EQ(same.strText, "Audio: #2 Japanese (AAC 2ch) \u00b7 Subtitles: #1 English, burned in");

    // Keyboard only: the audio box has the focus, Tab goes on to the subtitles.
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    dlg.AudioBox()->setFocus();
    QTest::keyClick(dlg.AudioBox(), Qt::Key_Up);
    QTest::keyClick(&dlg, Qt::Key_Tab);
    EXPECT_TRUE(dlg.SubtitleBox()->hasFocus());
    QTest::keyClick(dlg.SubtitleBox(), Qt::Key_Down);
    const TrackChoice changed = dlg.Choice();
    EXPECT_EQ(changed.nAudioStream, 1);
    EXPECT_EQ(changed.nVideoStream, 0);
    EXPECT_EQ(changed.nSubtitleStream, -1);
    EXPECT_EQ(changed.strSubtitleFile, "/v/film.de.srt");
    EXPECT_EQ(changed.strText, "Audio: #1 English (AAC 6ch) \u00b7 Subtitles: German, burned in");

    EXPECT_EQ(dlg.AudioBox()->accessibleName(), "Audio stream");
    EXPECT_EQ(dlg.SubtitleBox()->accessibleName(), "Subtitles burned into the picture");
    for (QLabel* label : dlg.findChildren<QLabel*>()) EXPECT_NE(label->buddy(), nullptr) << label->text().toStdString();
}

// Streams are listed by their number within their kind, as the row and the
// command line count them, whatever their index in the file; the choice
// keeps the file's index for the conversion and the number for the list.
TEST(TracksDialog, StreamsAreNumberedWithinTheirKind) {
    media::MediaTracks t = Film();
    t.audio.push_back(media::AudioTrack{5, "", "Commentary", "MP3", 2, false});
    t.subtitles.push_back(media::SubtitleTrack{7, "fre", "", "DVD", true, false, true});
    CTracksDlg dlg(nullptr, t, TrackChoice{});
    ASSERT_EQ(dlg.AudioBox()->count(), 3);
    EXPECT_EQ(dlg.AudioBox()->itemText(0), "#1 English (AAC 6ch)");
    EXPECT_EQ(dlg.AudioBox()->itemText(2), "#3 Unknown (MP3 2ch) \u2013 Commentary");
    ASSERT_EQ(dlg.SubtitleBox()->count(), 4);
    EXPECT_EQ(dlg.SubtitleBox()->itemText(1), "#1 English (ASS)");
    EXPECT_EQ(dlg.SubtitleBox()->itemText(2), "#2 French (DVD, picture, forced)");
    dlg.AudioBox()->setCurrentIndex(2);
    dlg.SubtitleBox()->setCurrentIndex(2);
    const TrackChoice c = dlg.Choice();
    EXPECT_EQ(c.nAudioStream, 5);
    EXPECT_EQ(c.nAudioNumber, 3);
    EXPECT_EQ(c.nSubtitleStream, 7);
    EXPECT_EQ(c.nSubtitleNumber, 2);
    EXPECT_EQ(c.strText, "Audio: #3 Unknown (MP3 2ch) \u00b7 Subtitles: #2 French forced, burned in");
}

TEST(TracksDialog, OneAudioStreamCannotBeChanged) {
    media::MediaTracks t = Film();
    t.audio.resize(1);
    CTracksDlg dlg(nullptr, t, TrackChoice{});
    EXPECT_FALSE(dlg.AudioBox()->isEnabled());
    dlg.SubtitleBox()->setCurrentIndex(0);
    EXPECT_EQ(dlg.Choice().nAudioStream, -1);
    EXPECT_FALSE(dlg.Choice().HasSubtitles());
}

}  // namespace
