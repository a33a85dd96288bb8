// The main window keeps the user's work, takes what is typed and says what
// happened: the saved job list, Escape, row outcomes, typed rates and
// folders, Add Folder, the progress figures, Stop all and the shortcuts.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <signal.h>
#include <sys/stat.h>

#include "app/job_list_file.h"
#include "app/settings.h"
#include "media/probe_test_media.h"
#include "platform/open_address_fake.h"
#include "platform/shutdown_fake.h"
#include "tools/mkmedia/mkmedia.h"
#include "ui/batch_driver.h"
#include "ui/information_dlg.h"
#include "ui/job_list.h"
#include "ui/main_dlg.h"
#include "ui/no_decoder_dlg.h"
#include "ui/preview_pane.h"
#include "ui/progress_dlg.h"
#include "media/preview_player.h"
#include "ui/settings_panel.h"
#include "ui/widgets/image_button.h"
#include "ui/widgets/num_edit.h"

namespace {

namespace fs = std::filesystem;

std::string Name(const std::string& path) { return fs::path(path).filename().string(); }

struct KeepFixture : ::testing::Test {
    mkmedia::TempDir dir{"ui-keep"};
    std::vector<std::string> files;
    std::unique_ptr<CMainDlg> dlg;
    QStringList messages, questions;
    bool answer = true;
    QStringList noDecoder;
    QStringList toOpen;
    QString folderToOpen;
    int openFilesCalls = 0, openFolderCalls = 0, infoShown = 0;
    UiPrompts::StopChoice stopChoice = UiPrompts::StopChoice::GoOn;
    int stopAsked = 0;

    void MakeFiles(double seconds) {
        for (const char* name : {"a.avi", "b.avi", "c.avi"}) {
            mkmedia::MediaRecipe r = mkmedia::preset("avi_mpeg4_pcm");
            r.duration = seconds;
            std::string path = dir.path() + "/" + name;
            ASSERT_TRUE(mkmedia::make_media(r, path).ok);
            files.push_back(path);
        }
    }
    void SetUp() override {
        std::remove(SettingsFilePath().c_str());
        MakeFiles(1.0);
        Open();
    }

    void Open() {
        dlg = std::make_unique<CMainDlg>();
        dlg->m_strJobListFile = dir.path() + "/JobList.txt";
        dlg->Settings().strOutputFolder = dir.path() + "/out/";
        dlg->Panel()->SetFromSettings();
        UiPrompts& p = dlg->Prompts();
        p.message = [this](QWidget*, const QString& text) { messages << text; };
        p.question = [this](QWidget*, const QString& text) {
            questions << text;
            return answer;
        };
        p.information = p.message;
        p.notOpened = [this](QWidget*, const QList<NotOpenedFile>& files) {
            for (const NotOpenedFile& f : files) noDecoder << f.file + "|" + f.headline + "|" + f.reason;
        };
        p.openFiles = [this](QWidget*, QString&) { return ++openFilesCalls, toOpen; };
        p.openFolder = [this](QWidget*, QString&) { return ++openFolderCalls, folderToOpen; };
        p.askStop = [this](QWidget*) { return ++stopAsked, stopChoice; };
        dlg->Batch()->showInformation = [this](CInformationDlg&) { return ++infoShown, int(CInformationDlg::kClosed); };
    }

    QStringList Paths(std::initializer_list<int> which) const {
        QStringList out;
        for (int i : which) out << QString::fromStdString(files[size_t(i)]);
        return out;
    }

    std::vector<std::string> RowFiles() const {
        std::vector<std::string> out;
        for (const auto& item : dlg->Items()) out.push_back(Name(item->filepath));
        return out;
    }

    std::set<std::string> Outputs() const {
        std::set<std::string> out;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(dir.path() + "/out", ec))
            if (e.path().extension() == ".MP4") out.insert(e.path().filename().string());
        return out;
    }

    void ShowActive() {
        dlg->show();
        QApplication::setActiveWindow(dlg.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(dlg.get()));
    }
};

using Names = std::vector<std::string>;

TEST_F(KeepFixture, SavedListComesBackInOrderWithTrimsAndGoneFilesNamedOnce) {
    dlg->AddFiles(Paths({0, 1, 2}));
    dlg->Items()[1]->dStartTime = 0.25;
    dlg->Items()[1]->dEndTime = 0.75;
    dlg->JobList()->SelectRow(2);
    dlg->onMoveUpClicked();  // a, c, b
    ShowActive();
    QTest::keyClick(dlg.get(), Qt::Key_Q, Qt::ControlModifier);  // closes, keeping the list
    EXPECT_FALSE(dlg->isVisible());
    ASSERT_TRUE(fs::exists(dir.path() + "/JobList.txt"));

    // The next start, with c.avi gone meanwhile.
    fs::remove(files[2]);
    Open();
    dlg->RestoreJobList();
    EXPECT_EQ(RowFiles(), (Names{"a.avi", "b.avi"}));
    EXPECT_DOUBLE_EQ(dlg->Items()[1]->dStartTime, 0.25);
    EXPECT_DOUBLE_EQ(dlg->Items()[1]->dEndTime, 0.75);
    EXPECT_TRUE(dlg->JobList()->RowText(1).contains("Start time:00:00:00 <-> End time:00:00:00"));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains(QString::fromStdString(files[2]))) << messages[0].toStdString();
    EXPECT_EQ(dlg->Jobs().size(), 2u);

    // Closed and started again: the gone file is not named a second time.
    dlg->close();
    messages.clear();
    Open();
    dlg->RestoreJobList();
    EXPECT_EQ(RowFiles(), (Names{"a.avi", "b.avi"}));
    EXPECT_TRUE(messages.isEmpty()) << messages.join("; ").toStdString();
}

