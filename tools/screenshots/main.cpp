// Puts the program's windows into the states a reviewer looks at and writes
// one PNG of each into OUTDIR. Run under a display (tools/screenshots.sh
// starts it under Xvfb): tavelo-screenshots OUTDIR
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QSlider>
#include <QTimer>
#include <cstdio>

#include "app/settings.h"
#include "tools/mkmedia/mkmedia.h"
#include "ui/advanced_dlg.h"
#include "ui/batch_driver.h"
#include "ui/information_dlg.h"
#include "ui/job_list.h"
#include "ui/main_dlg.h"
#include "ui/preview_controller.h"
#include "ui/preview_pane.h"
#include "ui/preview_screen.h"
#include "ui/progress_dlg.h"
#include "ui/settings_panel.h"
#include "ui/skin.h"
#include "ui/widgets/image_button.h"

namespace {

QString g_outDir;
int g_failures = 0;

void Save(const QImage& shot, const char* name) {
    QString path = g_outDir + QLatin1Char('/') + QLatin1String(name);
    if (!shot.save(path, "PNG")) {
        std::fprintf(stderr, "tavelo-screenshots: cannot write %s\n", path.toUtf8().constData());
        ++g_failures;
        return;
    }
    std::printf("%s\n", path.toUtf8().constData());
}

void Settle() {
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

// Lets the event loop run until pred holds or ms milliseconds have passed.
template <class Pred>
bool RunUntil(Pred pred, int ms) {
    QElapsedTimer t;
    t.start();
    while (!pred() && t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
    return pred();
}

// A window and a dialog over it, as the user sees them.
QImage Composite(QWidget* back, QWidget* front) {
    QImage img = back->grab().toImage();
    QPainter p(&img);
    QPoint at = front->geometry().topLeft() - back->geometry().topLeft();
    QImage fg = front->grab().toImage();
    if (at.x() < 0 || at.y() < 0 || at.x() + fg.width() > img.width())
        at = QPoint((img.width() - fg.width()) / 2, (img.height() - fg.height()) / 2);
    // A title bar so the caption shows.
    const int bar = 22;
    QRect frame(at.x() - 1, at.y() - bar, fg.width() + 2, fg.height() + bar + 1);
    p.fillRect(frame.adjusted(3, 3, 3, 3), QColor(0, 0, 0, 60));
    p.fillRect(frame, QColor(52, 70, 102));
    p.setPen(Qt::white);
    QFont f = front->font();
    f.setBold(true);
    p.setFont(f);
    p.drawText(QRect(frame.left() + 8, frame.top(), frame.width() - 16, bar),
               Qt::AlignVCenter | Qt::AlignLeft,
               QFontMetrics(f).elidedText(front->windowTitle(), Qt::ElideMiddle, frame.width() - 16));
    p.drawImage(at, fg);
    return img;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tavelo-screenshots OUTDIR\n");
        return 2;
    }
    QApplication app(argc, argv);
    LoadSkin(app);
    g_outDir = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    QDir().mkpath(g_outDir);

    mkmedia::TempDir work("screens");
    const std::string dir = work.path();
    SetSettingsFilePath(dir + "/Settings.ini");
    struct Source {
        const char* name;
        const char* preset;
        double seconds;
    };
    const Source sources[] = {
        {"holiday_beach.avi", "avi_mpeg4_mp3", 20.0},
        {"birthday_party.mp4", "mp4_mpeg4_aac", 8.0},
        {"concert_clip.mpg", "mpeg_ps_mpeg2_mp2", 6.0},
    };
    QStringList paths;
    for (const Source& s : sources) {
        mkmedia::MediaRecipe recipe = mkmedia::preset(s.preset);
        recipe.duration = s.seconds;
        std::string path = dir + "/" + s.name;
        mkmedia::Result r = mkmedia::make_media(recipe, path);
        if (!r.ok) {
            std::fprintf(stderr, "tavelo-screenshots: %s\n", r.error.c_str());
            return 1;
        }
        paths << QString::fromStdString(path);
    }

    CMainDlg dialog;
    dialog.Settings().strOutputFolder = dir + "/out/";
    dialog.Panel()->SetFromSettings();
    dialog.move(40, 40);
    dialog.show();
    Settle();
    dialog.AddFiles(paths);
    dialog.activateWindow();
    dialog.JobList()->setFocus();
    dialog.JobList()->SelectRow(1);
    Settle();
    Save(dialog.grab().toImage(), "1-main-window.png");

    // The preview: the first job playing, then paused at half its length.
    {
        CPreviewPane* pane = dialog.Preview();
        pane->SetAudioOutput("null");
        dialog.JobList()->SelectRow(0);
        pane->PlayButton()->click();
        CPreviewController* ctrl = pane->Controller();
        if (!RunUntil([&] { return ctrl->Player().FramesRendered() > 25; }, 5000)) {
            std::fprintf(stderr, "tavelo-screenshots: the preview showed no picture\n");
            ++g_failures;
        }
        Save(dialog.grab().toImage(), "7-preview-playing.png");
        pane->PlayButton()->click();
        pane->PositionSlider()->setSliderPosition(50);
        pane->PositionSlider()->triggerAction(QAbstractSlider::SliderMove);
        RunUntil([&] { return !ctrl->Player().SeekPending(); }, 3000);
        Settle();
        Save(dialog.grab().toImage(), "8-preview-paused-50.png");
        pane->StopButton()->click();
        dialog.JobList()->SelectRow(1);
        Settle();
    }

    // Another profile, another resolution, a louder volume.
    QComboBox* profile = dialog.Panel()->ProfileBox();
    profile->setCurrentIndex(5);
    emit profile->activated(5);
    dialog.Panel()->ResolutionBox()->setCurrentIndex(0);
    emit dialog.Panel()->ResolutionBox()->activated(0);
    dialog.Panel()->VolumeSlider()->setValue(150);
    dialog.Panel()->LetterboxBox()->click();
    Settle();
    Save(dialog.grab().toImage(), "2-settings-panel.png");

    {
        CAdvancedSettingsDlg adv(&dialog, true, dialog.Settings().nVideoFileNumber, false);
        adv.show();
        Settle();
        Save(Composite(&dialog, &adv), "5-advanced-settings.png");
    }

    // The batch: the second file goes missing after it was added, so the
    // completion dialog has one failure to name.
    std::remove(paths[1].toUtf8().constData());
    bool progressShot = false;
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        CProgressDlg* progress = dialog.Batch()->Progress();
        if (!progressShot && progress->IsShown() && progress->Bar()->value() >= 30) {
            progressShot = true;
            Save(Composite(&dialog, progress), "3-progress.png");
        }
    });
    poll.start();
    dialog.Batch()->showInformation = [&](CInformationDlg& info) {
        info.show();
        Settle();
        Save(Composite(&dialog, &info), "4-completion.png");
        return int(CInformationDlg::kClosed);
    };
    dialog.OnBtnStartconvert();
    poll.stop();
    if (!progressShot) {
        std::fprintf(stderr, "tavelo-screenshots: the progress window was not caught\n");
        ++g_failures;
    }

    {
        QMessageBox about(QMessageBox::Information, QStringLiteral("About Tavelo PSP Video Converter"),
                          QString::fromStdString(LoadVersionLine()), QMessageBox::Ok, &dialog);
        about.setIconPixmap(dialog.windowIcon().pixmap(64, 64));
        about.show();
        Settle();
        Save(Composite(&dialog, &about), "6-about.png");
    }
    dialog.done(0);
    return g_failures ? 1 : 0;
}
