/*
 * Works the controls of a settings panel and checks that the controls, the ConversionSettings
 * object behind them and the itemTextsChanged signal stay in step. The fixture hands its settings
 * to the panel, fills the controls with SetFromSettings and only then starts the signal spy, so
 * the first filling is not counted. A test then works a control and reads the result from the same
 * settings object. Tests that write the settings directly call SetFromSettings again to bring the
 * controls up to date.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>

#include "ui/dialog_units.h"
#include "ui/settings_panel.h"
#include "ui/widgets/num_edit.h"

namespace {

// The panel's reactions write into this settings object and the tests read it back, so it has to
// be changed in place. The panel is built on dialog as its parent and is not deleted here.
struct PanelFixture : ::testing::Test {
    QWidget dialog;
    ConversionSettings settings;
    CSettingsPanel* panel = nullptr;
    std::unique_ptr<QSignalSpy> refresh;

    void Make() {
        panel = new CSettingsPanel(&dialog, DialogUnits(), settings);
        panel->SetFromSettings();
        refresh = std::make_unique<QSignalSpy>(panel, &CSettingsPanel::itemTextsChanged);
    }
    void SetUp() override { Make(); }

    // setCurrentIndex() alone does not emit activated(), which Qt keeps for a choice made by the
    // user. Emitting it by hand, after the index has changed, makes the panel react as to a real
    // pick.
    static void Choose(QComboBox* box, int row) {
        box->setCurrentIndex(row);
        emit box->activated(row);
    }
};

TEST_F(PanelFixture, ControlsStartFromTheSettings) {
    EXPECT_EQ(panel->ProfileBox()->currentIndex(), 2);
    EXPECT_EQ(panel->ResolutionBox()->currentText(), "400X192");
    EXPECT_EQ(panel->ResolutionBox()->count(), 4);
    EXPECT_EQ(panel->FormatBox()->currentText(), "MPEG-4 (every PSP)");
    EXPECT_EQ(panel->FormatBox()->itemText(1), "H.264 AVC (PSP system software 2.0 or later)");
    EXPECT_EQ(panel->FormatBox()->accessibleName(), "Video Format:");
    EXPECT_EQ(panel->FormatHint()->text(), "Plays on every PSP");
    EXPECT_EQ(panel->FramerateBox()->currentText(), "14.985");
    EXPECT_EQ(panel->VideoEdit()->text(), "450KBPS");
    EXPECT_EQ(panel->AudioEdit()->text(), "48KBPS");
    EXPECT_EQ(panel->ChannelsBox()->currentText(), "2 Channels, Stereo");
    EXPECT_FALSE(panel->LetterboxBox()->isChecked());
    EXPECT_EQ(panel->VolumeSlider()->value(), 100);
    EXPECT_EQ(panel->VolumeText()->text(), "100%");
    EXPECT_EQ(panel->VolumeSlider()->maximum(), 200);
    EXPECT_EQ(panel->VolumeSlider()->pageStep(), 10);
    EXPECT_FALSE(panel->AspectBox()->isVisible());
    EXPECT_EQ(panel->FolderEdit()->text().toStdString(), settings.strOutputFolder);
    EXPECT_EQ(refresh->count(), 0);
}

TEST_F(PanelFixture, ProfileRowsFillRatesAndChannels) {
    struct Case {
        int row;
        const char* video;
        const char* audio;
        // The index counts from zero, the number of channels from one: row 1 gives index 0 and
        // nChannels 1, row 2 gives index 1 and nChannels 2.
        int channelsIndex;
    };
    const Case cases[] = {
        {0, "150KBPS", "16KBPS", 0}, {1, "300KBPS", "32KBPS", 0},   {2, "450KBPS", "48KBPS", 1},
        {3, "600KBPS", "64KBPS", 1}, {4, "800KBPS", "96KBPS", 1},   {5, "1000KBPS", "128KBPS", 1},
    };
    for (const Case& c : cases) {
        refresh->clear();
        Choose(panel->ProfileBox(), c.row);
        EXPECT_EQ(settings.nProfileIndex, c.row);
        EXPECT_EQ(panel->VideoEdit()->text(), c.video);
        EXPECT_EQ(panel->AudioEdit()->text(), c.audio);
        EXPECT_EQ(settings.nVideoBitrate, ProfileTable[c.row].nVideoBitrate);
        EXPECT_EQ(settings.nAudioBitrate, ProfileTable[c.row].nAudioBitrate);
        EXPECT_EQ(settings.nChannelsIndex, c.channelsIndex);
        EXPECT_EQ(settings.nChannels, c.channelsIndex + 1);
        EXPECT_EQ(panel->ChannelsBox()->currentIndex(), c.channelsIndex);
        EXPECT_GE(refresh->count(), 1) << c.row;
    }
}

// Which reactions refresh the row texts: only those that change the estimate.
TEST_F(PanelFixture, ReactionsAndTheRowTextRefresh) {
    // act works one control, stored tests the outcome in the settings or labels, and refreshes
    // tells whether itemTextsChanged must have come. The lambdas hold references, so stored sees
    // the values left by act.
    struct Case {
        const char* what;
        std::function<void()> act;
        std::function<bool()> stored;
        bool refreshes;
    };
    const Case cases[] = {
        {"H.264", [&] { Choose(panel->FormatBox(), 1); },
         [&] {
             return settings.nVideoFormatIndex == 1 &&
                    panel->FormatHint()->text() == "Needs PSP system software 2.0 or later";
         },
         false},
        {"480X272", [&] { Choose(panel->ResolutionBox(), 3); },
         [&] {
             return settings.nOutputWidth == 480 && settings.nOutputHeight == 272 &&
                    panel->FormatHint()->text() == "Needs PSP system software 3.30 or later";
         },
         false},
        {"resolution 320X240", [&] { Choose(panel->ResolutionBox(), 0); },
         [&] { return settings.nOutputWidth == 320 && settings.nOutputHeight == 240 && settings.nResolutionIndex == 0; },
         false},
        {"frame rate 29.97", [&] { Choose(panel->FramerateBox(), 1); },
         [&] { return settings.dOutputFramerate == 29.97 && settings.nFramerateIndex == 1; }, false},
        {"mono", [&] { Choose(panel->ChannelsBox(), 0); },
         [&] { return settings.nChannels == 1 && settings.nChannelsIndex == 0; }, true},
        {"letterbox", [&] { panel->LetterboxBox()->click(); }, [&] { return settings.bKeepAspect; }, false},
        {"volume far right", [&] { panel->VolumeSlider()->setValue(200); },
         [&] { return settings.nVolume == 200 && panel->VolumeText()->text() == "200%"; }, false},
        {"hidden aspect 4:3", [&] { Choose(panel->AspectBox(), 0); }, [&] { return settings.nAspectRatio == 0; },
         false},
        {"video 600", [&] { panel->VideoEdit()->SetValue(600); }, [&] { return settings.nVideoBitrate == 600; },
         true},
        {"audio 96", [&] { panel->AudioEdit()->SetValue(96); }, [&] { return settings.nAudioBitrate == 96; }, true},
        {"video text made invalid by deleting", [&] { panel->VideoEdit()->setText(QStringLiteral("KBPS")); },
         [&] { return settings.nVideoBitrate == 450; }, false},
    };
    for (const Case& c : cases) {
        // Starting from the defaults keeps the cases independent: the last one expects 450
        // although an earlier one stored 600. The assignment keeps the object the panel works on,
        // and clear() comes after SetFromSettings so that reloading the controls cannot count as a
        // refresh.
        settings = ConversionSettings();
        panel->SetFromSettings();
        refresh->clear();
        c.act();
        EXPECT_TRUE(c.stored()) << c.what;
        EXPECT_EQ(refresh->count() > 0, c.refreshes) << c.what;
    }
}

TEST_F(PanelFixture, StoredRateOutsideTheFieldRangeIsKeptForTheConversion) {
    settings.nVideoBitrate = 2000;
    panel->SetFromSettings();
    // The field does not show 2000 but falls back to 0KBPS. SetFromSettings must not write that 0
    // back, or the conversion would lose its stored rate.
    EXPECT_EQ(panel->VideoEdit()->text(), "0KBPS");
    EXPECT_EQ(settings.nVideoBitrate, 2000);
    // Leaving the field does not lose it either.
    emit panel->VideoEdit()->editingFinished();
    EXPECT_EQ(settings.nVideoBitrate, 2000);
}

TEST_F(PanelFixture, FolderChoice) {
    struct Case {
        const char* picked;  // "" = cancelled
        const char* stored;
    };
    // The cases build on each other. A picked folder is stored with one slash at its end, so
    // /media/out gains one while / and /home/me/Videos/ stay as they are; the empty answer leaves
    // the folder of the third case in place.
    const Case cases[] = {
        {"/media/out", "/media/out/"},
        {"/", "/"},
        {"/home/me/Videos/", "/home/me/Videos/"},
        {"", "/home/me/Videos/"},  // cancel changes nothing
    };
    QString initialSeen;
    for (const Case& c : cases) {
        panel->chooseFolder = [&](QWidget*, const QString& initial) {
            initialSeen = initial;
            return QString::fromLatin1(c.picked);
        };
        panel->ChooseOutputFolder();
        EXPECT_EQ(settings.strOutputFolder, c.stored) << c.picked;
        EXPECT_EQ(panel->FolderEdit()->text().toStdString(), c.stored);
    }
    // The last call was the cancelled one, so this shows that the chooser is opened on the folder
    // stored by the case before it.
    EXPECT_EQ(initialSeen, "/home/me/Videos/");
    // Typing into the field does not change the setting.
    QTest::keyClicks(panel->FolderEdit(), "zzz");
    EXPECT_EQ(settings.strOutputFolder, "/home/me/Videos/");
}

}  // namespace