// Each row shows its title: the file's own title tag, else its tidied name.
// F2 or a double-click on the title edits it in place; the edit is the job's
// from then on and comes back with the saved list, Escape leaves it alone.
TEST_F(KeepFixture, RowTitleIsEditedInPlaceAndKeptInTheSavedList) {
    const std::string release = dir.path() + "/the.matrix.1999.1080p.x264.avi";
    const std::string tagged = dir.path() + "/VTS_01_1.avi";
    mkmedia::MediaRecipe r = mkmedia::preset("avi_mpeg4_pcm");
    r.duration = 1.0;
    r.title.clear();  // no title tag of its own
    ASSERT_TRUE(mkmedia::make_media(r, release).ok);
    r.title = "Le Voyage de Chihiro 千と千尋";
    ASSERT_TRUE(mkmedia::make_media(r, tagged).ok);
    dlg->AddFiles({QString::fromStdString(release), QString::fromStdString(tagged)});
    CJobList* list = dlg->JobList();
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->RowTitle(0).toStdString(), "the matrix (1999)");
    EXPECT_EQ(list->RowTitle(1).toStdString(), "Le Voyage de Chihiro 千と千尋");
    EXPECT_TRUE(list->item(0)->toolTip().startsWith("the matrix (1999)\n"));

    ShowActive();
    list->setFocus();
    list->SelectRow(0);
    QTest::keyClick(list, Qt::Key_F2);
    auto* field = list->findChild<QLineEdit*>("RowTitleEdit");
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text().toStdString(), "the matrix (1999)");
    field->setText("The Matrix");
    QTest::keyClick(field, Qt::Key_Return);
    QApplication::processEvents();  // the list takes the text after the key
    EXPECT_EQ(dlg->Items()[0]->strTitle, "The Matrix");
    EXPECT_EQ(list->RowTitle(0).toStdString(), "The Matrix");
    EXPECT_EQ(dlg->Jobs()[0].strTitle, "The Matrix");

    // A double-click away from the title edits nothing; on the title it does.
    QApplication::processEvents();
    const QRect row1 = list->visualItemRect(list->item(1));
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, QPoint(row1.left() + 20, row1.center().y()));
    QApplication::processEvents();
    field = list->findChild<QLineEdit*>("RowTitleEdit");
    EXPECT_TRUE(field == nullptr || !field->isVisible());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, list->TitleRect(1).center());
    QApplication::processEvents();
    field = list->findChild<QLineEdit*>("RowTitleEdit");
    ASSERT_NE(field, nullptr);
    ASSERT_TRUE(field->isVisible());
    field->setText("thrown away");
    QTest::keyClick(field, Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_EQ(dlg->Items()[1]->strTitle, "");
    EXPECT_EQ(list->RowTitle(1).toStdString(), "Le Voyage de Chihiro 千と千尋");

    ASSERT_TRUE(dlg->SaveJobListNow());
    dlg->close();
    Open();
    dlg->RestoreJobList();
    ASSERT_EQ(dlg->JobList()->count(), 2);
    EXPECT_EQ(dlg->Items()[0]->strTitle, "The Matrix");
    EXPECT_EQ(dlg->JobList()->RowTitle(0).toStdString(), "The Matrix");
    EXPECT_EQ(dlg->Items()[1]->strTitle, "");
    EXPECT_EQ(dlg->JobList()->RowTitle(1).toStdString(), "Le Voyage de Chihiro 千と千尋");

    // An emptied title gives the row its default one back.
    dlg->onRowTitleEdited(0, "  ");
    EXPECT_EQ(dlg->Items()[0]->strTitle, "");
    EXPECT_EQ(dlg->JobList()->RowTitle(0).toStdString(), "the matrix (1999)");
}

