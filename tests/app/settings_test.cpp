/*
 * Checks how conversion settings travel between memory and an INI file, and how batches of output
 * files reserve their numbers in that same file. Most tests write a text, load it through the
 * fixture's helper and compare fields, or save and compare the text left on disk. Saving and
 * reserving both write the file number, so several tests run one after the other to see which
 * value stays. Decimal parsing and the INI class are also tested alone, without the fixture. Tests
 * that change the environment or the settings path put them back before they end, since later
 * tests run in the same process.
 */
#include "tests/app/expect_defaults.h"
#include "app/settings.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "app/ini_file.h"
#include "app/log.h"
#include "tools/mkmedia/mkmedia.h"

namespace {

// A file that cannot be opened reads as an empty string, so a comparison with the expected text
// also fails when the file was never written.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces the whole file. The temporary stream closes at the end of the statement, so the text is
// on disk before the next call reads it. The folder must already exist, as a stream does not
// create one.
void WriteAll(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

class SettingsFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so no test works with a
        // folder that was not made. Only the file's name is set here; the file does not exist
        // until a test writes or saves it.
        ASSERT_TRUE(dir_.ok());
        path_ = dir_.file("Settings.ini");
    }

    // Loads from a file holding `text` (no file at all when text is null);
    // the log lines written meanwhile go to *log.
    ConversionSettings Load(const char* text, std::string* log = nullptr) {
        // A null text leaves the file as it is: absent in a fresh test, or holding what a save has
        // just written. The round trip tests depend on the second case.
        if (text != nullptr) WriteAll(path_, text);
        ConversionSettings s;
        // Start from values that differ from every default so that a field
        // the loader forgets shows up.
        s.nProfileIndex = 5;
        s.nResolutionIndex = 0;
        s.nFramerateIndex = 1;
        s.nVideoBitrate = 1;
        s.nAudioBitrate = 1;
        s.nChannelsIndex = 0;
        s.bKeepAspect = true;
        // For example, a loader that skipped the volume would leave 1 here, while a file without
        // the key must give 100.
        s.nVolume = 1;
        s.b2PassEncode = true;
        s.nVideoFileNumber = 1;
        s.bShutdownComputer = true;
        s.strOutputFolder = "/elsewhere/";
        s.nAspectRatio = 0;
        s.nVideoFormatIndex = 1;
        // Done before the load because the index test searches the captured text for warnings. The
        // capture that follows must be ended before another begins, as googletest allows one
        // stderr capture at a time.
        ResetLogThreshold();
        testing::internal::CaptureStderr();
        LoadSettings(s, path_);
        std::string captured = testing::internal::GetCapturedStderr();
        if (log != nullptr) *log = captured;
        return s;
    }

    // Belongs to the fixture object, and googletest builds a new one for each test, so files left
    // by one test are not seen by the next.
    mkmedia::TempDir dir_{"settings"};
    std::string path_;
};

// The folder is compared apart from the other fields because its default is computed by a function
// at run time.
void ExpectDefaults(const ConversionSettings& s) {
    ExpectDefaultSettingsExceptFolder(s);
    EXPECT_EQ(s.strOutputFolder, DefaultOutputFolder());
}

TEST_F(SettingsFileTest, MissingFileGivesEveryDefault) {
    std::string log;
    ExpectDefaults(Load(nullptr, &log));
    // A missing file is a normal first start, so it must not produce a warning, unlike an index
    // outside its table.
    EXPECT_EQ(log, "");
}

TEST_F(SettingsFileTest, EmptyOrForeignFileGivesEveryDefault) {
    ExpectDefaults(Load(""));
    // Volume stands under [Other] here; a lookup that ignored the section would give 3 in place of
    // the default 100.
    ExpectDefaults(Load("garbage without sections\n[Other]\nVolume=3\n"));
    // Empty values count as missing.
    ExpectDefaults(
        Load("[Volume]\nVolume=\n[Temp Folder]\nTemp Folder=\n[Profiles Index]\nProfiles Index=  \n"));
}

// One file content and what must come out of it.
struct LoadCase {
    const char* name;
    const char* text;
    std::function<void(const ConversionSettings&)> check;
};

