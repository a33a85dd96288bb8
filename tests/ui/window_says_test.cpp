// The main window fits its screen and says what is true: where it opens,
// what a failed open names, where the bit-rate note sits and when it goes,
// and what the summary says after a batch that converted nothing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTextBrowser>
#include <filesystem>

#include "app/link_file.h"
#include "app/settings.h"
#include "platform/open_address.h"
#include "platform/open_address_fake.h"
#include "tools/mkmedia/mkmedia.h"
#include "ui/batch_driver.h"
#include "ui/information_dlg.h"
#include "ui/link_actions.h"
#include "ui/main_dlg.h"
#include "ui/settings_panel.h"
#include "ui/widgets/num_edit.h"
#include "ui/window_place.h"

namespace {

// FittingPlace returns the window's inner rectangle, without the frame, so the margins are added
// here to see what lies on the screen. It either hands back the remembered place unchanged or
// centres a new one.
TEST(WindowPlace, TheFrameAlwaysLiesOnTheFreeAreaOfTheScreen) {
    const QMargins frame(4, 30, 4, 4);  // a title bar and thin borders
    const QSize wanted(910, 730), minimum(750, 560);
    struct Case {
        const char* what;
        QRect available;
        QRect remembered;
        bool keepsRemembered;
    };
    // The frame costs 8 in width and 34 in height. On 1280 x 690 the height becomes min(730, 690 -
    // 34) = 656; on 640 x 400 the result is 632 x 366, below the minimum, since lying on the
    // screen comes first. The minimum does rule out a remembered 200 x 100, and a remembered
    // height of 760 fails because 760 + 34 = 794 exceeds 770.
    const Case cases[] = {
        {"1280 x 800 with a panel at the bottom", QRect(0, 0, 1280, 770), QRect(), false},
        {"1280 x 720 (a 2560 x 1440 screen at scale 2)", QRect(0, 0, 1280, 690), QRect(), false},
        {"1024 x 600 netbook", QRect(0, 0, 1024, 600), QRect(), false},
        {"smaller than the smallest size", QRect(0, 0, 640, 400), QRect(), false},
        {"second screen with a top panel", QRect(1920, 27, 1280, 773), QRect(), false},
        {"last place fits", QRect(0, 0, 1280, 770), QRect(100, 80, 900, 600), true},
        {"last place above the screen", QRect(0, 0, 1280, 770), QRect(100, -20, 900, 600), false},
        {"last place too tall", QRect(0, 0, 1280, 770), QRect(0, 30, 900, 760), false},
        {"last place on a screen that is gone", QRect(0, 0, 1280, 770), QRect(2000, 100, 900, 600), false},
        {"last place smaller than the window can be", QRect(0, 0, 1280, 770), QRect(10, 40, 200, 100), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QRect inside = FittingPlace(c.available, frame, wanted, minimum, c.remembered);
        EXPECT_TRUE(c.available.contains(inside.marginsAdded(frame))) << inside.x() << "," << inside.y();
        if (c.keepsRemembered) {
            EXPECT_EQ(inside, c.remembered);
        } else {
            // Centred on the free area, as large as wanted where it fits.
            const QRect outer = inside.marginsAdded(frame);
            // QRect::center() works in whole pixels, so an odd remainder can shift the middle by
            // one.
            EXPECT_LE(std::abs(outer.center().x() - c.available.center().x()), 1);
            EXPECT_LE(std::abs(outer.center().y() - c.available.center().y()), 1);
            EXPECT_EQ(inside.width(), std::min(wanted.width(), c.available.width() - 8));
            EXPECT_EQ(inside.height(), std::min(wanted.height(), c.available.height() - 34));
        }
    }
}

// The text holds x, y, width and height. A negative position is valid, as on a screen left of the
// first, but a width or height of zero or less, a wrong count of numbers, or letters give a null
// rectangle.
TEST(WindowPlace, PlaceTextRoundTripsAndRefusesNonsense) {
    EXPECT_EQ(PlaceFromText(PlaceText(QRect(-5, 40, 900, 600))), QRect(-5, 40, 900, 600));
    for (const char* bad : {"", "1,2,3", "a,b,c,d", "0,0,0,10", "0,0,10,-1", "1,2,3,4,5"})
        EXPECT_TRUE(PlaceFromText(bad).isNull()) << bad;
}

// The settings file is removed before and after a test but not between two windows of one test, so
// a second Open() reads what the first one saved, like a new start of the program. The faked
// opener is reset too, since a result set in one test would otherwise carry over.
struct MainWindowFixture : ::testing::Test {
    mkmedia::TempDir dir{"ui-says"};
    QStringList messages;

    void SetUp() override {
        std::remove(SettingsFilePath().c_str());
        platform::ResetFakeOpenAddress();
    }
    void TearDown() override {
        platform::ResetFakeOpenAddress();
        std::remove(SettingsFilePath().c_str());
    }
    // Both prompts are collected in messages, so neither can hold up a test with a box. Their
    // lambdas point to the fixture, so the window must not outlive it. The output folder is set
    // after construction and so replaces whatever the constructor put there.
    std::unique_ptr<CMainDlg> Open() {
        auto dlg = std::make_unique<CMainDlg>();
        dlg->Settings().strOutputFolder = dir.path() + "/out/";
        dlg->Prompts().message = [this](QWidget*, const QString& text) { messages << text; };
        dlg->Prompts().information = dlg->Prompts().message;
        return dlg;
    }
};

TEST_F(MainWindowFixture, OpensOnItsScreenAndAgainWhereItWasLeft) {
    // Also run on a small screen and on one at scale 2 (see CMakeLists.txt).
    QRect left;
    bool roomForTheSmallestSize = false;
    {
        // This window has its own block so that it is destroyed before the second one is made, as
        // at a new start.
        auto dlg = Open();
        const QSize smallest = dlg->minimumSize();
        dlg->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
        QTest::qWait(20);  // the frame's own check once the window is up
        const QRect free = dlg->screen()->availableGeometry();
        EXPECT_TRUE(free.contains(dlg->frameGeometry()));
        // Moved and made smaller by the user, then closed.
        const QMargins frame(dlg->geometry().left() - dlg->frameGeometry().left(),
                             dlg->geometry().top() - dlg->frameGeometry().top(),
                             dlg->frameGeometry().right() - dlg->geometry().right(),
                             dlg->frameGeometry().bottom() - dlg->geometry().bottom());
        // setGeometry() takes the inner rectangle, so the frame's left and top margins are added
        // to put the frame itself 2 pixels inside the corner. The size is just above the smallest,
        // capped by the screen: with a free width of 640 it is at most 628.
        const QRect moved(free.x() + frame.left() + 2, free.y() + frame.top() + 2,
                          std::min(smallest.width() + 10, free.width() - 12),
                          std::min(smallest.height() + 5, free.height() - 40));
        // When the cap falls below the smallest size, Qt enlarges the window again, so its place
        // may not fit the screen and cannot be expected back.
        roomForTheSmallestSize = moved.width() >= smallest.width() && moved.height() >= smallest.height();
        dlg->setGeometry(moved);
        // Read back instead of using moved, because the minimum size or the window system may have
        // changed the request.
        left = dlg->geometry();
        ASSERT_TRUE(dlg->SaveSettingsNow());
    }
    {
        auto dlg = Open();
        dlg->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
        QTest::qWait(20);
        EXPECT_TRUE(dlg->screen()->availableGeometry().contains(dlg->frameGeometry()));
        // A screen too small for the window's smallest size gets it anew.
        if (roomForTheSmallestSize) {
            EXPECT_EQ(dlg->geometry(), left);
        }
    }
    // A place that no longer fits (above the screen, as a window placed at
    // y = -20 was) is not taken: the window comes up whole.
    ConversionSettings s;
    // Loading first keeps the other saved settings, so only the place is replaced.
    LoadSettings(s);
    s.strWindowPlace = "0,-20,900,700";
    ASSERT_TRUE(SaveSettings(s));
    auto dlg = Open();
    dlg->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
    QTest::qWait(20);
    EXPECT_TRUE(dlg->screen()->availableGeometry().contains(dlg->frameGeometry()));
    EXPECT_GE(dlg->geometry().y(), dlg->screen()->availableGeometry().y());
}

TEST_F(MainWindowFixture, DialogsOpenCentredOnTheirParent) {
    auto dlg = Open();
    dlg->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
    // info is declared after its parent, so it is destroyed first and the parent does not try to
    // delete an object on the stack.
    CInformationDlg info(dlg.get(), QStringLiteral("/tmp/out/"));
    info.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&info));
    const QPoint off = info.frameGeometry().center() - dlg->frameGeometry().center();
    EXPECT_LE(std::abs(off.x()), 2);
    EXPECT_LE(std::abs(off.y()), 2);
}