// A film whose subtitle streams come after its audio streams (indexes 3
// and 4): a list of an older version kept the streams' indexes in the file;
// they are taken as meant once, and saved again by their numbers per kind.
TEST_F(KeepFixture, SavedStreamChoiceIsNumberedPerKindAndOlderListsAreConvertedOnce) {
    mkmedia::MediaRecipe r;
    r.container = "matroska";
    r.audio_codec = "mp2";
    r.audio_language = "eng";
    r.extra_audio = {{1000.0, "jpn", false}};
    r.duration = 1.0;
    for (const char* language : {"eng", "fre"}) {
        mkmedia::SubtitleTrackRecipe t;
        t.codec = "ass";
        t.language = language;
        t.cues = {mkmedia::SubtitleCue{}};
        r.subtitles.push_back(t);
    }
    const std::string film = dir.path() + "/film.mkv";
    ASSERT_TRUE(mkmedia::make_media(r, film).ok);
    const std::string list = dir.path() + "/JobList.txt";
    std::ofstream(list) << "Tavelo PSP job list 1\n\nfile=" << film
                        << "\nstart=0\nend=0\naudio stream=2\nsubtitle stream=4\nsubtitle file=\n\nend of list\n";
    dlg->RestoreJobList();
    ASSERT_EQ(dlg->Items().size(), 1u);
    const TrackChoice& taken = dlg->Items()[0]->tracks;
    EXPECT_EQ(taken.nAudioStream, 2);
    EXPECT_EQ(taken.nSubtitleStream, 4);
    EXPECT_EQ(taken.strText, "Audio: #2 Japanese (MP2 2ch) \u00b7 Subtitles: #2 French, burned in");
    ASSERT_TRUE(dlg->SaveJobListNow());
    std::string text;
    {
        std::ifstream in(list);
        text.assign(std::istreambuf_iterator<char>(in), {});
    }
    EXPECT_NE(text.find("audio track=2\nsubtitle track=2\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("stream="), std::string::npos) << text;

    // The next start reads the numbers per kind; a number the file no
    // longer has falls back to the default choice (no subtitles here).
    dlg->close();
    Open();
    dlg->RestoreJobList();
    ASSERT_EQ(dlg->Items().size(), 1u);
    EXPECT_EQ(dlg->Items()[0]->tracks.nAudioStream, 2);
    EXPECT_EQ(dlg->Items()[0]->tracks.nSubtitleStream, 4);
    dlg->close();
    Open();
    std::ofstream(list) << "Tavelo PSP job list 1\n\nfile=" << film
                        << "\nstart=0\nend=0\naudio track=1\nsubtitle track=7\nsubtitle file=\n\nend of list\n";
    dlg->RestoreJobList();
    ASSERT_EQ(dlg->Items().size(), 1u);
    EXPECT_EQ(dlg->Items()[0]->tracks.nAudioStream, 1);
    EXPECT_FALSE(dlg->Items()[0]->tracks.HasSubtitles());
}

TEST_F(KeepFixture, AGrabbedThumbnailStaysWithItsFileAndShowsInTheRow) {
    // b.avi's thumbnail was grabbed while it was the second row (M4V20006);
    // a.avi is converted already, so b.avi alone converts, as M4V20005.
    fs::create_directories(dir.path() + "/out");
    const std::string grabbed = dir.path() + "/out/M4V20006.THM";
    QImage picture(160, 120, QImage::Format_RGB32);
    picture.fill(QColor(200, 30, 30));
    ASSERT_TRUE(picture.save(QString::fromStdString(grabbed), "JPG"));
    std::ofstream(dir.path() + "/JobList.txt")
        << "Tavelo PSP job list 1\n\nfile=" << files[0] << "\nstart=0\nend=0\noutcome=converted\noutcome text=Converted\n"
        << "\nfile=" << files[1] << "\nstart=0\nend=0\nthumb=" << grabbed << "\n\nend of list\n";
    dlg->RestoreJobList();
    ASSERT_EQ(RowFiles(), (Names{"a.avi", "b.avi"}));
    EXPECT_NEAR(QColor(dlg->JobList()->RowThumbnail(1).pixel(40, 30)).red(), 200, 12);
    // The picture, which had no video beside it, waits beside the job list
    // now: it holds no number in the output folder.
    const std::string held = dlg->StateOfRow(1).grabbedThumb.toStdString();
    EXPECT_EQ(fs::path(held).parent_path(), fs::path(dlg->HeldThumbFolder()));
    EXPECT_FALSE(fs::exists(grabbed));
    dlg->OnBtnStartconvert();
    EXPECT_EQ(dlg->StateOfRow(1).outcome, JobOutcome::Converted) << dlg->JobList()->RowOutcome(1).toStdString();
    EXPECT_EQ(dlg->StateOfRow(1).grabbedThumb.toStdString(), held);  // kept for converting it again
    EXPECT_FALSE(fs::exists(grabbed));
    QImage kept(QString::fromStdString(dir.path() + "/out/M4V20005.THM"));
    ASSERT_FALSE(kept.isNull());
    EXPECT_GT(QColor(kept.pixel(80, 60)).red(), 150);  // the grabbed picture, not a new one
}

TEST_F(KeepFixture, DamagedSavedListIsKeptAndSaid) {
    std::ofstream(dir.path() + "/JobList.txt") << "Tavelo PSP job list 1\n\nfile=" << files[0]
                                               << "\nstart=0\nend=0.5\n\nfile=" << files[1] << "\nstart=zz\n";
    dlg->RestoreJobList();
    EXPECT_EQ(RowFiles(), (Names{"a.avi"}));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains("damaged")) << messages[0].toStdString();
    EXPECT_TRUE(fs::exists(dir.path() + "/JobList.txt.damaged"));
    // Closing writes a fresh list; the damaged one stays beside it.
    dlg->close();
    EXPECT_FALSE(LoadJobList(dir.path() + "/JobList.txt").bDamaged);
    EXPECT_TRUE(fs::exists(dir.path() + "/JobList.txt.damaged"));
}

TEST_F(KeepFixture, EscapeDoesNotCloseAWindowWithFilesButTheCloseBoxDoes) {
    dlg->AddFiles(Paths({0}));
    ShowActive();
    QTest::keyClick(dlg.get(), Qt::Key_Escape);
    QTest::keyClick(dlg->JobList(), Qt::Key_Escape);
    EXPECT_TRUE(dlg->isVisible());
    dlg->close();  // the close box
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(LoadJobList(dir.path() + "/JobList.txt").jobs.size(), 1u);
}

TEST_F(KeepFixture, RowsShowTheirOutcomeAndTheSecondStartConvertsOnlyTheRest) {
    dlg->AddFiles(Paths({0, 1}));
    ASSERT_TRUE(mkmedia::write_garbage_file(files[1], 20000, 3).ok);
    dlg->OnBtnStartconvert();
    EXPECT_EQ(dlg->JobList()->RowOutcome(0), QString::fromUtf8("Converted \u2192 M4V20005.MP4"));
    EXPECT_TRUE(dlg->JobList()->RowOutcome(1).startsWith("Failed")) << dlg->JobList()->RowOutcome(1).toStdString();
    EXPECT_EQ(dlg->StateOfRow(0).outcome, JobOutcome::Converted);
    EXPECT_EQ(Outputs(), (std::set<std::string>{"M4V20005.MP4"}));

    // The second Start: only the failed row runs, without a question.
    questions.clear();
    dlg->OnBtnStartconvert();
    EXPECT_TRUE(questions.isEmpty()) << questions.join("; ").toStdString();
    EXPECT_EQ(Outputs(), (std::set<std::string>{"M4V20005.MP4"}));
    EXPECT_EQ(dlg->Settings().nVideoFileNumber, 20008);
    EXPECT_TRUE(dlg->JobList()->RowOutcome(0).startsWith("Converted"));

    // Without the failed row every row is converted: Start asks first.
    dlg->JobList()->SelectRow(1);
    dlg->onDeleteClicked();
    answer = false;
    dlg->OnBtnStartconvert();
    ASSERT_EQ(questions.size(), 1);
    EXPECT_TRUE(questions[0].contains("converted already")) << questions[0].toStdString();
    EXPECT_EQ(dlg->Settings().nVideoFileNumber, 20008);
    answer = true;
    dlg->OnBtnStartconvert();
    EXPECT_EQ(Outputs(), (std::set<std::string>{"M4V20005.MP4", "M4V20008.MP4"}));
    EXPECT_TRUE(dlg->JobList()->RowOutcome(0).endsWith("M4V20008.MP4"));

    // Adding a file already in the list says so and adds nothing.
    messages.clear();
    dlg->AddFiles(Paths({0}));
    EXPECT_EQ(dlg->Items().size(), 1u);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains("already in the list")) << messages[0].toStdString();
}