TEST_F(SettingsFileTest, ReadsEntriesAsDocumented) {
    const LoadCase cases[] = {
        {"only volume", "[Volume]\nVolume=150\n",
         [](const ConversionSettings& s) {
             EXPECT_EQ(s.nVolume, 150);
             // Setting only the volume back to its default and running the full defaults check
             // shows that every other field it compares was left at its default.
             ConversionSettings expected = s;
             expected.nVolume = 100;
             ExpectDefaults(expected);
         }},
        {"lowest profile, no bit rates", "[Profiles Index]\nProfiles Index=0\n",
         [](const ConversionSettings& s) {
             EXPECT_EQ(s.nProfileIndex, 0);
             // With no bit rates in the file, the profile's row supplies them: row 0 gives 150, 16
             // and a single channel, where the default row 2 gives 450 and 48.
             EXPECT_EQ(s.nVideoBitrate, 150);
             EXPECT_EQ(s.nAudioBitrate, 16);
             EXPECT_EQ(s.nChannelsIndex, 0);
             EXPECT_EQ(s.nChannels, 1);
         }},
        {"superb profile, stored bit rates win",
         "[Profiles Index]\nProfiles Index=5\n[Video Bitrate]\nVideo Bitrate=777\n",
         [](const ConversionSettings& s) {
             // A stored entry overrides the profile for its own key alone: 777 replaces the video
             // rate, while the audio rate still comes from profile 5.
             EXPECT_EQ(s.nVideoBitrate, 777);
             EXPECT_EQ(s.nAudioBitrate, 128);
             EXPECT_EQ(s.nChannels, 2);
         }},
        {"booleans are any non-zero number",
         "[Keep Aspect]\nKeep Aspect=7\n[2 Pass Encode]\n2 Pass Encode=-1\n[Shutdown Computer]\nShutdown "
         "Computer=2\n",
         [](const ConversionSettings& s) {
             EXPECT_TRUE(s.bKeepAspect);
             EXPECT_TRUE(s.b2PassEncode);
             EXPECT_TRUE(s.bShutdownComputer);
         }},
        {"zero booleans", "[Keep Aspect]\nKeep Aspect=0\n[2 Pass Encode]\n2 Pass Encode=no\n",
         [](const ConversionSettings& s) {
             EXPECT_FALSE(s.bKeepAspect);
             // The word is not matched as such: it has no digits, converts to 0, and 0 is false.
             EXPECT_FALSE(s.b2PassEncode);
         }},
        {"plain decimal conversion",
         "[Volume]\nVolume=  42abc\n[Video File Number]\nVideo File Number=+7\n[Audio Bitrate]\nAudio "
         "Bitrate=-12\n[Video Bitrate]\nVideo Bitrate=x9\n[Aspect Ratio]\nAspect Ratio=99999999999\n",
         [](const ConversionSettings& s) {
             // Conversion passes over leading blanks and stops at the first character that is not
             // a digit, so "42abc" gives 42 and "x9" gives 0. A number too large for an int is
             // held at INT_MAX instead of wrapping. The audio rate of -12 comes through unchanged:
             // bit rates are not checked against a range as the indices are.
             EXPECT_EQ(s.nVolume, 42);
             EXPECT_EQ(s.nVideoFileNumber, 7);
             EXPECT_EQ(s.nAudioBitrate, -12);
             EXPECT_EQ(s.nVideoBitrate, 0);
             EXPECT_EQ(s.nAspectRatio, INT_MAX);
         }},
        {"indices pick the derived values",
         "[Resolution Index]\nResolution Index=0\n[Resolution Width]\nResolution Width=999\n"
         "[Framerate Index]\nFramerate Index=1\n[Channels Index]\nChannels Index=0\n",
         [](const ConversionSettings& s) {
             // The stored width of 999 has no effect. Width and height follow from the resolution
             // index, so row 0 gives 320 by 240 whatever the width entry says.
             EXPECT_EQ(s.nOutputWidth, 320);
             EXPECT_EQ(s.nOutputHeight, 240);
             EXPECT_DOUBLE_EQ(s.dOutputFramerate, 29.97);
             EXPECT_EQ(s.nChannels, 1);
         }},
        {"temp folder as stored", "[Temp Folder]\nTemp Folder=/media/usb/My Movies/\n",
         [](const ConversionSettings& s) { EXPECT_EQ(s.strOutputFolder, "/media/usb/My Movies/"); }},
        {"windows line ends and any letter case",
         "[volume]\r\nVOLUME = 55\r\n[TEMP FOLDER]\r\ntemp folder=/x/\r\n",
         [](const ConversionSettings& s) {
             // The carriage return must be dropped with the line end; left on the value, it would
             // become part of the folder name.
             EXPECT_EQ(s.nVolume, 55);
             EXPECT_EQ(s.strOutputFolder, "/x/");
         }},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each load rewrites the whole file, so no case sees entries from the one before it.
        c.check(Load(c.text));
    }
}