TEST_F(MainWindowFixture, FailuresToOpenNameTheirTarget) {
    auto dlg = Open();
    struct Case {
        int code;
        const char* reason;
    };
    const Case cases[] = {
        {platform::kOpenNoAssociation, "the desktop has no"},
        {platform::kOpenFileNotFound, "not"},
    };
    // One faked result answers the openings of a round, and messages is emptied before each
    // action, so a size of 1 shows that the action reported exactly once.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        platform::SetFakeOpenAddressResult(c.code);
        messages.clear();
        dlg->onHelpClicked();
        ASSERT_EQ(messages.size(), 1);
        EXPECT_TRUE(messages[0].startsWith("The help page " + QString::fromStdString(HelpPagePath()) +
                                           " could not be opened: "))
            << messages[0].toStdString();
        EXPECT_TRUE(messages[0].contains(c.reason)) << messages[0].toStdString();
        EXPECT_FALSE(messages[0].contains("filename extension")) << "no words from another system";

        std::string home;
        // The home address is read from a link file; this part runs only when that succeeds, which
        // the return value 0 tells.
        if (ReadLinkAddress(kLinkHomePage, home, [](const std::string&) {}) == 0) {
            messages.clear();
            dlg->onHomeClicked();
            ASSERT_EQ(messages.size(), 1);
            EXPECT_TRUE(messages[0].startsWith("The address " + QString::fromStdString(home) + " could not be opened: "))
                << messages[0].toStdString();
        }

        messages.clear();
        dlg->Batch()->openFolder(QStringLiteral("/media/films/out/"));
        ASSERT_EQ(messages.size(), 1);
        EXPECT_TRUE(messages[0].startsWith("The folder /media/films/out/ could not be opened: "))
            << messages[0].toStdString();
    }
    // The reasons, for the kinds of target.
    EXPECT_EQ(OpenFailureText(OpenTarget::HelpPage, "/opt/help/overview.htm", platform::kOpenFileNotFound),
              "The help page /opt/help/overview.htm could not be opened: the file is not there.");
    // The same code gives a reason that depends on the target: a missing file for the help page,
    // an unset address here. The empty target leaves two spaces in the sentence.
    EXPECT_EQ(OpenFailureText(OpenTarget::Address, "", platform::kOpenFileNotFound),
              "The address  could not be opened: no address is set for it.");
    EXPECT_EQ(OpenFailureText(OpenTarget::Folder, "/out", platform::kOpenNoAssociation),
              "The folder /out could not be opened: the desktop has no program set to open this kind of file.");
}