TEST_F(KeepFixture, TypedBitRatesAreCheckedWhenTheFieldIsLeftAndCustomShows) {
    ShowActive();
    CSettingsPanel* panel = dlg->Panel();
    struct Case {
        CNumEdit* field;
        QLabel* hint;
        const char* typed;
        const char* text;  // the field afterwards
        int stored;        // the setting afterwards
        const char* hintText;
    };
    const Case cases[] = {
        {panel->VideoEdit(), panel->VideoHint(), "700", "700KBPS", 700, ""},
        {panel->VideoEdit(), panel->VideoHint(), "7", "128KBPS", 128, "Set to 128, the lowest"},
        {panel->VideoEdit(), panel->VideoHint(), "99999", "1500KBPS", 1500, "Set to 1500, the highest"},
        {panel->VideoEdit(), panel->VideoHint(), "", "450KBPS", 450, "Not a number: kept 450"},
        {panel->AudioEdit(), panel->AudioHint(), "7", "16KBPS", 16, "Set to 16, the lowest"},
        {panel->AudioEdit(), panel->AudioHint(), "200", "128KBPS", 128, "Set to 128, the highest"},
    };
    for (const Case& c : cases) {
        dlg->Settings() = ConversionSettings();
        dlg->Settings().strOutputFolder = dir.path() + "/out/";
        panel->SetFromSettings();
        c.field->setFocus();
        c.field->selectAll();
        QTest::keyClick(c.field, Qt::Key_Delete);
        QTest::keyClicks(c.field, QString::fromLatin1(c.typed));
        QTest::keyClick(c.field, Qt::Key_Return);
        EXPECT_EQ(c.field->text().toStdString(), c.text) << c.typed;
        const int stored = c.field == panel->VideoEdit() ? dlg->Settings().nVideoBitrate : dlg->Settings().nAudioBitrate;
        EXPECT_EQ(stored, c.stored) << c.typed;
        EXPECT_EQ(c.hint->text().toStdString(), c.hintText) << c.typed;
        EXPECT_TRUE(c.hint->isVisible());
    }
    // Rates of no profile show "Custom"; a profile's rates show that profile.
    dlg->Settings() = ConversionSettings();
    panel->SetFromSettings();
    EXPECT_EQ(panel->ProfileBox()->currentIndex(), 2);
    panel->VideoEdit()->selectAll();
    QTest::keyClicks(panel->VideoEdit(), "700");
    QTest::keyClick(panel->VideoEdit(), Qt::Key_Return);
    EXPECT_EQ(panel->ProfileBox()->currentText(), "Custom");
    panel->VideoEdit()->selectAll();
    QTest::keyClicks(panel->VideoEdit(), "600");
    panel->AudioEdit()->setFocus();  // leaving the field
    panel->AudioEdit()->selectAll();
    QTest::keyClicks(panel->AudioEdit(), "64");
    QTest::keyClick(panel->AudioEdit(), Qt::Key_Return);
    EXPECT_EQ(panel->ProfileBox()->currentIndex(), 3);
    EXPECT_EQ(dlg->Settings().nProfileIndex, 3);
    EXPECT_EQ(panel->ProfileBox()->findText("Custom"), -1);
    // The hint goes with the next keystroke.
    EXPECT_TRUE(panel->VideoHint()->text().isEmpty());
}

TEST_F(KeepFixture, TypedOutputFolderIsMadeOrRefusedWithTheReason) {
    dlg->AddFiles(Paths({0}));
    ShowActive();
    QLineEdit* field = dlg->Panel()->FolderEdit();
    const std::string before = dlg->Settings().strOutputFolder;
    // Refused: a file stands where a folder would have to be.
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, QString::fromStdString(files[0] + "/sub"));
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains("Not a directory")) << messages[0].toStdString();
    EXPECT_EQ(dlg->Settings().strOutputFolder, before);
    EXPECT_EQ(field->text().toStdString(), before);
    // Taken: a new folder two levels deep, used by the next Start (Ctrl+Return
    // straight from the field).
    const std::string typed = dir.path() + "/typed/here";
    field->selectAll();
    QTest::keyClicks(field, QString::fromStdString(typed));
    QTest::keyClick(field, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(dlg->Settings().strOutputFolder, typed + "/");
    EXPECT_TRUE(fs::exists(typed + "/M4V20005.MP4"));
    EXPECT_EQ(infoShown, 1);
}

TEST_F(KeepFixture, AddFolderAddsTheVideosUnderItSortedAndSkipsTheRest) {
    const fs::path tree = fs::path(dir.path()) / "tree";
    fs::create_directories(tree / "b");
    fs::create_directories(tree / "a/deeper");
    fs::create_directories(tree / ".hidden");
    fs::copy_file(files[0], tree / "b/one.avi");
    fs::copy_file(files[1], tree / "a/deeper/two.AVI");
    fs::copy_file(files[2], tree / ".hidden/three.avi");
    std::ofstream(tree / "a/notes.txt") << "not a video";
    std::ofstream(tree / "cover.jpg") << "not a video";
    folderToOpen = QString::fromStdString(tree.string());
    dlg->OnButtonaddfolder();
    EXPECT_EQ(openFolderCalls, 1);
    EXPECT_EQ(RowFiles(), (Names{"two.AVI", "one.avi"}));
    EXPECT_TRUE(messages.isEmpty()) << messages.join("; ").toStdString();
    // Dropped on the list: only what is new comes in.
    fs::copy_file(files[2], tree / "b/zzz.avi");
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(folderToOpen)});
    ShowActive();
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(dlg->JobList()->viewport(), &enter);
    QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(dlg->JobList()->viewport(), &drop);
    EXPECT_EQ(RowFiles(), (Names{"two.AVI", "one.avi", "zzz.avi"}));
}

