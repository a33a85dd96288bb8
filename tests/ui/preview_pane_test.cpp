// The preview pane inside the main window: its buttons play, pause and stop
// the selected job, the previewed row follows its file through Move and
// Delete, "Grab PSP Thumb Image" makes the previewed job's THM picture, and a
// batch start releases the preview.
#include "ui/preview_pane.h"

#include <gtest/gtest.h>

#include <QSlider>
#include <QTest>

#include "app/model.h"
#include "app/settings.h"
#include "media/preview_player.h"
#include "tools/mkmedia/mkmedia.h"
#include "ui/batch_driver.h"
#include "ui/job_list.h"
#include "ui/main_dlg.h"
#include "ui/preview_controller.h"
#include "ui/widgets/image_button.h"

namespace {

using Status = CPreviewPane::PreviewStatus;

// Every test gets its own dialog, settings file and temporary folder, with three clips loaded as
// rows 0, 1 and 2 and no row selected by the fixture itself.
class PreviewPaneTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.ok());
        // Set before the dialog is built, so that whatever it reads or writes from then on goes to
        // the test's own folder.
        SetSettingsFilePath(dir.file("Settings.ini"));
        mkmedia::MediaRecipe r = mkmedia::preset("avi_mpeg4_mp2");
        r.duration = 6;
        for (const char* name : {"a.avi", "b.avi", "c.avi"}) {
            const std::string path = dir.file(name);
            ASSERT_TRUE(mkmedia::make_media(r, path).ok);
            paths << QString::fromStdString(path);
        }
        dlg = std::make_unique<CMainDlg>();
        // Prompts end up in messages instead of waiting for a user, so a test can assert that
        // nothing was reported or print what was.
        dlg->Prompts().message = [this](QWidget*, const QString& text) { messages << text; };
        dlg->Prompts().information = dlg->Prompts().message;
        dlg->Settings().strOutputFolder = dir.file("out") + "/";
        dlg->Preview()->SetAudioOutput("null");
        dlg->show();
        dlg->AddFiles(paths);
        // The tests index rows 0 to 2 directly; a fatal failure here keeps their bodies from
        // running on a shorter list.
        ASSERT_EQ(dlg->Items().size(), 3u);
    }
    // The dialog goes first, so that a player release begun by its destruction is covered by the
    // wait. The temporary folder is a member and disappears only after this returns.
    void TearDown() override {
        dlg.reset();
        media::PreviewPlayer::WaitForReleases();
    }
    CPreviewPane* Pane() { return dlg->Preview(); }
    // Looks the index up in the dialog's current items, so comparing the path before and after a
    // list change shows whether the index still names the same file. Gives an empty string when
    // the index is negative.
    std::string PreviewedFile() {
        const int i = Pane()->m_nPreviewIndex;
        return i >= 0 ? dlg->Items()[static_cast<size_t>(i)]->filepath : std::string();
    }

    // Members are destroyed in reverse order, so the dialog is gone before messages, which its
    // prompt handlers write to, and the folder goes last.
    mkmedia::TempDir dir{"preview-pane"};
    QStringList paths;
    QStringList messages;
    std::unique_ptr<CMainDlg> dlg;
};

TEST_F(PreviewPaneTest, ButtonsPlayPauseAndStopTheSelectedJob) {
    dlg->JobList()->SelectRow(1);
    Pane()->PlayButton()->click();
    EXPECT_EQ(Pane()->m_PreviewStatus, Status::Playing);
    EXPECT_EQ(Pane()->m_nPreviewIndex, 1);
    EXPECT_EQ(Pane()->PlayButton()->TipText(), "Pause");
    EXPECT_EQ(Pane()->PlayButton()->accessibleName(), "Pause");
    Pane()->PlayButton()->click();
    EXPECT_EQ(Pane()->m_PreviewStatus, Status::Paused);
    EXPECT_EQ(Pane()->PlayButton()->TipText(), "Play");
    Pane()->StopButton()->click();
    EXPECT_EQ(Pane()->m_PreviewStatus, Status::Stopped);
    EXPECT_EQ(Pane()->m_nPreviewIndex, -1);
    EXPECT_TRUE(messages.isEmpty());
}