TEST_F(MainWindowFixture, AddDialogsOpenInTheFolderUsedLast) {
    const std::string sub = dir.path() + "/films";
    std::filesystem::create_directories(sub);
    const std::string clip = sub + "/clip.avi";
    mkmedia::MediaRecipe r = mkmedia::preset("avi_mpeg4_pcm");
    r.duration = 1.0;
    ASSERT_TRUE(mkmedia::make_media(r, clip).ok);
    QStringList offered;
    {
        auto dlg = Open();
        // The lambda leaves folder as it was and returns only the file, so the folder offered next
        // has to come from the path of the picked file.
        dlg->Prompts().openFiles = [&](QWidget*, QString& folder) {
            offered << folder;
            return QStringList{QString::fromStdString(clip)};
        };
        // The empty string must not clear the remembered folder, which the next start still
        // offers.
        dlg->Prompts().openFolder = [&](QWidget*, QString& folder) {
            offered << folder;
            return QString();  // cancelled
        };
        dlg->OnButtonaddfile();
        dlg->OnButtonaddfolder();
        ASSERT_TRUE(dlg->SaveSettingsNow());
    }
    auto dlg = Open();  // the next start
    dlg->Prompts().openFiles = [&](QWidget*, QString& folder) { return offered << folder, QStringList(); };
    dlg->OnButtonaddfile();
    // The first dialog has no folder yet, the second gets the clip's folder, and the third gets it
    // again from the saved settings.
    EXPECT_EQ(offered, (QStringList{QString(), QString::fromStdString(sub), QString::fromStdString(sub)}));
}