TEST(OpenFileDialog, AllVideoFilesFirstAndAllFilesLast) {
    int count = 0;
    const VideoFilter* filters = VideoFilters(&count);
    ASSERT_GE(count, 13);
    EXPECT_STREQ(filters[0].description, "All video files");
    for (const char* ext : {"*.avi", "*.mp4", "*.mkv", "*.webm", "*.flv", "*.3gp", "*.mov", "*.wmv", "*.ts"})
        EXPECT_NE(std::string(filters[0].patterns).find(std::string(ext) + ";"), std::string::npos) << ext;
    EXPECT_STREQ(filters[1].description, "All Supported Video Media Format");
    EXPECT_STREQ(filters[count - 1].description, "All files");
    EXPECT_STREQ(filters[count - 1].patterns, "*");
}

TEST_F(KeepFixture, EachFileThatCannotBeOpenedIsNamedWithItsKindInOneWindow) {
    // One Add with every kind of file that cannot be opened, between two
    // good ones: one window names them all, each with its own headline.
    const std::string empty = dir.path() + "/empty.avi";
    std::ofstream(empty).close();
    const std::string garbage = dir.path() + "/broken.avi";
    ASSERT_TRUE(mkmedia::write_garbage_file(garbage, 4096, 7).ok);
    const std::string cut = dir.path() + "/cut.mp4";
    ASSERT_TRUE(mkmedia::make_media(mkmedia::preset("mp4_h264_aac"), cut).ok);
    ASSERT_TRUE(mkmedia::truncate_file(cut, 0.05).ok);
    const std::string text = dir.path() + "/notes.txt";
    std::ofstream(text) << "shopping list\n";
    const std::string sound = dir.path() + "/song.mp3";
    ASSERT_TRUE(mkmedia::make_media(mkmedia::preset("audio_only"), sound).ok);
    const std::string unknown = dir.path() + "/nodecoder.avi";
    ASSERT_TRUE(mkmedia::make_media(mkmedia::preset("avi_mpeg4_pcm"), unknown).ok);
    ASSERT_TRUE(probe_test::PatchAviStrf(unknown, 0, 16, "ZQZQ", 4));
    const std::string missing = dir.path() + "/gone.avi";

    struct Case {
        std::string path;
        const char* headline;
        const char* reasonHas;
    };
    const Case cases[] = {
        {empty, "This file is empty.", "0 bytes"},
        {garbage, "This file is damaged.", "no video format they know"},
        {cut, "This file is damaged.", "cannot read it"},
        {text, "This file is not a video.", "no video format they know"},
        {sound, "This file is not a video.", "only sound"},
        {unknown, "No decoder to decode this video file.",
         "The video is of an unknown kind (codec tag ZQZQ), which this system's FFmpeg libraries cannot decode"},
        {missing, "This file cannot be found.", "no file by this name"},
    };
    QStringList paths{QString::fromStdString(files[0])};
    for (const Case& c : cases) paths << QString::fromStdString(c.path);
    paths << QString::fromStdString(files[1]);
    dlg->AddFiles(paths);
    EXPECT_EQ(RowFiles(), (std::vector<std::string>{"a.avi", "b.avi"}));
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    ASSERT_EQ(noDecoder.size(), int(std::size(cases)));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.path);
        const QStringList parts = noDecoder[int(i)].split('|');
        ASSERT_EQ(parts.size(), 3);
        EXPECT_EQ(parts[0].toStdString(), c.path);
        EXPECT_EQ(parts[1].toStdString(), c.headline);
        EXPECT_TRUE(parts[2].contains(QString::fromUtf8(c.reasonHas))) << parts[2].toStdString();
    }

    // The window itself: every entry with its headline, name and reason; no
    // codec-pack advice; Enter presses OK.
    QList<NotOpenedFile> shown;
    for (const QString& line : noDecoder) {
        const QStringList parts = line.split('|');
        shown.append({parts[0], parts[1], parts[2]});
    }
    NoDecoderDialog box(nullptr, shown);
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    ASSERT_EQ(box.Headlines().size(), shown.size());
    for (int i = 0; i < shown.size(); ++i) {
        EXPECT_EQ(box.Headlines()[i]->text(), shown[i].headline);
        EXPECT_EQ(box.FileLines()[i]->text(), shown[i].file);
        EXPECT_TRUE(box.ReasonLines()[i]->text().endsWith('.'));
    }
    for (QLabel* l : box.findChildren<QLabel*>()) EXPECT_FALSE(l->text().contains("Codec Pack")) << l->text().toStdString();
    QTest::keyClick(&box, Qt::Key_Return);
    EXPECT_EQ(box.result(), QDialog::Accepted);
}

TEST(ProgressFigures, TimeLeftForAllIsNeverBelowTheFilesOwn) {
    struct Case {
        double fileLeft, later, rate, want;
    };
    const Case cases[] = {
        {10, 0, 0, 10},     // last file: its own time
        {10, 30, 2, 25},    // 30 s of source at 2 s per second
        {-1, 30, 2, -1},    // nothing known yet
        {10, 30, 0, -1},    // no speed measured
        {0, 12, 4, 3},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(CBatchDriver::TimeLeftForAll(c.fileLeft, c.later, c.rate), c.want);
        if (c.want >= 0) {
            EXPECT_GE(CBatchDriver::TimeLeftForAll(c.fileLeft, c.later, c.rate), c.fileLeft);
        }
    }
    EXPECT_EQ(CBatchDriver::BatchLineText(1, 3, 25.4).toStdString(), "File 2 of 3; Time left for all files: 00:00:25");
    EXPECT_EQ(CBatchDriver::BatchLineText(0, 3, -1).toStdString(), "File 1 of 3; Time left for all files: --:--:--");
}

