/*
 * Drives the converter's main window, its batch run and its completion dialog, and checks the
 * rows, the jobs, the settings and the written files. The fixture generates three short videos in
 * a temporary folder, removes the settings file and opens a window whose prompts go into recorders
 * instead of waiting for a user. Tests that need another answer, or that start a conversion,
 * replace a prompt or the batch driver's showInformation before they start it. Notifications, idle
 * inhibitors and free space come from fakes that outlive a single test, so tests reset them or
 * compare with a count taken first.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QUrl>
#include <filesystem>

#include "app/settings.h"
#include "platform/free_space_fake.h"
#include "platform/inhibit_fake.h"
#include "platform/notify_fake.h"
#include "tools/mkmedia/mkmedia.h"
#include "ui/batch_driver.h"
#include "ui/dialog_units.h"
#include "ui/information_dlg.h"
#include "ui/job_list.h"
#include "ui/main_dlg.h"
#include "ui/preview_pane.h"
#include "ui/progress_dlg.h"
#include "ui/settings_panel.h"
#include "ui/widgets/num_edit.h"

namespace {

namespace fs = std::filesystem;

std::string Name(const std::string& path) { return fs::path(path).filename().string(); }

// A main window over generated files, with the message boxes and the
// open-file dialog recorded instead of shown.
struct WindowFixture : ::testing::Test {
    // Declared before dlg, so it is destroyed after the window that works on files below it.
    mkmedia::TempDir dir{"ui-main"};
    std::vector<std::string> files;
    std::unique_ptr<CMainDlg> dlg;
    // Texts of the message, information and question prompts in the order they came; tests that
    // expect silence check that it is empty.
    QStringList messages;
    QList<QList<NotOpenedFile>> notOpened;  // one entry per window
    // What the open-file prompt returns; an empty list stands for a cancelled dialog.
    QStringList toOpen;

    void SetUp() override {
        // The settings file outlives a test. Without this a window would start with the values the
        // test before it saved, and the output numbers would not begin at 20005. The result is
        // ignored because there may be no file to remove.
        std::remove(SettingsFilePath().c_str());
        for (const char* name : {"a.avi", "b.avi", "c.avi"}) {
            mkmedia::MediaRecipe r = mkmedia::preset("avi_mpeg4_pcm");
            r.duration = 1.0;
            std::string path = dir.path() + "/" + name;
            // A fatal failure in SetUp makes gtest skip the test body, so no test runs with fewer
            // than three files or with a null dlg.
            ASSERT_TRUE(mkmedia::make_media(r, path).ok);
            files.push_back(path);
        }
        Open();
    }

    void Open() {
        // A second call acts as a restart of the program: the new window starts from the settings
        // file on disk. It is built before the old one is destroyed. The output folder and the
        // prompts belong to the window, so they have to be set again.
        dlg = std::make_unique<CMainDlg>();
        dlg->Settings().strOutputFolder = dir.path() + "/out/";
        UiPrompts& p = dlg->Prompts();
        p.message = [this](QWidget*, const QString& text) { messages << text; };
        // Answers yes, so a test that needs a no has to install its own function.
        p.question = [this](QWidget*, const QString& text) {
            messages << text;
            return true;
        };
        p.information = p.message;
        p.notOpened = [this](QWidget*, const QList<NotOpenedFile>& files) { notOpened << files; };
        p.openFiles = [this](QWidget*, QString&) { return toOpen; };
    }

    // Turns indices into paths in the order given, so {2, 0} would give c.avi before a.avi. The
    // indices must be 0 to 2, as the lookup does not check them.
    QStringList Paths(std::initializer_list<int> which) const {
        QStringList out;
        for (int i : which) out << QString::fromStdString(files[size_t(i)]);
        return out;
    }

    // Joins source and output name, as in "a.avi>M4V20005.MP4", so that one comparison checks the
    // order of the jobs and their numbering together.
    std::vector<std::string> OutputNames() const {
        std::vector<std::string> names;
        for (const SourceInformation& job : dlg->Jobs()) names.push_back(Name(job.filepath) + ">" + Name(job.strOutputFile));
        return names;
    }

    // The row texts name the files in list order.
    std::vector<std::string> RowFiles() const {
        std::vector<std::string> out;
        for (int i = 0; i < dlg->JobList()->count(); ++i) {
            // A row is recognised by the full path in its text. A row that names none of the
            // generated files adds nothing, so the result gets shorter and the comparison fails.
            QString text = dlg->JobList()->RowText(i);
            for (const std::string& f : files)
                if (text.contains(QString::fromStdString(f))) out.push_back(Name(f));
        }
        return out;
    }
};

using Names = std::vector<std::string>;

// The output numbers belong to the position in the list, not to the file. They start at 20005;
// once a.avi is deleted, b.avi moves up and takes M4V20005, and after the move down c.avi has it.
TEST_F(WindowFixture, AddDeleteMoveKeepRowsJobsAndOutputNamesInStep) {
    toOpen = Paths({0, 1, 2});
    dlg->OnButtonaddfile();
    EXPECT_EQ(OutputNames(), (Names{"a.avi>M4V20005.MP4", "b.avi>M4V20006.MP4", "c.avi>M4V20007.MP4"}));
    EXPECT_EQ(RowFiles(), (Names{"a.avi", "b.avi", "c.avi"}));
    // The thumbnail shares the number of its video: third job, 20005 + 2 = 20007.
    EXPECT_EQ(Name(dlg->Jobs()[2].strThmFile), "M4V20007.THM");
    EXPECT_TRUE(dlg->isEnabled());  // the loading window is gone

    dlg->JobList()->SelectRow(0);
    dlg->onDeleteClicked();
    EXPECT_EQ(OutputNames(), (Names{"b.avi>M4V20005.MP4", "c.avi>M4V20006.MP4"}));
    EXPECT_EQ(dlg->Items().size(), 2u);

    dlg->JobList()->SelectRow(0);
    dlg->onMoveDownClicked();
    EXPECT_EQ(OutputNames(), (Names{"c.avi>M4V20005.MP4", "b.avi>M4V20006.MP4"}));
    EXPECT_EQ(RowFiles(), (Names{"c.avi", "b.avi"}));
    // The selection travels with the moved row from 0 to 1. That puts it on the last row, which
    // the next move down relies on.
    EXPECT_EQ(dlg->JobList()->SelectedRow(), 1);

    // At the ends the moves do nothing.
    dlg->onMoveDownClicked();
    EXPECT_EQ(RowFiles(), (Names{"c.avi", "b.avi"}));
    dlg->JobList()->SelectRow(0);
    dlg->onMoveUpClicked();
    EXPECT_EQ(RowFiles(), (Names{"c.avi", "b.avi"}));

    // After a move and a profile change every row still shows its own file.
    QComboBox* profile = dlg->Panel()->ProfileBox();
    // setCurrentIndex does not emit activated, which Qt sends for a user's choice, so the signal
    // is emitted by hand to make the window react.
    profile->setCurrentIndex(0);
    emit profile->activated(0);
    EXPECT_EQ(RowFiles(), (Names{"c.avi", "b.avi"}));
    EXPECT_TRUE(dlg->JobList()->RowText(0).contains("Output filesize"));
}

// Goes through three states: no rows, rows without a selection, and a cancelled dialog. The
// commands have to return before they use a row index, and they do so silently.
TEST_F(WindowFixture, CommandsDoNothingOnAnEmptyListOrWithoutSelection) {
    dlg->onDeleteClicked();
    dlg->onMoveUpClicked();
    dlg->onMoveDownClicked();
    dlg->onEditMovieClicked();
    EXPECT_EQ(dlg->JobList()->count(), 0);
    dlg->AddFiles(Paths({0, 1}));
    // Cleared explicitly, so the test does not depend on what AddFiles leaves selected.
    dlg->JobList()->clearSelection();
    dlg->onDeleteClicked();
    dlg->onMoveDownClicked();
    EXPECT_EQ(RowFiles(), (Names{"a.avi", "b.avi"}));
    // A cancelled open-file dialog adds nothing.
    toOpen.clear();
    dlg->OnButtonaddfile();
    EXPECT_EQ(dlg->JobList()->count(), 2);
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(WindowFixture, RefusedFilesAreReportedAndTheOthersAdded) {
    std::string garbage = dir.path() + "/garbage.avi";
    ASSERT_TRUE(mkmedia::write_garbage_file(garbage, 4096, 7).ok);
    std::string missing = dir.path() + "/missing.avi";
    // The order is good, garbage, missing, good: the last one shows that a refused file does not
    // end the loading, and the two bad ones are reported in the order given.
    dlg->AddFiles({QString::fromStdString(files[0]), QString::fromStdString(garbage), QString::fromStdString(missing),
                   QString::fromStdString(files[1])});
    EXPECT_EQ(RowFiles(), (Names{"a.avi", "b.avi"}));
    // One window for both, each with the headline of its kind.
    EXPECT_TRUE(messages.isEmpty());
    // Fatal checks, because the lines below index into both lists.
    ASSERT_EQ(notOpened.size(), 1);
    ASSERT_EQ(notOpened[0].size(), 2);
    EXPECT_EQ(notOpened[0][0].file.toStdString(), garbage);
    EXPECT_EQ(notOpened[0][0].headline, "This file is damaged.");
    EXPECT_EQ(notOpened[0][1].file.toStdString(), missing);
    EXPECT_EQ(notOpened[0][1].headline, "This file cannot be found.");
}

// The events go to the viewport, which is where a Qt scroll area receives drag and drop. The enter
// event has to be accepted as well, since in a real drag Qt delivers no drop to a widget that
// refused it. The rows follow the order of the URLs, not of the names.
TEST_F(WindowFixture, FilesDroppedOnTheListAreAdded) {
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(files[2])),
                  QUrl::fromLocalFile(QString::fromStdString(files[0]))});
    dlg->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(dlg->JobList()->viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(dlg->JobList()->viewport(), &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_EQ(RowFiles(), (Names{"c.avi", "a.avi"}));
}

// Unselected rows alternate by index: even rows take the palette's base colour, odd ones a fixed
// grey, with or without the focus (rows 1 and 3). A selection replaces the stripe, and the focus
// then decides between the strong and the pale colour.
TEST(RowColours, ByRowSelectionAndFocus) {
    QPalette pal;
    struct Case {
        int row;
        bool selected, focus;
        QColor back, text;
    };
    const Case cases[] = {
        {0, false, true, pal.color(QPalette::Base), pal.color(QPalette::ButtonText)},
        {1, false, true, QColor(242, 242, 245), pal.color(QPalette::ButtonText)},
        {3, false, false, QColor(242, 242, 245), pal.color(QPalette::ButtonText)},
        {2, true, true, QColor(187, 190, 215), pal.color(QPalette::HighlightedText)},
        // Without the focus the selection stays visible, paler.
        {1, true, false, QColor(218, 220, 234), pal.color(QPalette::ButtonText)},
    };
    for (const Case& c : cases) {
        CJobList::RowColours got = CJobList::ColoursFor(c.row, c.selected, c.focus, pal);
        EXPECT_EQ(got.background, c.back) << c.row << c.selected << c.focus;
        EXPECT_EQ(got.text, c.text) << c.row << c.selected << c.focus;
    }
}

TEST_F(WindowFixture, RowsAreDrawnWithTheirColours) {
    dlg->AddFiles(Paths({0, 1, 2}));
    dlg->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
    // A selected row would be drawn in its selection colour and hide the stripe being checked.
    dlg->JobList()->clearSelection();
    QApplication::processEvents();
    QImage shot = dlg->JobList()->viewport()->grab().toImage();
    auto backgroundAt = [&](int row) {
        QRect r = dlg->JobList()->visualItemRect(dlg->JobList()->item(row));
        // Samples near the right edge, 4 pixels in and 3 down, away from the frame picture at the
        // left. visualItemRect gives viewport coordinates, which match the image's pixels at a
        // device pixel ratio of 1.
        return QColor(shot.pixel(r.right() - 4, r.top() + 3));
    };
    EXPECT_EQ(backgroundAt(0), dlg->JobList()->palette().color(QPalette::Base));
    EXPECT_EQ(backgroundAt(1), QColor(242, 242, 245));
    // The frame picture is drawn at the row's left, its white parts left out.
    QRect r0 = dlg->JobList()->visualItemRect(dlg->JobList()->item(0));
    EXPECT_NE(QColor(shot.pixel(r0.left() + 3, r0.top() + 40)), QColor(Qt::white));
}

// Changes the volume, the profile and the letterbox box, closes with Escape and looks for the
// values in a second window. The output folder is left out of the check because Open() sets it
// anew.
TEST_F(WindowFixture, ClosingSavesTheSettingsAndTheNextStartShowsThem) {
    dlg->Panel()->VolumeSlider()->setValue(150);
    QComboBox* profile = dlg->Panel()->ProfileBox();
    profile->setCurrentIndex(4);
    emit profile->activated(4);
    // click() toggles, so the final check relies on the box being unchecked at the start.
    dlg->Panel()->LetterboxBox()->click();
    dlg->show();
    QTest::keyClick(dlg.get(), Qt::Key_Escape);
    EXPECT_FALSE(dlg->isVisible());
    ASSERT_TRUE(fs::exists(SettingsFilePath()));

    Open();
    EXPECT_EQ(dlg->Settings().nVolume, 150);
    EXPECT_EQ(dlg->Panel()->VolumeText()->text(), "150%");
    EXPECT_EQ(dlg->Panel()->ProfileBox()->currentIndex(), 4);
    EXPECT_EQ(dlg->Panel()->VideoEdit()->text(), "800KBPS");
    EXPECT_TRUE(dlg->Panel()->LetterboxBox()->isChecked());
}

TEST_F(WindowFixture, EveryReachableControlHasANameAndTabWalksTheWindow) {
    dlg->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
    QStringList walk;
    QWidget* first = dlg->JobList();
    QWidget* w = first;
    // The focus chain is a ring that also holds widgets Tab does not stop at, so the walk skips
    // hidden, disabled and non-Tab ones and ends when it is back at the job list. The limit of 100
    // names is a second way out.
    do {
        if (w->isVisible() && (w->focusPolicy() & Qt::TabFocus) && w->isEnabled()) {
            QString name = w->accessibleName();
            // A button's label serves as its name when no accessible name is set; other widgets
            // need one.
            if (name.isEmpty())
                if (auto* b = qobject_cast<QAbstractButton*>(w)) name = b->text();
            EXPECT_FALSE(name.isEmpty()) << w->metaObject()->className() << " " << w->objectName().toStdString();
            walk << name;
        }
        w = w->nextInFocusChain();
    } while (w && w != first && walk.size() < 100);
    const QStringList expectedStart = {"Job list", "Add Video files", "Delete", "Move Up", "Move Down", "Edit Movie",
                                       "Output Folder:", "Select output folder", "Play", "Stop"};
    // Fixes the first ten stops and the last one; what lies between may change as long as it has a
    // name. The job list is empty here, so the row commands must stay enabled even then, or they
    // would drop out of the walk.
    EXPECT_EQ(walk.mid(0, expectedStart.size()), expectedStart);
    EXPECT_EQ(walk.last(), "Start now");
}

TEST_F(WindowFixture, WindowDoesNotCloseWhileBusy) {
    dlg->AddFiles(Paths({0}));
    dlg->show();
    // While the batch runs (here: inside its first question) Escape and the
    // close box are refused.
    bool visibleAfterEscape = false;
    // This function runs inside OnBtnStartconvert, which gives the test control while the window
    // is busy. If the question were not asked, visibleAfterEscape would stay false and the test
    // would fail.
    dlg->Prompts().question = [&](QWidget*, const QString&) {
        dlg->reject();
        visibleAfterEscape = dlg->isVisible();
        return false;
    };
    // No free space makes the start ask its question. The fake is cleared right after the call, so
    // that later tests do not see a full disk.
    platform::SetFakeFreeSpace(0);
    dlg->OnBtnStartconvert();
    platform::ClearFakeFreeSpace();
    EXPECT_TRUE(visibleAfterEscape);
}

TEST_F(WindowFixture, AsksBeforeConvertingWhenTheFileNumberCannotBeSaved) {
    dlg->AddFiles(Paths({0}));
    // The settings file cannot be written: its folder would sit under a file.
    const std::string saved = SettingsFilePath();
    SetSettingsFilePath(files[0] + "/Settings.ini");
    QStringList questions;
    dlg->Prompts().question = [&](QWidget*, const QString& text) {
        questions << text;
        return false;
    };
    int shown = 0;
    // Counts the call and returns 0 through the comma operator; a count of 0 at the end shows that
    // the completion dialog did not come up.
    dlg->Batch()->showInformation = [&](CInformationDlg&) { return ++shown, 0; };
    dlg->OnBtnStartconvert();
    // Restored before the first ASSERT, which would otherwise leave the test with the path still
    // changed.
    SetSettingsFilePath(saved);
    ASSERT_EQ(questions.size(), 1);
    EXPECT_TRUE(questions[0].contains("could not be saved")) << questions[0].toStdString();
    EXPECT_FALSE(fs::exists(dir.path() + "/out/M4V20005.MP4"));
    EXPECT_EQ(shown, 0);
}

// The title is read right after the call, with no events processed in between, so the window has
// to keep its own caption at once.
TEST_F(WindowFixture, CaptionStaysTheProgramsOwn) {
    EXPECT_EQ(dlg->windowTitle(), "Tavelo PSP Video Converter");
    dlg->setWindowTitle("something else");
    EXPECT_EQ(dlg->windowTitle(), "Tavelo PSP Video Converter");
}

TEST_F(WindowFixture, StartWithAnEmptyListDoesNothing) {
    int shown = 0;
    dlg->Batch()->showInformation = [&](CInformationDlg&) { return ++shown, 0; };
    dlg->OnBtnStartconvert();
    EXPECT_EQ(shown, 0);
    EXPECT_TRUE(messages.isEmpty());
    // An empty start uses up no file number.
    EXPECT_EQ(dlg->Settings().nVideoFileNumber, 20005);
}

// The batch from the window: progress window with the batch line while the
// main window is disabled, then the completion dialog from the outcomes.
struct BatchCase {
    const char* what;
    bool damageSecond;
    const char* heading;
    int problems;
};

class WindowBatch : public WindowFixture, public ::testing::WithParamInterface<BatchCase> {};

// The conversion runs inside OnBtnStartconvert and handles events on the way, which is what lets
// the poll timer look at both windows. The completion dialog is replaced by a function that copies
// its texts, since the dialog is gone once the call returns.
TEST_P(WindowBatch, EndsInTheCompletionDialog) {
    const BatchCase& c = GetParam();
    dlg->AddFiles(Paths({0, 1}));
    ASSERT_EQ(dlg->JobList()->count(), 2);
    if (c.damageSecond) {
        // Overwritten after AddFiles has accepted it. A file that is garbage from the start would
        // be refused there and would not reach the batch.
        ASSERT_TRUE(mkmedia::write_garbage_file(files[1], 20000, 3).ok);
    }
    dlg->show();

    bool sawProgress = false, mainDisabled = false;
    QString batchLine;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        CProgressDlg* p = dlg->Batch()->Progress();
        if (p->IsShown()) {
            sawProgress = true;
            // Remembers whether any tick saw the main window disabled, so ticks with it enabled do
            // not undo the finding.
            mainDisabled = mainDisabled || !dlg->isEnabled();
            batchLine = p->BatchLine()->text();
            EXPECT_TRUE(p->windowTitle().startsWith("Converting "));
        }
    });
    poll.start(1);

    QString heading, problems, folder;
    dlg->Batch()->showInformation = [&](CInformationDlg& info) {
        heading = info.HeadingLabel()->text();
        folder = info.FolderLine()->text();
        problems = info.Problems() ? info.Problems()->toPlainText() : QString();
        return int(CInformationDlg::kClosed);
    };
    dlg->OnBtnStartconvert();
    poll.stop();

    EXPECT_EQ(heading.toStdString(), c.heading);
    EXPECT_EQ(folder.toStdString(), dir.path() + "/out/");
    EXPECT_TRUE(sawProgress);
    EXPECT_TRUE(mainDisabled);
    EXPECT_TRUE(batchLine.startsWith("File ")) << batchLine.toStdString();
    EXPECT_TRUE(dlg->isEnabled());
    // Two jobs move the number from 20005 to 20007 in both cases: a file that fails uses up its
    // number too.
    EXPECT_EQ(dlg->Settings().nVideoFileNumber, 20007);
    EXPECT_TRUE(fs::exists(dir.path() + "/out/M4V20005.MP4"));
    EXPECT_EQ(dlg->Batch()->LastProblems().size(), c.problems);
    if (c.damageSecond) {
        EXPECT_TRUE(problems.contains("b.avi")) << problems.toStdString();
        EXPECT_FALSE(problems.contains("a.avi")) << problems.toStdString();
    } else {
        EXPECT_TRUE(problems.isEmpty());
        EXPECT_TRUE(fs::exists(dir.path() + "/out/M4V20006.MP4"));
    }
}

// The last argument builds the test name suffix from damageSecond. gtest needs unique suffixes, so
// a third case has to bring a name of its own.
INSTANTIATE_TEST_SUITE_P(Outcomes, WindowBatch,
                         ::testing::Values(BatchCase{"all converted", false, "Mission accomplished!", 0},
                                           BatchCase{"one damaged", true, "1 of 2 files were not converted.", 1}),
                         [](const auto& info) { return info.param.damageSecond ? "Damaged" : "AllConverted"; });

// The value showInformation returns picks the action: open the folder given to Finished, emit
// transferRequested, or do nothing. Finished is called through the observer interface, with no
// batch behind it.
TEST(CompletionDialog, ChoicesReachTheirActions) {
    QWidget main;
    UiPrompts prompts;
    CBatchDriver driver(&main, prompts);
    QString opened;
    driver.openFolder = [&](const QString& f) { opened = f; };
    QSignalSpy transfer(&driver, &CBatchDriver::transferRequested);
    BatchJobResult ok;
    ok.outcome = BatchJobResult::Outcome::Converted;
    ok.strSource = "/v/a.avi";

    struct Case {
        int choice;
        const char* opened;
        int transfers;
    };
    const Case cases[] = {{CInformationDlg::kOpenFolder, "/out/", 0},
                          {CInformationDlg::kTransfer, "", 1},
                          {CInformationDlg::kClosed, "", 0}};
    for (const Case& c : cases) {
        // Both recorders outlive a case, so what the case before left has to go first.
        opened.clear();
        transfer.clear();
        driver.showInformation = [&](CInformationDlg&) { return c.choice; };
        static_cast<BatchObserver&>(driver).Finished("/out/", {ok});
        EXPECT_EQ(opened.toStdString(), c.opened);
        EXPECT_EQ(transfer.count(), c.transfers);
    }
    ASSERT_EQ(transfer.count(), 0);
}

TEST(CompletionDialog, DesktopNotificationWhenTheWindowIsNotActive) {
    QWidget main;  // never shown: not the active window
    UiPrompts prompts;
    CBatchDriver driver(&main, prompts);
    driver.showInformation = [](CInformationDlg&) { return int(CInformationDlg::kClosed); };
    BatchJobResult ok, bad;
    ok.outcome = BatchJobResult::Outcome::Converted;
    bad.outcome = BatchJobResult::Outcome::Failed;
    // Earlier tests may have left notifications in the fake, and the count of 1 below needs an
    // empty start.
    platform::ResetFakeNotifications();
    static_cast<BatchObserver&>(driver).Finished("/out/", {ok, bad, ok});
    ASSERT_EQ(platform::FakeNotifications().size(), 1u);
    EXPECT_EQ(platform::FakeNotifications()[0].body, "2 files converted, 1 failed.");
}

TEST_F(WindowFixture, IdleSleepIsHeldOffForTheWindowsLife) {
    // The fixture's own window is already counted here, so the test looks at the difference a
    // second window makes, and at its return when that window is destroyed.
    const int before = platform::FakeIdleInhibitorsHeld();
    auto second = std::make_unique<CMainDlg>();
    EXPECT_EQ(platform::FakeIdleInhibitorsHeld(), before + 1);
    second.reset();
    EXPECT_EQ(platform::FakeIdleInhibitorsHeld(), before);
}

// The buttons are looked up by object name, and result() carries the choice that CBatchDriver acts
// on.
TEST(CompletionDialog, ButtonsCloseWithTheirChoice) {
    struct Case {
        const char* button;
        int choice;
    };
    for (const Case& c : {Case{"1063", CInformationDlg::kOpenFolder}, Case{"1064", CInformationDlg::kTransfer},
                          Case{"1075", CInformationDlg::kClosed}}) {
        CInformationDlg dlg(nullptr, "/out/");
        dlg.show();
        dlg.findChild<QPushButton*>(QString::fromLatin1(c.button))->click();
        EXPECT_EQ(dlg.result(), c.choice) << c.button;
        EXPECT_FALSE(dlg.isVisible());
    }
}

// A failure outranks a stop in the heading: with one converted, one stopped and one failed file it
// says 1 of 3 were not converted. A cleanly converted file gets no line.
TEST(CompletionDialog, TextsFromTheOutcomes) {
    using O = BatchJobResult::Outcome;
    auto job = [](O o, const char* src, const char* err, int damaged = 0, double stoppedAt = 0) {
        BatchJobResult r;
        r.outcome = o;
        r.strSource = src;
        r.strError = err;
        r.nDamagedPictures = damaged;
        r.dStoppedAt = stoppedAt;
        return r;
    };
    struct Case {
        std::vector<BatchJobResult> results;
        const char* heading;
        std::vector<std::string> lines;
    };
    // The lines are built from the outcome. A source path at the front of the error is dropped, as
    // the line already starts with it; 12.5 s is cut to 00:00:12; a count of damaged pictures
    // takes the place of the error text.
    const Case cases[] = {
        {{job(O::Converted, "/v/a.avi", "")}, "Mission accomplished!", {}},
        {{job(O::Converted, "/v/a.avi", ""), job(O::Failed, "/v/b.avi", "/v/b.avi: Invalid data found")},
         "1 of 2 files were not converted.",
         {"/v/b.avi: failed: Invalid data found"}},
        {{job(O::Stopped, "/v/a.avi", "", 0, 12.5)},
         "The file was stopped before its end.",
         {"/v/a.avi: stopped at 00:00:12"}},
        {{job(O::Converted, "/v/a.avi", ""), job(O::Stopped, "/v/b.avi", "", 0, 3), job(O::Failed, "/v/c.avi", "x")},
         "1 of 3 files were not converted.",
         {"/v/b.avi: stopped at 00:00:03", "/v/c.avi: failed: x"}},
        {{job(O::Converted, "/v/a.avi", ""), job(O::Stopped, "/v/b.avi", "", 0, 3)},
         "1 of 2 files were stopped before their end.",
         {"/v/b.avi: stopped at 00:00:03"}},
        {{job(O::Refused, "/v/a.avi", "x is a source file"), job(O::NotRun, "/v/b.avi", "")},
         "None of the 2 files was converted.",
         {"/v/a.avi: refused: x is a source file", "/v/b.avi: not converted"}},
        {{job(O::Converted, "/v/a.avi", "damaged picture", 3)},
         "Mission accomplished!",
         {"/v/a.avi: converted, 3 damaged pictures skipped"}},
        {{job(O::Converted, "/v/a.avi", "end of file")},
         "Mission accomplished!",
         {"/v/a.avi: converted, with a problem on the way: end of file"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CInformationDlg::Heading(c.results).toStdString(), c.heading);
        std::vector<std::string> lines;
        for (const QString& l : CInformationDlg::ProblemLines(c.results)) lines.push_back(l.toStdString());
        EXPECT_EQ(lines, c.lines);
    }
}

TEST(BatchLine, TimeLeftOverAllFiles) {
    struct Case {
        int index, count;
        double fileLeft, later, rate;
        const char* text;
    };
    // The total is fileLeft + later / rate: 10 + 200 / 10 gives 30 s. A negative fileLeft means
    // unknown and shows dashes. With nothing left for later files a rate of 0 does no harm, as in
    // the last case. The index counts from 0, the text from 1.
    const Case cases[] = {
        {0, 3, -1, 200, 0, "File 1 of 3; Time left for all files: --:--:--"},
        {0, 3, 10, 200, 10, "File 1 of 3; Time left for all files: 00:00:30"},
        {2, 3, 18, 0, 5, "File 3 of 3; Time left for all files: 00:00:18"},
        {1, 2, 5, 0, 0, "File 2 of 2; Time left for all files: 00:00:05"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CBatchDriver::BatchLineText(c.index, c.count, CBatchDriver::TimeLeftForAll(c.fileLeft, c.later, c.rate))
                      .toStdString(),
                  c.text);
}

}  // namespace