TEST_F(MainWindowFixture, BitRateNoteSitsUnderItsFieldAndGoesWithAnyChange) {
    auto dlg = Open();
    dlg->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
    CSettingsPanel* panel = dlg->Panel();
    struct Field {
        CNumEdit* edit;
        CNumSpinCtrl* spin;
        QLabel* note;
    };
    for (const Field& f : {Field{panel->VideoEdit(), panel->VideoSpin(), panel->VideoHint()},
                           Field{panel->AudioEdit(), panel->AudioSpin(), panel->AudioHint()}}) {
        // Never over the field or its arrows, nor over any other control.
        const QRect note = f.note->geometry();
        EXPECT_FALSE(note.intersects(f.edit->geometry()));
        EXPECT_FALSE(note.intersects(f.spin->geometry()));
        EXPECT_GE(note.top(), f.edit->geometry().bottom());
        // Only direct children are compared: their geometry is in the panel's coordinates like the
        // note's, while that of deeper widgets is relative to their own parent. Hidden ones cover
        // nothing and are skipped, which is why the window has to be shown first.
        for (QWidget* other : panel->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (other == f.note || !other->isVisible()) continue;
            EXPECT_FALSE(note.intersects(other->geometry())) << other->objectName().toStdString();
        }
        // The text fits in the height it has.
        f.note->setText(QStringLiteral("Set to 1500, the highest"));
        EXPECT_GE(f.note->height(), f.note->fontMetrics().ascent() + f.note->fontMetrics().descent() - 1);
        EXPECT_GE(f.note->width(), f.note->fontMetrics().horizontalAdvance(f.note->text()));
        f.note->clear();
    }

    // Typed too high: the note says so, and goes when the value changes by
    // the arrows, by a profile, or by typing.
    auto typeTooHigh = [&] {
        panel->VideoEdit()->setFocus();
        // Selecting everything makes the typed digits replace the old text; Return then commits
        // 99999, which is brought down to 1500.
        panel->VideoEdit()->selectAll();
        QTest::keyClicks(panel->VideoEdit(), "99999");
        QTest::keyClick(panel->VideoEdit(), Qt::Key_Return);
        // A failed ASSERT in a lambda leaves only the lambda, so the test would still go on with
        // its next step.
        ASSERT_EQ(panel->VideoHint()->text(), "Set to 1500, the highest");
    };
    typeTooHigh();
    panel->ProfileBox()->setCurrentIndex(2);  // Normal Quality: 450, as a pick in the list
    emit panel->ProfileBox()->activated(2);
    EXPECT_EQ(panel->VideoEdit()->text(), "450KBPS");
    EXPECT_TRUE(panel->VideoHint()->text().isEmpty());
    typeTooHigh();
    panel->VideoSpin()->Click(-1);
    EXPECT_TRUE(panel->VideoHint()->text().isEmpty());
    typeTooHigh();
    // One key is enough: the note goes while the text is being edited, without Return.
    QTest::keyClick(panel->VideoEdit(), Qt::Key_Backspace);
    EXPECT_TRUE(panel->VideoHint()->text().isEmpty());
}

// The outcomes in the results decide the window's form. With no Converted entry it lists the
// sources with their errors, hides the transfer and makes Close the default button; one Converted
// entry out of two brings back the transfer and Cancel.
TEST(CompletionWindow, NothingConvertedListsTheFailuresAndOffersNoTransfer) {
    std::vector<BatchJobResult> results(2);
    results[0].outcome = BatchJobResult::Outcome::Failed;
    results[0].strSource = "/films/a.avi";
    results[0].strError = "the source could not be read";
    results[1].outcome = BatchJobResult::Outcome::Failed;
    results[1].strSource = "/films/b.avi";
    results[1].strError = "no space left on the output folder's disk";
    CInformationDlg dlg(nullptr, QStringLiteral("/tmp/out/"), results);
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    EXPECT_EQ(dlg.HeadingLabel()->text(), "None of the 2 files was converted.");
    ASSERT_NE(dlg.Problems(), nullptr);
    const QString listed = dlg.Problems()->toPlainText();
    for (const char* says : {"a.avi", "b.avi", "could not be read", "no space left"})
        EXPECT_TRUE(listed.contains(says)) << says;
    EXPECT_FALSE(dlg.TransferButton()->isVisible());
    EXPECT_EQ(dlg.CancelButton()->text(), "Close");
    EXPECT_TRUE(dlg.CancelButton()->isDefault());
    auto* next = dlg.findChild<QLabel*>("nextStep");
    ASSERT_NE(next, nullptr);
    // The advice must not point to the transfer button, since that button is hidden here.
    EXPECT_FALSE(next->text().contains("Transfer to PSP\" button")) << next->text().toStdString();
    EXPECT_TRUE(next->text().contains("Start now")) << next->text().toStdString();

    // One file converted: the transfer is offered as before.
    results[1].outcome = BatchJobResult::Outcome::Converted;
    results[1].strError.clear();
    CInformationDlg some(nullptr, QStringLiteral("/tmp/out/"), results);
    some.show();
    EXPECT_TRUE(some.TransferButton()->isVisible());
    EXPECT_EQ(some.CancelButton()->text(), "Cancel");
}

}  // namespace