// The text's "hh:mm:ss" after label, in seconds; -1 when missing.
int SecondsAfter(const QString& text, const QString& label) {
    QRegularExpression re(QRegularExpression::escape(label) + "([0-9]+):([0-9]+):([0-9]+)");
    auto m = re.match(text);
    if (!m.hasMatch()) return -1;
    return m.captured(1).toInt() * 3600 + m.captured(2).toInt() * 60 + m.captured(3).toInt();
}

struct BatchFixture : KeepFixture {
    void SetUp() override {
        std::remove(SettingsFilePath().c_str());
        MakeFiles(12.0);
        Open();
    }
};

TEST_F(BatchFixture, ProgressFiguresAddUpOverAThreeFileBatch) {
    dlg->AddFiles(Paths({0, 1, 2}));
    ShowActive();
    int samples = 0, barMismatch = 0, belowFile = 0;
    std::set<std::pair<int, int>> places;
    std::set<QString> captions;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        CProgressDlg* p = dlg->Batch()->Progress();
        if (!p->IsShown()) return;
        places.insert({p->x() * 10000 + p->y(), p->width() * 10000 + p->height()});
        captions.insert(p->windowTitle());
        const QString text = p->TextLine()->text();
        QRegularExpression pct("Finished ([0-9.]+)%");
        auto m = pct.match(text);
        if (!m.hasMatch()) return;
        ++samples;
        if (p->BarHundredths() != int(m.captured(1).toDouble() * 100 + 0.5)) ++barMismatch;
        const int fileLeft = SecondsAfter(text, "Total time:") - SecondsAfter(text, "Elapsed Time:");
        const int allLeft = SecondsAfter(p->BatchLine()->text(), "Time left for all files: ");
        if (allLeft >= 0 && allLeft < fileLeft) ++belowFile;
    });
    poll.start(5);
    dlg->OnBtnStartconvert();
    poll.stop();
    EXPECT_GT(samples, 2);
    EXPECT_EQ(barMismatch, 0);
    EXPECT_EQ(belowFile, 0);
    EXPECT_EQ(captions.size(), 3u);  // every file named in turn
    EXPECT_EQ(places.size(), 1u);    // in one place and size throughout
    EXPECT_EQ(infoShown, 1);
}

TEST_F(BatchFixture, StopAllEndsTheFileAndMarksTheRestNotConverted) {
    dlg->AddFiles(Paths({0, 1, 2}));
    ShowActive();
    bool clicked = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        CProgressDlg* p = dlg->Batch()->Progress();
        if (clicked || !p->IsShown() || p->BarHundredths() <= 0) return;
        clicked = true;
        p->CancelButton()->click();
    });
    // "Go on" first: nothing stops.
    stopChoice = UiPrompts::StopChoice::GoOn;
    int goOnAsked = 0;
    dlg->Prompts().askStop = [&](QWidget*) {
        ++stopAsked;
        if (goOnAsked++ == 0) {
            clicked = false;  // ask once more; then stop all
            return UiPrompts::StopChoice::GoOn;
        }
        return UiPrompts::StopChoice::StopAll;
    };
    poll.start(2);
    dlg->OnBtnStartconvert();
    poll.stop();
    EXPECT_EQ(stopAsked, 2);
    const QString first = dlg->JobList()->RowOutcome(0);
    // The stop may land while the file is still converting or just after its
    // end (a short source): either way the file ends properly.
    EXPECT_TRUE(first.startsWith("Stopped at") || first.startsWith("Failed") || first.startsWith("Converted"))
        << first.toStdString();
    for (int row : {1, 2}) {
        EXPECT_TRUE(dlg->JobList()->RowOutcome(row).startsWith("Not converted"))
            << dlg->JobList()->RowOutcome(row).toStdString();
        EXPECT_EQ(dlg->StateOfRow(row).outcome, JobOutcome::NotConverted);
    }
    EXPECT_FALSE(fs::exists(dir.path() + "/out/M4V20006.MP4"));
    EXPECT_FALSE(fs::exists(dir.path() + "/out/M4V20007.MP4"));
    EXPECT_TRUE(dlg->isEnabled());
    // The next Start takes up the rows not converted.
    dlg->Prompts().askStop = nullptr;
    dlg->OnBtnStartconvert();
    for (int row : {0, 1, 2}) EXPECT_EQ(dlg->StateOfRow(row).outcome, JobOutcome::Converted) << row;
}

