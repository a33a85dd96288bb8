// What the window's log holds after a working session on the offscreen
// platform: a ten-file batch with its preview, grab, moves, settings and
// pictures drawn. A half-hour session does the same work with pauses in
// between; nothing is logged per paint, per preview tick or per progress
// report, so the pauses and the length of the clips add nothing, and the
// scripted session's log stands for the whole half hour: it must stay under
// the 50 KB such a session may write.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QSlider>
#include <QTest>
#include <fstream>
#include <sstream>

#include "app/log.h"
#include "media/preview_player.h"
#include "tools/mkmedia/mkmedia.h"
#include "ui/app_startup.h"
#include "ui/batch_driver.h"
#include "ui/information_dlg.h"
#include "ui/job_list.h"
#include "ui/main_dlg.h"
#include "ui/preview_pane.h"
#include "ui/settings_panel.h"
#include "ui/widgets/image_button.h"

namespace {

// Standard error (where the window's log and the libraries' lines go)
// captured in a file for the test's life.
class CapturedLog {
  public:
    explicit CapturedLog(const std::string& path) : m_path(path) {
        std::fflush(stderr);
        m_saved = ::dup(STDERR_FILENO);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, STDERR_FILENO);
        ::close(fd);
        SetLogFilter(&WindowLogFilter);
    }
    ~CapturedLog() {
        SetLogFilter(nullptr);
        std::fflush(stderr);
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
    }
    long Bytes() const {
        std::fflush(stderr);
        struct stat st {};
        return ::stat(m_path.c_str(), &st) == 0 ? long(st.st_size) : -1;
    }
    std::string Text() const {
        std::fflush(stderr);
        std::ifstream in(m_path);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }

  private:
    std::string m_path;
    int m_saved = -1;
};

TEST(LogVolume, AWorkingSessionStaysUnderFiftyKilobytes) {
    mkmedia::TempDir dir("log-volume");
    QStringList files;
    for (int i = 0; i < 10; ++i) {
        mkmedia::MediaRecipe r = mkmedia::preset(i % 2 ? "avi_mpeg4_mp2" : "mp4_h264_aac");
        r.duration = 1.0;
        const std::string path = dir.path() + "/clip" + std::to_string(i) + (i % 2 ? ".avi" : ".mp4");
        ASSERT_TRUE(mkmedia::make_media(r, path).ok);
        files << QString::fromStdString(path);
    }
    const std::string broken = dir.path() + "/broken.avi";
    ASSERT_TRUE(mkmedia::write_garbage_file(broken, 20000, 7).ok);

    CapturedLog log(dir.path() + "/session.log");
    {
        CMainDlg dlg;
        dlg.m_strJobListFile = dir.path() + "/JobList.txt";
        dlg.Settings().strOutputFolder = dir.path() + "/out/";
        dlg.Panel()->SetFromSettings();
        QStringList messages;
        dlg.Prompts().message = [&](QWidget*, const QString& text) { messages << text; };
        dlg.Prompts().information = dlg.Prompts().message;
        dlg.Prompts().notOpened = [&](QWidget*, const QList<NotOpenedFile>&) {};
        dlg.Batch()->showInformation = [](CInformationDlg&) { return int(CInformationDlg::kClosed); };
        dlg.Preview()->SetAudioOutput("null");
        dlg.show();
        dlg.AddFiles(files);
        dlg.AddFiles({QString::fromStdString(broken)});  // a failure, logged with its file
        ASSERT_EQ(dlg.Items().size(), 10u);

        // Preview, pause, grab; rows moved; settings changed.
        dlg.JobList()->SelectRow(3);
        dlg.Preview()->PlayButton()->click();
        QTest::qWait(300);
        dlg.Preview()->PlayButton()->click();
        dlg.Preview()->GrabButton()->click();
        dlg.Preview()->StopButton()->click();
        for (int i = 0; i < 5; ++i) {
            dlg.JobList()->SelectRow(i + 1);
            dlg.onMoveUpClicked();
        }
        dlg.Panel()->VolumeSlider()->setValue(120);

        // Painting and idling add nothing.
        const long beforePaints = log.Bytes();
        for (int i = 0; i < 100; ++i) {
            dlg.repaint();
            dlg.JobList()->viewport()->repaint();
        }
        QTest::qWait(1200);
        EXPECT_EQ(log.Bytes(), beforePaints) << log.Text().substr(size_t(beforePaints));

        dlg.OnBtnStartconvert();
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(dlg.StateOfRow(i).outcome, JobOutcome::Converted) << dlg.JobList()->RowOutcome(i).toStdString();
        dlg.close();
        dlg.Preview()->Release();
        media::PreviewPlayer::WaitForReleases();
    }
    const std::string text = log.Text();
    const long bytes = log.Bytes();
    std::printf("log of the session: %ld bytes, %ld lines\n", bytes, long(std::count(text.begin(), text.end(), '\n')));
    EXPECT_LT(bytes, 50 * 1024) << text.substr(0, 4000);
    // No success reported as a warning; the failure names its file.
    EXPECT_EQ(text.find("WARN: [???] ret=0"), std::string::npos);
    EXPECT_EQ(text.find("HRESULT hr=0"), std::string::npos);
    EXPECT_NE(text.find(broken), std::string::npos);
}

}  // namespace