TEST_F(SettingsFileTest, IndexOutsideItsTableTakesTheDefaultRowAndSaysSo) {
    struct Case {
        const char* text;
        const char* key;
        std::function<void(const ConversionSettings&)> check;
    } cases[] = {
        {"[Profiles Index]\nProfiles Index=9\n", "Profiles Index=9",
         [](const ConversionSettings& s) {
             // The replacement index also drives what is looked up from it: the rates are those of
             // row 2, so the check on the index has to come before the profile's rates are taken.
             EXPECT_EQ(s.nProfileIndex, 2);
             EXPECT_EQ(s.nVideoBitrate, 450);
             EXPECT_EQ(s.nAudioBitrate, 48);
         }},
        {"[Profiles Index]\nProfiles Index=-1\n", "Profiles Index=-1",
         [](const ConversionSettings& s) { EXPECT_EQ(s.nProfileIndex, 2); }},
        {"[Resolution Index]\nResolution Index=4\n", "Resolution Index=4",
         [](const ConversionSettings& s) {
             // Index 4 is the first one past the table, since the round trip test below stores and
             // reads back 3. The video format and frame rate cases also test the first index past
             // the last valid one, 2 after 1.
             EXPECT_EQ(s.nResolutionIndex, 2);
             EXPECT_EQ(s.nOutputWidth, 400);
         }},
        {"[Video Format]\nVideo Format=2\n", "Video Format=2",
         [](const ConversionSettings& s) { EXPECT_EQ(s.nVideoFormatIndex, 0); }},
        {"[Framerate Index]\nFramerate Index=2\n", "Framerate Index=2",
         [](const ConversionSettings& s) {
             EXPECT_EQ(s.nFramerateIndex, 0);
             EXPECT_DOUBLE_EQ(s.dOutputFramerate, 14.985);
         }},
        {"[Profiles Index]\nProfiles Index=1\n[Channels Index]\nChannels Index=5\n", "Channels Index=5",
         [](const ConversionSettings& s) {
             // The usual default is row 1, so getting 0 shows that the fallback follows the
             // profile. The profile index must therefore be settled before the channels index.
             EXPECT_EQ(s.nChannelsIndex, 0);  // the row that goes with profile 1
             EXPECT_EQ(s.nChannels, 1);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string log;
        c.check(Load(c.text, &log));
        // The warning has to show the entry as it was stored, for example "Profiles Index=9", and
        // not only the row that replaced it.
        EXPECT_NE(log.find("++ WARN: [???] "), std::string::npos) << log;
        EXPECT_NE(log.find(c.key), std::string::npos) << log;
    }
}

TEST_F(SettingsFileTest, FreshFileHoldsEveryKeyInOrderEachInItsOwnSection) {
    ConversionSettings s;
    // A fixed folder is needed because the whole text is compared below and the default folder is
    // computed at run time.
    s.strOutputFolder = "/out/";
    s.bKeepAspect = true;
    ASSERT_TRUE(SaveSettings(s, path_));
    EXPECT_EQ(ReadAll(path_),
              "[Aspect Ratio]\nAspect Ratio=1\n"
              "[Shutdown Computer]\nShutdown Computer=0\n"
              "[Temp Folder]\nTemp Folder=/out/\n"
              "[Profiles Index]\nProfiles Index=2\n"
              "[Resolution Index]\nResolution Index=2\n"
              "[Resolution Width]\nResolution Width=400\n"
              "[Resolution Height]\nResolution Height=192\n"
              "[Framerate Index]\nFramerate Index=0\n"
              "[Video Bitrate]\nVideo Bitrate=450\n"
              "[Keep Aspect]\nKeep Aspect=1\n"
              "[Audio Bitrate]\nAudio Bitrate=48\n"
              "[Channels Index]\nChannels Index=1\n"
              "[Volume]\nVolume=100\n"
              "[2 Pass Encode]\n2 Pass Encode=0\n"
              "[Video File Number]\nVideo File Number=20005\n"
              "[Video Format]\nVideo Format=0\n"
              "[Preferred Audio Language]\nPreferred Audio Language=\n"
              "[Preferred Subtitle Language]\nPreferred Subtitle Language=\n"
              "[Window Place]\nWindow Place=\n"
              "[Add Folder]\nAdd Folder=\n"
              "[Deinterlace]\nDeinterlace=0\n"
              "[Copy To PSP When Done]\nCopy To PSP When Done=0\n");

    int count = 0;
    const SettingsKey* keys = SettingsKeys(&count);
    // This is an ASSERT because the lines below index up to entry 21; with a shorter table they
    // would read past its end.
    ASSERT_EQ(count, 22);
    EXPECT_STREQ(keys[0].name, "Aspect Ratio");
    // Entries 0 to 14 are the fifteen keys of the older file tested below. Later keys must stay
    // behind them so that saving such a file only adds lines at its end.
    EXPECT_STREQ(keys[14].name, "Video File Number");
    EXPECT_STREQ(keys[15].name, "Video Format");
    EXPECT_STREQ(keys[16].name, "Preferred Audio Language");
    EXPECT_STREQ(keys[17].name, "Preferred Subtitle Language");
    EXPECT_STREQ(keys[18].name, "Window Place");
    EXPECT_STREQ(keys[19].name, "Add Folder");
    EXPECT_STREQ(keys[20].name, "Deinterlace");
    EXPECT_STREQ(keys[21].name, "Copy To PSP When Done");
    // Entry 5 is the resolution width: it is saved but not taken back on load, which is why the
    // stored 999 above is ignored.
    EXPECT_EQ(keys[5].kind, SettingsKey::Kind::WriteOnly);
}

TEST_F(SettingsFileTest, RoundTripKeepsEveryField) {
    ConversionSettings s;
    // The numbers set here differ from those a fresh save writes, so an entry lost on the way
    // would come back as its default and show up below.
    s.nProfileIndex = 4;
    s.nResolutionIndex = 3;
    s.nFramerateIndex = 1;
    s.nVideoFormatIndex = 1;
    s.nVideoBitrate = 1234;
    s.nDeinterlaceIndex = 2;
    s.nAudioBitrate = 96;
    s.nChannelsIndex = 0;
    s.bKeepAspect = true;
    s.nVolume = 175;
    s.b2PassEncode = true;
    s.nVideoFileNumber = 99999;
    s.bShutdownComputer = true;
    // Non-ASCII letters and runs of blanks inside the path must survive; trimming is for the ends
    // of a value only.
    s.strOutputFolder = "/media/ünïcödé folder/ with  blanks/";
    s.nAspectRatio = 0;
    s.strAudioLanguage = "jpn";
    s.strSubtitleLanguage = "en";
    s.bCopyToPspWhenDone = true;
    // Setting an index does not by itself change the derived fields. Width and height are written
    // to the file, so they are brought up to date before the save.
    s.UpdateDerivedFields();
    ASSERT_TRUE(SaveSettings(s, path_));

    ConversionSettings back = Load(nullptr);
    EXPECT_EQ(back.nProfileIndex, 4);
    EXPECT_EQ(back.nResolutionIndex, 3);
    EXPECT_EQ(back.nOutputWidth, 480);
    EXPECT_EQ(back.nOutputHeight, 272);
    EXPECT_EQ(back.nVideoFormatIndex, 1);
    EXPECT_EQ(back.nFramerateIndex, 1);
    EXPECT_DOUBLE_EQ(back.dOutputFramerate, 29.97);
    EXPECT_EQ(back.nVideoBitrate, 1234);
    EXPECT_EQ(back.nDeinterlaceIndex, 2);
    EXPECT_EQ(back.nAudioBitrate, 96);
    EXPECT_EQ(back.nChannelsIndex, 0);
    EXPECT_EQ(back.nChannels, 1);
    EXPECT_TRUE(back.bKeepAspect);
    EXPECT_EQ(back.nVolume, 175);
    EXPECT_TRUE(back.b2PassEncode);
    EXPECT_EQ(back.nVideoFileNumber, 99999);
    EXPECT_TRUE(back.bShutdownComputer);
    EXPECT_EQ(back.strOutputFolder, s.strOutputFolder);
    EXPECT_EQ(back.nAspectRatio, 0);
    EXPECT_EQ(back.strAudioLanguage, "jpn");
    EXPECT_EQ(back.strSubtitleLanguage, "en");
    EXPECT_TRUE(back.bCopyToPspWhenDone);
}

// A file written before the video format existed reads as it always did
// (MPEG-4, no preferred languages), and saving it changes none of its lines:
// the new keys are added after them.
TEST_F(SettingsFileTest, FileWithoutTheVideoFormatLoadsAndSavesAsBefore) {
    // The width and height agree with resolution row 0. A save writes the derived 320 and 240, so
    // other numbers here would be rewritten and the unchanged text compared below would no longer
    // match.
    const std::string old =
        "[Aspect Ratio]\nAspect Ratio=0\n"
        "[Shutdown Computer]\nShutdown Computer=0\n"
        "[Temp Folder]\nTemp Folder=/out/\n"
        "[Profiles Index]\nProfiles Index=3\n"
        "[Resolution Index]\nResolution Index=0\n"
        "[Resolution Width]\nResolution Width=320\n"
        "[Resolution Height]\nResolution Height=240\n"
        "[Framerate Index]\nFramerate Index=1\n"
        "[Video Bitrate]\nVideo Bitrate=700\n"
        "[Keep Aspect]\nKeep Aspect=1\n"
        "[Audio Bitrate]\nAudio Bitrate=64\n"
        "[Channels Index]\nChannels Index=1\n"
        "[Volume]\nVolume=120\n"
        "[2 Pass Encode]\n2 Pass Encode=1\n"
        "[Video File Number]\nVideo File Number=20011\n";
    ConversionSettings s = Load(old.c_str());
    EXPECT_EQ(s.nVideoFormatIndex, 0);
    EXPECT_EQ(s.nAspectRatio, 0);
    EXPECT_EQ(s.nProfileIndex, 3);
    EXPECT_EQ(s.nResolutionIndex, 0);
    EXPECT_EQ(s.nFramerateIndex, 1);
    EXPECT_EQ(s.nVideoBitrate, 700);
    EXPECT_TRUE(s.bKeepAspect);
    EXPECT_EQ(s.nVolume, 120);
    EXPECT_TRUE(s.b2PassEncode);
    EXPECT_EQ(s.nVideoFileNumber, 20011);
    EXPECT_EQ(s.strOutputFolder, "/out/");
    EXPECT_EQ(s.strAudioLanguage, "");
    EXPECT_EQ(s.strSubtitleLanguage, "");
    ASSERT_TRUE(SaveSettings(s, path_));
    // The old text must come first, byte for byte, followed by the seven keys it lacked, each in a
    // new section with its default.
    EXPECT_EQ(ReadAll(path_), old + "[Video Format]\nVideo Format=0\n"
                                    "[Preferred Audio Language]\nPreferred Audio Language=\n"
                                    "[Preferred Subtitle Language]\nPreferred Subtitle Language=\n"
                                    "[Window Place]\nWindow Place=\n[Add Folder]\nAdd Folder=\n"
                                    "[Deinterlace]\nDeinterlace=0\n"
              "[Copy To PSP When Done]\nCopy To PSP When Done=0\n");
}

TEST_F(SettingsFileTest, BooleansAreWrittenAsZeroOrOne) {
    ConversionSettings s = Load("[Keep Aspect]\nKeep Aspect=7\n[Shutdown Computer]\nShutdown Computer=-3\n");
    // The fields are bool, so the 7 and the -3 are gone once loaded and both are saved as 1.
    ASSERT_TRUE(SaveSettings(s, path_));
    const std::string text = ReadAll(path_);
    EXPECT_NE(text.find("Keep Aspect=1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Shutdown Computer=1\n"), std::string::npos) << text;
    // Finding the old value would mean that a second entry was added instead of the existing line
    // being replaced.
    EXPECT_EQ(text.find("=7"), std::string::npos) << text;
}

TEST_F(SettingsFileTest, LongTempFolderIsKeptWhole) {
    ConversionSettings s;
    // The path grows from 6 characters by 26 a round to 604, then 605 with the closing slash, a
    // length that a buffer of 256 or 512 characters would cut.
    std::string folder = "/media";
    while (folder.size() < 600) folder += "/a-rather-long-folder-name";
    folder += "/";
    s.strOutputFolder = folder;
    ASSERT_TRUE(SaveSettings(s, path_));
    EXPECT_EQ(Load(nullptr).strOutputFolder, folder);
}

TEST_F(SettingsFileTest, SavingUpdatesInPlaceAndKeepsOtherEntries) {
    WriteAll(path_,
             "; written by hand\n[Volume]\nVolume=10\n\n[Other]\nkeep=me\n[Video File Number]\nVideo File "
             "Number=20005\n");
    ConversionSettings s = Load(nullptr);
    EXPECT_EQ(s.nVolume, 10);
    s.nVideoFileNumber += 4;  // a batch of four files
    ASSERT_TRUE(SaveSettings(s, path_));
    const std::string text = ReadAll(path_);
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test. The comment, the blank line and the foreign section keep their places, and the number
    // changes from 20005 to 20009 on its own line. Keys the file lacked are added behind this
    // prefix and are not compared here.
    EXPECT_EQ(text.rfind("; written by hand\n[Volume]\nVolume=10\n\n[Other]\nkeep=me\n"
                         "[Video File Number]\nVideo File Number=20009\n",
                         0),
              0u)
        << text;
    EXPECT_EQ(Load(nullptr).nVideoFileNumber, 20009);
}

TEST_F(SettingsFileTest, SaveCreatesTheFolderAndReportsFailure) {
    // Neither of the two folder levels exists yet, so the save has to create both before it can
    // write.
    const std::string nested = dir_.file("config/Tavelo/Settings.ini");
    ASSERT_TRUE(SaveSettings(ConversionSettings{}, nested));
    EXPECT_FALSE(ReadAll(nested).empty());

    // A folder standing where the file should go: the write fails and the
    // folder is left alone.
    const std::string blocked = dir_.file("blocked");
    CreateFolderPath(blocked);
    EXPECT_FALSE(SaveSettings(ConversionSettings{}, blocked));
    // The value 2 stands for a folder; the lock file test below uses 1 for a file and 0 for
    // nothing there.
    EXPECT_EQ(GetPathKind(blocked), 2);
}

TEST_F(SettingsFileTest, DefaultPlaceFollowsTheProgramFolderOrTheConfigFolder) {
    // A writable program folder keeps the file beside the program.
    EXPECT_EQ(SettingsFilePathFor(dir_.path() + "/"), dir_.path() + "/Settings.ini");

    // Otherwise the user's configuration folder.
    const char* old = std::getenv("XDG_CONFIG_HOME");
    // The text is copied at once because setenv and unsetenv may invalidate the pointer getenv
    // returned. After that, the pointer serves only to tell an unset variable from a set one.
    const std::string saved = old != nullptr ? old : "";
    setenv("XDG_CONFIG_HOME", "/home/u/.cfg", 1);
    // A folder that does not exist cannot be written to, so the configuration folder is chosen.
    // Only a path is worked out, so /home/u need not exist.
    EXPECT_EQ(SettingsFilePathFor(dir_.file("no-such-folder/")), "/home/u/.cfg/Tavelo/Settings.ini");
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(SettingsFilePathFor(dir_.file("no-such-folder/")),
              HomeFolder() + "/.config/Tavelo/Settings.ini");
    if (old != nullptr) setenv("XDG_CONFIG_HOME", saved.c_str(), 1);

    // An installed program uses the configuration folder even when its data
    // folder is writable (root, or a prefix in the home folder).
    setenv("XDG_CONFIG_HOME", "/home/u/.cfg", 1);
    // The folder is the same writable one as in the first check; only the second argument moves
    // the result to the configuration folder.
    EXPECT_EQ(SettingsFilePathFor(dir_.path() + "/", true), "/home/u/.cfg/Tavelo/Settings.ini");
    if (old != nullptr)
        setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");

    // The override applies to the argument-less load and save.
    SetSettingsFilePath(path_);
    EXPECT_EQ(SettingsFilePath(), path_);
    ConversionSettings s;
    s.nVolume = 33;
    ASSERT_TRUE(SaveSettings(s));
    ConversionSettings back;
    LoadSettings(back);
    EXPECT_EQ(back.nVolume, 33);
    // The override stays in force for the whole process, so it is ended here; the next line checks
    // that the computed place applies again.
    SetSettingsFilePath("");
    EXPECT_EQ(SettingsFilePath(), SettingsFilePathFor(GetAppFolder(), IsInstalledAppFolder()));
}

TEST_F(SettingsFileTest, NoLockFileIsLeftBesideTheSettings) {
    // The lock lives in the runtime folder: the settings folder holds only
    // the file itself after saves and number reservations.
    ASSERT_TRUE(SaveSettings(ConversionSettings{}, path_));
    // Both kinds of write run before the folder is inspected, since either could have left a lock
    // behind.
    EXPECT_TRUE(ReserveFileNumbers(path_, 20005, 2, false).bSaved);
    EXPECT_EQ(GetPathKind(path_ + ".lock"), 0);
    EXPECT_EQ(GetPathKind(path_), 1);
}

TEST_F(SettingsFileTest, VersionLine) {
    const std::string version = dir_.file("Version.ini");
    EXPECT_EQ(LoadVersionLine(version), kBuiltinVersionLine);
    EXPECT_NE(std::string(kBuiltinVersionLine).find("1.1.0"), std::string::npos);
    // An entry with no value counts as missing, so the built-in line is used just as it is when
    // there is no file.
    WriteAll(version, "[Version]\nVersion=\n");
    EXPECT_EQ(LoadVersionLine(version), kBuiltinVersionLine);
    WriteAll(version, "[Version]\nVersion=Tavelo PSP Video Converter 2.0 (build 7)\n");
    EXPECT_EQ(LoadVersionLine(version), "Tavelo PSP Video Converter 2.0 (build 7)");
}

// The table pins the edges: a sign must be followed directly by a digit, so "- 5" gives 0; a
// fraction is cut off, so "1.9" gives 1; and 2147483648, one more than an int can hold, stays at
// INT_MAX.
TEST(ParseDecimalTest, PlainDecimalConversion) {
    struct Case {
        const char* text;
        int value;
    } cases[] = {
        {"0", 0},
        {"150", 150},
        {"  42abc", 42},
        {"-7", -7},
        {"+8", 8},
        {"abc", 0},
        {"", 0},
        {"- 5", 0},
        {"1.9", 1},
        {"2147483647", INT_MAX},
        {"2147483648", INT_MAX},
        {"-2147483648", INT_MIN},
        {"-99999999999999999999", INT_MIN},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseDecimal(c.text), c.value) << '"' << c.text << '"';
    EXPECT_EQ(ParseDecimal(nullptr), 0);
}

TEST(IniFileTest, ParseGetSetAndText) {
    IniFile ini;
    ini.Parse("top=level\n[A]\nx = 1 \ny=\"quoted value\"\n\n[b]\nz=3\n[A]\nw=4\n");
    EXPECT_EQ(ini.Get("A", "x"), "1");
    // Get removes the quotes around a value, but the line itself keeps them, as the text compared
    // below shows. Section and key names match in any letter case.
    EXPECT_EQ(ini.Get("a", "Y"), "quoted value");
    EXPECT_EQ(ini.Get("B", "z"), "3");
    EXPECT_EQ(ini.Get("A", "w"), "4");  // a repeated section is still searched
    // The entry "top" stands before the first section header, so it must not be credited to [A].
    EXPECT_FALSE(ini.Get("A", "top").has_value());
    EXPECT_FALSE(ini.Get("C", "x").has_value());

    // The three calls cover the three places a value can go. An existing key has its line
    // rewritten without the blanks around the equals sign. A new key goes at the end of the first
    // [A], before the blank line, and not into the repeated [A]. An unknown section is added at
    // the end of the file.
    ini.Set("A", "x", "10");
    ini.Set("A", "new", "n");
    ini.Set("C", "c", "=with equals=");
    EXPECT_EQ(
        ini.Text(),
        "top=level\n[A]\nx=10\ny=\"quoted value\"\nnew=n\n\n[b]\nz=3\n[A]\nw=4\n[C]\nc==with equals=\n");
    // The line reads "c==with equals="; it is split at the first equals sign only, so the value
    // comes back whole.
    EXPECT_EQ(ini.Get("C", "c"), "=with equals=");
}

TEST(IniFileTest, LoadReportsAMissingFile) {
    IniFile ini;
    EXPECT_FALSE(ini.Load("/nonexistent/folder/file.ini"));
    EXPECT_EQ(ini.Text(), "");
}

}  // namespace

namespace {

// A batch's numbers: taken from the file under its lock, the advanced number
// written at once, never lowered, never past the int range.
TEST_F(SettingsFileTest, FileNumbersOfABatch) {
    const struct {
        const char* what;
        const char* stored;  // "" = no entry
        int wanted;
        int count;
        // When true, the wanted number is the start even if the file holds a higher one: 7 with a
        // count of 3 takes the file from 20100 down to 10. When false, the larger number wins:
        // 20100 against 20005 starts at 20100, and four numbers leave 20104.
        bool fixed;
        int first;
        // False only in the last case: 2147483646 plus 3 does not fit an int, so the file keeps
        // its number and the wanted 5 is handed back.
        bool saved;
        const char* after;  // the file's number afterwards
    } cases[] = {
        {"no entry: the settings' number", "", 20005, 4, false, 20005, true, "20009"},
        {"another batch went ahead", "20100", 20005, 4, false, 20100, true, "20104"},
        {"the settings are ahead", "20005", 20010, 2, false, 20010, true, "20012"},
        {"chosen start below the file: set as chosen", "20100", 7, 3, true, 7, true, "10"},
        {"chosen number alone", "20100", 500, 0, true, 500, true, "500"},
        {"fixed start above the file", "20100", 30000, 3, true, 30000, true, "30003"},
        {"past the int range", "2147483646", 5, 3, false, 5, false, "2147483646"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The file is built anew for each case. An empty stored text leaves the whole section out,
        // which is not the same input as an entry with an empty value.
        WriteAll(path_, std::string("[Volume]\nVolume=150\n") +
                            (c.stored[0] ? std::string("[Video File Number]\nVideo File Number=") + c.stored + "\n"
                                         : std::string()));
        const FileNumberRange range = ReserveFileNumbers(path_, c.wanted, c.count, c.fixed);
        EXPECT_EQ(range.nFirst, c.first);
        EXPECT_EQ(range.bSaved, c.saved);
        EXPECT_EQ(range.strError.empty(), c.saved) << range.strError;
        IniFile ini;
        ini.Load(path_);
        EXPECT_EQ(ini.Get("Video File Number", "Video File Number").value_or(""), c.after);
        EXPECT_EQ(ini.Get("Volume", "Volume").value_or(""), "150");  // the rest of the file is kept
    }

    // A file that cannot be written gives the system's reason.
    const std::string blocker = dir_.file("plain-file");
    // Using a plain file as a folder makes the write fail for every user, including the superuser,
    // whom permission bits would not stop.
    WriteAll(blocker, "x");
    const FileNumberRange range = ReserveFileNumbers(blocker + "/Settings.ini", 20005, 2, false);
    EXPECT_FALSE(range.bSaved);
    EXPECT_EQ(range.nFirst, 20005);
    EXPECT_EQ(range.strError, "Not a directory");
    std::string error;
    EXPECT_FALSE(SaveSettings(ConversionSettings{}, blocker + "/Settings.ini", &error));
    EXPECT_EQ(error, "Not a directory");
}

// Saving the settings (the window does at exit) never takes the file number
// back below one a batch has saved meanwhile.
TEST_F(SettingsFileTest, SavingNeverLowersTheFileNumber) {
    ConversionSettings s;
    s.nVideoFileNumber = 20009;
    ASSERT_TRUE(SaveSettings(s, path_));
    // The file now holds 20014, while s still carries 20009.
    ASSERT_TRUE(ReserveFileNumbers(path_, 20009, 5, false).bSaved);  // another batch: 20009-20013
    s.nVolume = 150;
    // The two fields are treated differently: the volume of 150 is written, but the stale 20009
    // must not replace the higher number in the file.
    ASSERT_TRUE(SaveSettings(s, path_));
    ConversionSettings loaded = Load(nullptr);
    EXPECT_EQ(loaded.nVideoFileNumber, 20014);
    EXPECT_EQ(loaded.nVolume, 150);
}

}  // namespace

namespace {

// A read-only settings file is the user's protection: it is read, never
// replaced, and a write says why it failed. A settings file that is a link
// is written through it: the target is replaced (atomically), the link stays.
TEST_F(SettingsFileTest, ReadOnlyAndLinkedSettingsFile) {
    const struct {
        const char* what;
        bool link;       // Settings.ini is a link to a file elsewhere
        bool readOnly;   // the file (the link's target) is chmod 444
        bool saved;
    } cases[] = {
        {"plain file", false, false, true},
        {"read-only file", false, true, false},
        {"link to a writable file", true, false, true},
        {"link to a read-only file", true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Without a link, the target is the settings file itself, so the checks on the target
        // below serve all four cases.
        const std::string target = dir_.file(c.link ? "elsewhere/real.ini" : "Settings.ini");
        CreateFolderPath(dir_.file("elsewhere"));
        std::remove(path_.c_str());
        std::remove(target.c_str());
        WriteAll(target, "[Volume]\nVolume=150\n[Video File Number]\nVideo File Number=40000\n");
        if (c.readOnly) {
            // The mode is changed after the text is written, since an ordinary user could not
            // write the file afterwards.
            ASSERT_EQ(::chmod(target.c_str(), 0444), 0);
        }
        if (c.link) {
            // A relative link is resolved from the folder that holds it, not from the working
            // directory, so it leads to the target created above.
            ASSERT_EQ(::symlink("elsewhere/real.ini", path_.c_str()), 0);
        }

        EXPECT_EQ(Load(nullptr).nVideoFileNumber, 40000);  // read in every case
        ConversionSettings s = Load(nullptr);
        s.nVolume = 50;
        std::string error;
        // Replacing a file needs write permission on its folder only, so the refusal has to come
        // from looking at the file's own mode.
        EXPECT_EQ(SaveSettings(s, path_, &error), c.saved);
        const FileNumberRange range = ReserveFileNumbers(path_, 20005, 2, false);
        EXPECT_EQ(range.bSaved, c.saved);
        EXPECT_EQ(range.nFirst, 40000);  // the stored number counts even when it cannot be advanced
        if (!c.saved) {
            EXPECT_EQ(error, "the file is read-only");
            EXPECT_EQ(range.strError, "the file is read-only");
        }

        struct stat st;
        // lstat looks at the link itself and stat at what it leads to. Together they show that the
        // save replaced the target's content without turning the link into a plain file.
        ASSERT_EQ(::lstat(path_.c_str(), &st), 0);
        EXPECT_EQ(S_ISLNK(st.st_mode), c.link);
        ASSERT_EQ(::stat(target.c_str(), &st), 0);
        EXPECT_EQ((st.st_mode & 0222) == 0, c.readOnly);  // protection kept
        IniFile ini;
        ini.Load(target);
        EXPECT_EQ(ini.Get("Volume", "Volume").value_or(""), c.saved ? "50" : "150");
        // The reservation starts at the stored 40000, which is above the wanted 20005, and two
        // numbers bring it to 40002. A refused write leaves both entries as they were.
        EXPECT_EQ(ini.Get("Video File Number", "Video File Number").value_or(""), c.saved ? "40002" : "40000");
        ::chmod(target.c_str(), 0644);
        std::remove(path_.c_str());
    }
}

// A settings file kept beside the program stays in use when the program's
// folder turns read-only; without one there, the user's folder is used.
TEST_F(SettingsFileTest, ProgramFolderFileIsKeptWhenTheFolderIsReadOnly) {
    const std::string program = dir_.file("program/");
    CreateFolderPath(program);
    const char* old = std::getenv("XDG_CONFIG_HOME");
    const std::string saved = old != nullptr ? old : "";
    setenv("XDG_CONFIG_HOME", "/home/u/.cfg", 1);
    // A folder that cannot be written: one that is not there stands in for
    // it (a read-only mode does not stop the superuser the tests may run as).
    const std::string gone = dir_.file("gone/");
    EXPECT_EQ(SettingsFilePathFor(gone), "/home/u/.cfg/Tavelo/Settings.ini");
    // This folder is writable and holds no settings file yet, so it is chosen for being writable;
    // the check further down covers the choice made for an existing file.
    EXPECT_EQ(SettingsFilePathFor(program), program + "Settings.ini");
    // Permission bits do not stop the superuser, so a read-only folder would prove nothing there.
    if (geteuid() != 0) {
        WriteAll(program + "Settings.ini", "[Video File Number]\nVideo File Number=40000\n");
        // The file has to be created before the mode changes, because nothing can be added to the
        // folder afterwards. Mode 0555 still allows the folder to be entered, so the file can be
        // found.
        ASSERT_EQ(::chmod(program.c_str(), 0555), 0);
        EXPECT_EQ(SettingsFilePathFor(program), program + "Settings.ini");
        ::chmod(program.c_str(), 0755);
    }
    if (old != nullptr)
        setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
}

// The numbers of a batch skip those the free test refuses and stay within
// 0-99999; the number saved is the one after the last taken.
TEST_F(SettingsFileTest, FileNumbersSkipTakenOnesAndStayWithinFiveDigits) {
    const struct {
        const char* what;
        int wanted;
        int count;
        std::vector<int> taken;
        // All or nothing: if the count cannot be met by 99999, no number is given and the stored
        // 555 stays. With 20006 and 20007 taken, three numbers from 20005 are 20005, 20008 and
        // 20009, and 20010 is saved. A batch ending on 99999 saves 100000, a start that the last
        // case shows is refused.
        std::vector<int> numbers;  // empty: refused
        const char* after;
    } cases[] = {
        {"nothing taken", 20005, 3, {}, {20005, 20006, 20007}, "20008"},
        {"first taken", 20005, 2, {20005}, {20006, 20007}, "20008"},
        {"gap in the middle", 20005, 3, {20006, 20007}, {20005, 20008, 20009}, "20010"},
        {"ends on 99999", 99998, 2, {}, {99998, 99999}, "100000"},
        {"would pass 99999", 99999, 2, {}, {}, "555"},
        {"last free one taken", 99998, 2, {99999}, {}, "555"},
        {"negative", -5, 1, {}, {}, "555"},
        {"above", 100000, 1, {}, {}, "555"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteAll(path_, "[Video File Number]\nVideo File Number=555\n");
        // The start is passed as fixed so that the wanted number counts as given; otherwise the
        // stored 555 would win over -5 and the negative case would not be tested.
        const FileNumberRange range =
            ReserveFileNumbers(path_, c.wanted, c.count, true, [&](int number, int) {
                // The test answers true for a number that is free. Its second argument plays no
                // part here.
                return std::find(c.taken.begin(), c.taken.end(), number) == c.taken.end();
            });
        EXPECT_EQ(range.numbers, c.numbers);
        EXPECT_EQ(range.bOutOfRange, c.numbers.empty());
        EXPECT_EQ(range.bSaved, !c.numbers.empty());
        if (c.numbers.empty()) {
            EXPECT_NE(range.strError.find("M4V00000 to M4V99999"), std::string::npos);
        }
        IniFile ini;
        ini.Load(path_);
        EXPECT_EQ(ini.Get("Video File Number", "Video File Number").value_or(""), c.after);
    }
}

// A configuration folder that cannot be made: the reason names the folder
// and the system's cause, not a file that is merely missing.
TEST_F(SettingsFileTest, FolderThatCannotBeMadeSaysWhy) {
    const std::string blocker = dir_.file("a-file");
    WriteAll(blocker, "x");
    std::string error;
    // Two levels are missing below the plain file, so the failure comes from making the folder,
    // before any settings file could be written.
    EXPECT_FALSE(SaveSettings(ConversionSettings{}, blocker + "/Tavelo/Settings.ini", &error));
    EXPECT_EQ(error, "Not a directory");
    EXPECT_EQ(CreateFolderPathReason(blocker + "/Tavelo"), "Not a directory");
    // Here the path itself exists as a file, which gets its own wording; the case above fails at a
    // parent of the path and gives the system's text.
    EXPECT_EQ(CreateFolderPathReason(blocker), "it is a file");
    // An empty reason means success, here with two new levels made in one call.
    EXPECT_EQ(CreateFolderPathReason(dir_.file("new/deeper")), "");
}

}  // namespace