TEST_F(KeepFixture, ShortcutsReachTheirCommands) {
    dlg->AddFiles(Paths({0, 1}));
    ShowActive();
    dlg->JobList()->setFocus();
    dlg->JobList()->SelectRow(0);
    QTest::keyClick(dlg->JobList(), Qt::Key_Down, Qt::ControlModifier);
    EXPECT_EQ(RowFiles(), (Names{"b.avi", "a.avi"}));
    QTest::keyClick(dlg->JobList(), Qt::Key_Up, Qt::ControlModifier);
    EXPECT_EQ(RowFiles(), (Names{"a.avi", "b.avi"}));
    QTest::keyClick(dlg->JobList(), Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(openFilesCalls, 1);
    QTest::keyClick(dlg->JobList(), Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(openFolderCalls, 1);
    platform::ResetFakeOpenAddress();
    QTest::keyClick(dlg->JobList(), Qt::Key_F1);
    ASSERT_EQ(platform::FakeOpenedAddresses().size(), 1u);
    EXPECT_NE(platform::FakeOpenedAddresses()[0].find("overview.htm"), std::string::npos);
    dlg->JobList()->SelectRow(1);
    QTest::keyClick(dlg->JobList(), Qt::Key_Delete);
    EXPECT_EQ(RowFiles(), (Names{"a.avi"}));
    QTest::keyClick(dlg->JobList(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(infoShown, 1);
    // After the batch the window has the keyboard again.
    ASSERT_TRUE(QTest::qWaitForWindowActive(dlg.get()));
    // Alt-letters reach the labelled fields.
    QTest::keyClick(dlg.get(), Qt::Key_V, Qt::AltModifier);
    EXPECT_EQ(QApplication::focusWidget(), dlg->Panel()->VideoEdit());
    QTest::keyClick(dlg.get(), Qt::Key_F, Qt::AltModifier);
    EXPECT_EQ(QApplication::focusWidget(), dlg->Panel()->FolderEdit());
    QTest::keyClick(dlg.get(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_FALSE(dlg->isVisible());
}

TEST_F(KeepFixture, PictureButtonsShowAFocusRingOnlyFromTheKeyboard) {
    ShowActive();
    auto* add = dlg->findChild<CImageButton*>("1008");
    ASSERT_NE(add, nullptr);
    dlg->JobList()->setFocus();
    QTest::keyClick(dlg->JobList(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), add);
    EXPECT_TRUE(add->ShowsFocusRing());
    const QImage ringed = add->grab().toImage();
    dlg->JobList()->setFocus();
    QTest::mouseClick(add, Qt::LeftButton);  // the open-file dialog is the recorder
    EXPECT_EQ(QApplication::focusWidget(), add);
    EXPECT_FALSE(add->ShowsFocusRing());
    EXPECT_NE(add->grab().toImage(), ringed);
}

TEST_F(KeepFixture, WindowGrowsWithTheListAndThePreview) {
    ShowActive();
    const QSize smallest = dlg->minimumSize();
    EXPECT_LE(smallest.width(), 1280);
    EXPECT_LE(smallest.height(), 720 - 40);  // room for a title bar and a panel
    dlg->resize(smallest);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dlg->size() == smallest; }));
    QApplication::processEvents();
    const QRect list = dlg->JobList()->geometry();
    QWidget* start = dlg->findChild<QWidget*>("1021");
    const QPoint startFromCorner = QPoint(dlg->width(), dlg->height()) - start->geometry().bottomRight();
    const QSize screen = dlg->Preview()->Screen()->size();
    dlg->resize(smallest + QSize(300, 200));
    ASSERT_TRUE(QTest::qWaitFor([&] { return dlg->size() == smallest + QSize(300, 200); }));
    QApplication::processEvents();
    EXPECT_EQ(dlg->JobList()->width(), list.width() + 300);
    EXPECT_GT(dlg->JobList()->height(), list.height());
    EXPECT_GT(dlg->Preview()->Screen()->height(), screen.height());
    EXPECT_GT(dlg->Preview()->Screen()->width(), screen.width());
    EXPECT_EQ(QPoint(dlg->width(), dlg->height()) - start->geometry().bottomRight(), startFromCorner);
    // No control sticks out of the window or overlaps the list.
    for (QWidget* w : dlg->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (!w->isVisible() || w->isWindow()) continue;
        EXPECT_TRUE(dlg->rect().contains(w->geometry())) << w->objectName().toStdString();
        if (w != dlg->JobList()) {
            EXPECT_FALSE(w->geometry().intersects(dlg->JobList()->geometry())) << w->objectName().toStdString();
        }
    }
}

}  // namespace

namespace {

TEST_F(KeepFixture, LongPathsKeepTheirEndsAndTheTooltipHasThemWholeAndGrabSaysWhyNot) {
    const std::string deep = dir.path() + "/" + std::string(60, 'd') + "/" + std::string(60, 'e') + "/end_of_path.avi";
    fs::create_directories(fs::path(deep).parent_path());
    fs::copy_file(files[0], deep);
    dlg->AddFiles({QString::fromStdString(deep)});
    ASSERT_EQ(dlg->JobList()->count(), 1);
    QListWidgetItem* row = dlg->JobList()->item(0);
    EXPECT_TRUE(row->toolTip().contains(QString::fromStdString(deep)));
    // Every line of the row is drawn: the estimate under the long path too.
    ShowActive();
    const QSize hint = dlg->JobList()->itemDelegate()->sizeHint(QStyleOptionViewItem(), dlg->JobList()->model()->index(0, 0));
    EXPECT_GE(hint.height(), CJobList::kFrameHeight);
    // Grab without a playing preview says why nothing was made.
    dlg->onGrabClicked();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains("play a file first")) << messages[0].toStdString();
}

// Every change reaches the disk within a second, and a burst of changes
// costs one more write, not one per change.
TEST_F(KeepFixture, ChangesAreWrittenWithinASecondAndBurstsTogether) {
    const std::string list = dir.path() + "/JobList.txt";
    dlg->AddFiles(Paths({0, 1, 2}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dlg->SavePending(); }, 2000));
    EXPECT_EQ(LoadJobList(list).jobs.size(), 3u);
    QTest::qWait(CMainDlg::kSaveGapMs + 50);  // a quiet second

    // Which file is on disk, polled: every write renames a new one in.
    auto inode = [&] {
        struct stat st {};
        return ::stat(list.c_str(), &st) == 0 ? st.st_ino : ino_t(0);
    };
    std::set<ino_t> seen{inode()};
    auto watch = [&](int ms) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            QTest::qWait(10);
            seen.insert(inode());
        }
    };
    dlg->JobList()->SelectRow(2);
    dlg->onMoveUpClicked();  // a, c, b: written at once
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            seen.insert(inode());
            return seen.size() == 2;
        },
        CMainDlg::kSaveGapMs));
    // More changes right after that write wait for the second to pass.
    QElapsedTimer clock;
    clock.start();
    dlg->onMoveUpClicked();  // c, a, b
    watch(20);
    dlg->JobList()->SelectRow(2);
    dlg->onDeleteClicked();  // c, a
    dlg->Panel()->VolumeSlider()->setValue(140);
    EXPECT_TRUE(dlg->SavePending());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            seen.insert(inode());
            return !dlg->SavePending();
        },
        2000));
    EXPECT_LE(clock.elapsed(), CMainDlg::kSaveGapMs + 500);
    EXPECT_EQ(seen.size(), 3u);  // the first change, then the other three together
    const LoadedJobList saved = LoadJobList(list);
    ASSERT_EQ(saved.jobs.size(), 2u);
    EXPECT_EQ(Name(saved.jobs[0].strFile), "c.avi");
    EXPECT_EQ(Name(saved.jobs[1].strFile), "a.avi");
    ConversionSettings onDisk;
    LoadSettings(onDisk, SettingsFilePath());
    EXPECT_EQ(onDisk.nVolume, 140);
}