// With files a, b, c and b previewed, the order becomes b, a, c (index 0), then a, b, c (index 1),
// then b, c (index 0), and the last delete takes b itself and releases the player.
TEST_F(PreviewPaneTest, PreviewFollowsItsFileThroughMoveAndDelete) {
    dlg->JobList()->SelectRow(1);
    Pane()->PlayButton()->click();
    const std::string file = PreviewedFile();
    ASSERT_EQ(file, paths[1].toStdString());

    dlg->JobList()->SelectRow(0);
    dlg->onMoveDownClicked();  // the row above goes below
    EXPECT_EQ(Pane()->m_nPreviewIndex, 0);
    EXPECT_EQ(PreviewedFile(), file);
    dlg->JobList()->SelectRow(0);
    dlg->onMoveDownClicked();  // the previewed row itself
    EXPECT_EQ(Pane()->m_nPreviewIndex, 1);
    EXPECT_EQ(PreviewedFile(), file);
    dlg->JobList()->SelectRow(0);
    dlg->onDeleteClicked();  // a row above
    EXPECT_EQ(Pane()->m_nPreviewIndex, 0);
    EXPECT_EQ(PreviewedFile(), file);
    EXPECT_EQ(Pane()->m_PreviewStatus, Status::Playing);
    dlg->JobList()->SelectRow(0);
    dlg->onDeleteClicked();  // the previewed row
    EXPECT_EQ(Pane()->m_PreviewStatus, Status::Stopped);
    EXPECT_EQ(Pane()->m_nPreviewIndex, -1);
    EXPECT_FALSE(Pane()->Controller()->Player().IsOpen());
}

TEST_F(PreviewPaneTest, GrabWritesThePreviewedJobsThumbnail) {
    // Kept from before the grab, to check at the end that nothing was written under the job's own
    // thumbnail name.
    const std::string thm = dlg->Jobs()[2].strThmFile;
    ASSERT_FALSE(thm.empty());
    Pane()->GrabButton()->click();  // stopped: nothing
    EXPECT_TRUE(dlg->StateOfRow(2).grabbedThumb.isEmpty());

    dlg->JobList()->SelectRow(2);
    Pane()->PlayButton()->click();
    Pane()->PlayButton()->click();  // paused
    Pane()->GrabButton()->click();
    // The picture is the previewed row's; it waits outside the output
    // folder until Start gives its job a name.
    const QString grabbed = dlg->StateOfRow(2).grabbedThumb;
    ASSERT_FALSE(grabbed.isEmpty()) << messages.join("; ").toStdString();
    EXPECT_EQ(GetPathKind(grabbed.toStdString()), 1);
    EXPECT_TRUE(dlg->StateOfRow(1).grabbedThumb.isEmpty());
    EXPECT_NE(GetPathKind(thm), 1);
    EXPECT_NE(GetPathKind(dlg->Jobs()[1].strThmFile), 1);
}

TEST_F(PreviewPaneTest, BatchStartAndClosingReleaseThePreview) {
    dlg->JobList()->SelectRow(0);
    Pane()->PlayButton()->click();
    ASSERT_TRUE(Pane()->Controller()->Player().IsOpen());
    // Emitting the signal by hand tests the reaction without running a batch. The player must be
    // closed, not merely stopped.
    emit dlg->Batch()->closePreviewRequested();
    EXPECT_EQ(Pane()->m_PreviewStatus, Status::Stopped);
    EXPECT_FALSE(Pane()->Controller()->Player().IsOpen());

    Pane()->PlayButton()->click();
    ASSERT_TRUE(Pane()->Controller()->Player().IsOpen());
    // Closes the dialog without destroying it, so its preview can still be examined afterwards.
    dlg->done(0);
    EXPECT_FALSE(Pane()->Controller()->Player().IsOpen());
}

}  // namespace