// A quit signal in the middle of a batch: the file being converted stops as
// Stop all stops it, the rest are not started, no completion window comes,
// and the window closes with the outcomes kept. The program is ending (a
// logout, a shutdown): "shut down when finished" does not follow.
TEST_F(KeepFixture, QuitSignalDuringABatchStopsItAndClosesKeepingTheList) {
    dlg->AddFiles(Paths({0, 1, 2}));
    dlg->Settings().bShutdownComputer = true;
    platform::ResetFakePowerOffCount();
    ShowActive();
    QObject::connect(dlg->Batch(), &CBatchDriver::jobBegins, dlg.get(), [this](int index, const QString&) {
        if (index == 1) QTimer::singleShot(0, dlg.get(), [this] { dlg->CloseOnSignal(SIGTERM); });
    });
    dlg->OnBtnStartconvert();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dlg->isVisible(); }, 5000));
    EXPECT_EQ(infoShown, 0);
    EXPECT_EQ(stopAsked, 0);
    EXPECT_EQ(dlg->StateOfRow(0).outcome, JobOutcome::Converted);
    EXPECT_NE(dlg->StateOfRow(1).outcome, JobOutcome::Converted);
    EXPECT_EQ(dlg->StateOfRow(2).outcome, JobOutcome::NotConverted);
    const LoadedJobList saved = LoadJobList(dir.path() + "/JobList.txt");
    ASSERT_EQ(saved.jobs.size(), 3u);
    EXPECT_EQ(saved.jobs[0].outcome, JobOutcome::Converted);
    EXPECT_EQ(saved.jobs[2].outcome, JobOutcome::NotConverted);
    EXPECT_EQ(platform::FakePowerOffCount(), 0);
}

// A signal while a message box is open closes the box and then the window.
TEST_F(KeepFixture, QuitSignalClosesAnOpenDialogFirst) {
    dlg->AddFiles(Paths({0}));
    ShowActive();
    bool boxClosed = false;
    dlg->Prompts().message = [&](QWidget* owner, const QString&) {
        QMessageBox box(QMessageBox::Information, "Tavelo", "text", QMessageBox::Ok, owner);
        QTimer::singleShot(50, dlg.get(), [this] { dlg->CloseOnSignal(SIGHUP); });
        box.exec();
        boxClosed = true;
    };
    dlg->Prompts().information = dlg->Prompts().message;
    dlg->AddFiles(Paths({0}));  // "already in the list"
    EXPECT_TRUE(boxClosed);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dlg->isVisible(); }, 3000));
    EXPECT_EQ(LoadJobList(dir.path() + "/JobList.txt").jobs.size(), 1u);
}

// A grabbed thumbnail takes the name of the format and folder chosen at
// Start: grabbed with MPEG-4 into one folder, converted as H.264 into
// another, it leaves nothing in the first and takes no number of its own.
TEST_F(KeepFixture, GrabbedThumbnailFollowsTheFormatAndFolderOfTheStart) {
    dlg->Preview()->SetAudioOutput("null");
    dlg->AddFiles(Paths({0, 1}));
    ShowActive();
    dlg->JobList()->SelectRow(1);
    dlg->Preview()->PlayButton()->click();
    dlg->Preview()->PlayButton()->click();  // paused
    dlg->Preview()->GrabButton()->click();
    const QString held = dlg->StateOfRow(1).grabbedThumb;
    ASSERT_FALSE(held.isEmpty()) << messages.join("; ").toStdString();
    EXPECT_TRUE(QFileInfo::exists(held));
    EXPECT_FALSE(fs::exists(dir.path() + "/out/M4V20006.THM"));
    QFile heldFile(held);
    ASSERT_TRUE(heldFile.open(QIODevice::ReadOnly));
    const QByteArray picture = heldFile.readAll();
    // Saved for the next start as well.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dlg->SavePending(); }, 2000));
    EXPECT_EQ(QString::fromStdString(LoadJobList(dir.path() + "/JobList.txt").jobs[1].strGrabbedThumb), held);

    dlg->Settings().nVideoFormatIndex = kVideoFormatAvc;
    dlg->Settings().strOutputFolder = dir.path() + "/out2/";
    dlg->Panel()->SetFromSettings();
    dlg->OnBtnStartconvert();
    std::set<std::string> first, second;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir.path() + "/out", ec)) first.insert(e.path().filename().string());
    for (const auto& e : fs::directory_iterator(dir.path() + "/out2", ec)) second.insert(e.path().filename().string());
    EXPECT_TRUE(first.empty()) << *first.begin();
    EXPECT_EQ(second, (std::set<std::string>{"MAQ20005.MP4", "MAQ20005.THM", "MAQ20006.MP4", "MAQ20006.THM"}));
    QFile thm(QString::fromStdString(dir.path() + "/out2/MAQ20006.THM"));
    ASSERT_TRUE(thm.open(QIODevice::ReadOnly));
    EXPECT_EQ(thm.readAll(), picture);  // the grabbed picture itself
    EXPECT_EQ(dlg->Settings().nVideoFileNumber, 20007);
    dlg->Preview()->Release();
    media::PreviewPlayer::WaitForReleases();
}

}  // namespace

// A saved file number the program cannot read is told once, over the window,
// and numbering goes on from the default.
TEST_F(KeepFixture, UnreadableSavedNumberIsToldOnceWhenTheWindowShows) {
    dlg.reset();
    std::ofstream(SettingsFilePath()) << "[Video File Number]\nVideo File Number=abc\n";
    Open();
    EXPECT_EQ(dlg->Settings().nVideoFileNumber, 20005);
    ShowActive();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !messages.isEmpty(); }, 2000));
    EXPECT_NE(messages.front().indexOf("\"abc\""), -1) << messages.front().toStdString();
    dlg->hide();
    ShowActive();
    QTest::qWait(50);
    EXPECT_EQ(messages.size(), 1);
}
