// Puts the program's windows into the states a reviewer looks at and writes
// one PNG of each into OUTDIR. Run under a display (tools/screenshots.sh
// starts it under Xvfb): tavelo-screenshots OUTDIR
#include <QApplication>
#include <QLineEdit>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QPainter>
#include <QProgressBar>
#include <QSlider>
#include <QThread>
#include <QTimer>
#include <QTreeView>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

#include "app/settings.h"
#include "convert/video_converter.h"
#include "media/frame_grab.h"
#include "tools/mkmedia/mkmedia.h"
#include "ui/about_dlg.h"
#include "ui/advanced_dlg.h"
#include "ui/batch_driver.h"
#include "ui/information_dlg.h"
#include "ui/job_list.h"
#include "ui/main_dlg.h"
#include "ui/movie_editor_dlg.h"
#include "ui/no_decoder_dlg.h"
#include "ui/preview_controller.h"
#include "ui/preview_pane.h"
#include "ui/preview_screen.h"
#include "ui/range_slider.h"
#include "ui/progress_dlg.h"
#include "ui/settings_panel.h"
#include "ui/skin.h"
#include "ui/tracks_dlg.h"
#include "transfer/copy_to_psp_dlg.h"
#include "transfer/library_view.h"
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

// A PSP "plugged in" below `dir`: a USB drive in a mount table and sysfs
// tree of its own, mounted on a plain folder whose video folder holds two
// earlier videos (copies of `video` and `thumb`).
platform::DriveEnvironment FakePsp(const std::string& dir, const std::string& video, const std::string& thumb) {
    namespace fs = std::filesystem;
    const fs::path base = fs::path(dir) / "fake-psp";
    const fs::path disk = base / "sys/devices/pci0000:00/usb1/1-1/host6/block/sdx";
    fs::create_directories(disk / "sdx1");
    fs::create_directories(base / "sys/class/block");
    fs::create_directories(base / "labels");
    std::ofstream(disk / "removable") << "1\n";
    std::ofstream(disk / "sdx1/partition") << "1\n";
    std::error_code ec;
    fs::create_directory_symlink("../../devices/pci0000:00/usb1/1-1/host6/block/sdx/sdx1",
                                 base / "sys/class/block/sdx1", ec);
    fs::create_symlink("../../sdx1", base / "labels/PSP", ec);
    const fs::path root = base / "media/PSP";
    const fs::path folder = root / "MP_ROOT/100MNV01";
    fs::create_directories(folder);
    for (const char* n : {"M4V10001", "M4V10002"}) {
        fs::copy_file(video, folder / (std::string(n) + ".MP4"), fs::copy_options::overwrite_existing, ec);
        fs::copy_file(thumb, folder / (std::string(n) + ".THM"), fs::copy_options::overwrite_existing, ec);
    }
    // H.264 videos in their own folder beside the MPEG-4 one.
    const fs::path avcFolder = root / "MP_ROOT/100ANV01";
    fs::create_directories(avcFolder);
    fs::copy_file(video, avcFolder / "MAQ10003.MP4", fs::copy_options::overwrite_existing, ec);
    fs::copy_file(thumb, avcFolder / "MAQ10003.THM", fs::copy_options::overwrite_existing, ec);
    std::ofstream(base / "mountinfo") << "100 30 8:17 / " << root.string() << " rw,nosuid - vfat /dev/sdx1 rw\n";
    platform::DriveEnvironment env;
    env.strMountTable = (base / "mountinfo").string();
    env.strSysfsRoot = (base / "sys").string();
    env.strLabelFolder = (base / "labels").string();
    return env;
}

// The main window's own states: larger than its smallest size, the rows'
// outcomes after a batch, and the question Cancel asks.

// The main window made larger: the list and the preview take the room.
void SaveLargerMainWindow(CMainDlg& dialog) {
    const QSize before = dialog.size();
    dialog.resize(1180, 820);
    Settle();
    Save(dialog.grab().toImage(), "10-main-window-larger.png");
    dialog.resize(before);
    Settle();
}

// During the batch: the progress window is pictured, then Cancel is pressed
// once, the question is pictured over the progress window and answered
// "Go on". One timer takes both, in that order, so neither can miss the
// other's moment.
void ArmProgressShots(CMainDlg& dialog, bool* progressShot) {
    auto* poll = new QTimer(&dialog);
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, &dialog, [&dialog, poll, progressShot] {
        CProgressDlg* progress = dialog.Batch()->Progress();
        if (!progress->IsShown() || progress->BarHundredths() < 1500) return;
        poll->stop();
        Save(Composite(&dialog, progress), "3-progress.png");
        *progressShot = true;
        QTimer::singleShot(300, &dialog, [&dialog, progress] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) {
                std::fprintf(stderr, "tavelo-screenshots: the Cancel question did not show\n");
                ++g_failures;
                return;
            }
            Settle();
            QImage img = Composite(&dialog, progress);
            QPainter p(&img);
            const QImage fg = box->grab().toImage();
            QPoint at = box->geometry().topLeft() - dialog.geometry().topLeft();
            if (at.x() < 0 || at.y() < 0 || at.x() + fg.width() > img.width() || at.y() + fg.height() > img.height())
                at = QPoint((img.width() - fg.width()) / 2, (img.height() - fg.height()) / 2 + 40);
            const int bar = 22;
            QRect frame(at.x() - 1, at.y() - bar, fg.width() + 2, fg.height() + bar + 1);
            p.fillRect(frame.adjusted(3, 3, 3, 3), QColor(0, 0, 0, 60));
            p.fillRect(frame, QColor(52, 70, 102));
            p.setPen(Qt::white);
            QFont f = box->font();
            f.setBold(true);
            p.setFont(f);
            p.drawText(QRect(frame.left() + 8, frame.top(), frame.width() - 16, bar), Qt::AlignVCenter | Qt::AlignLeft,
                       box->windowTitle());
            p.drawImage(at, fg);
            p.end();
            Save(img, "12-cancel-question.png");
            for (QAbstractButton* b : box->buttons())
                if (b->text().contains(QStringLiteral("Go on"))) b->click();
        });
        progress->CancelButton()->click();
    });
    poll->start();
}

// After the batch: every row says what became of its file.
void SaveRowOutcomes(CMainDlg& dialog) {
    dialog.JobList()->clearSelection();
    dialog.JobList()->SelectRow(0);
    dialog.JobList()->setFocus();
    Settle();
    Save(dialog.grab().toImage(), "11-row-outcomes.png");
}

// A USB stick that is not a PSP (a camera's card): photos, no PSP folder.
platform::DriveEnvironment FakeStick(const std::string& dir) {
    namespace fs = std::filesystem;
    const fs::path base = fs::path(dir) / "fake-stick";
    const fs::path disk = base / "sys/devices/pci0000:00/usb1/1-2/host7/block/sdy";
    fs::create_directories(disk / "sdy1");
    fs::create_directories(base / "sys/class/block");
    fs::create_directories(base / "labels");
    std::ofstream(disk / "removable") << "1\n";
    std::ofstream(disk / "sdy1/partition") << "1\n";
    std::error_code ec;
    fs::create_directory_symlink("../../devices/pci0000:00/usb1/1-2/host7/block/sdy/sdy1",
                                 base / "sys/class/block/sdy1", ec);
    fs::create_symlink("../../sdy1", base / "labels/CAMERA", ec);
    const fs::path root = base / "media/CAMERA";
    fs::create_directories(root / "DCIM/100CANON");
    std::ofstream(base / "mountinfo") << "101 30 8:33 / " << root.string() << " rw,nosuid - vfat /dev/sdy1 rw\n";
    platform::DriveEnvironment env;
    env.strMountTable = (base / "mountinfo").string();
    env.strSysfsRoot = (base / "sys").string();
    env.strLabelFolder = (base / "labels").string();
    return env;
}

// The transfer window that keeps its messages to itself, for the pictures.
class QuietTransferDlg : public CCopyToPspDlg {
  public:
    using CCopyToPspDlg::CCopyToPspDlg;
    QStringList messages;

  protected:
    void ShowMessage(QMessageBox::Icon, const QString& text) override { messages << text; }
    bool AskDetectAgain(const QString& text) override { return messages << text, false; }
};

// The transfer window with no drive at all: the no-PSP message over it.
class NoPspTransferDlg : public CCopyToPspDlg {
  public:
    using CCopyToPspDlg::CCopyToPspDlg;
    bool shot = false;

  protected:
    void ShowMessage(QMessageBox::Icon, const QString&) override {}
    bool AskDetectAgain(const QString& text) override {
        if (shot) return false;
        shot = true;
        std::unique_ptr<QMessageBox> box = DetectAgainBox(text);
        box->show();
        for (int i = 0; i < 10; ++i) QApplication::processEvents();
        Save(Composite(this, box.get()), "17-no-psp.png");
        return false;
    }
};

void SettleTransfer() {
    for (int i = 0; i < 20; ++i) {
        Settle();
        QThread::msleep(25);
    }
}

// The transfer window opened on the output folder: with a PSP plugged in and
// two files chosen, and with only a stick that is not a PSP.
void ShootTransferWindows(QWidget* parent, const std::string& dir, const std::string& out, int firstNumber) {
    const std::string first = out + OutputVideoName(firstNumber);
    const std::string thumb = out + OutputThumbName(firstNumber);
    {
        QuietTransferDlg transfer(out, parent, FakePsp(dir, first, thumb));
        transfer.show();
        SettleTransfer();
        QTreeView* videos = transfer.VideoList();
        videos->setFocus();
        videos->selectionModel()->select(videos->model()->index(0, 0, videos->rootIndex()),
                                         QItemSelectionModel::Select | QItemSelectionModel::Rows);
        videos->selectionModel()->select(videos->model()->index(1, 0, videos->rootIndex()),
                                         QItemSelectionModel::Select | QItemSelectionModel::Rows);
        Settle();
        // Wider than the main window: shown on its own.
        Save(transfer.grab().toImage(), "9-transfer.png");
    }
    {
        QuietTransferDlg transfer(out, parent, FakeStick(dir));
        transfer.show();
        SettleTransfer();
        Save(transfer.grab().toImage(), "9-transfer-not-a-psp.png");
        // The drive list opened: the stick is listed, greyed, as no PSP.
        transfer.DriveList()->showPopup();
        SettleTransfer();
        QImage img = transfer.grab().toImage();
        if (QWidget* popup = transfer.DriveList()->view()->window(); popup && popup->isVisible()) {
            // Kept inside the picture, as the system keeps it on the screen.
            const QImage list = popup->grab().toImage();
            QPoint at = popup->mapToGlobal(QPoint(0, 0)) - transfer.mapToGlobal(QPoint(0, 0));
            at.setX(std::max(0, std::min(at.x(), img.width() - list.width())));
            QPainter p(&img);
            p.drawImage(at, list);
        }
        transfer.DriveList()->hidePopup();
        Save(img, "9-transfer-not-a-psp-list.png");
        if (transfer.messages.size() != 1) {
            std::fprintf(stderr, "tavelo-screenshots: the transfer window said %d things without a PSP\n",
                         int(transfer.messages.size()));
            ++g_failures;
        }
    }
}

// A portrait phone video's list picture (89 x 68) and THM file (160 x 120),
// side by side at twice their size on a light ground: both keep the shape
// of the video, with bands at its sides.
void ShootPortraitPictures(const std::string& dir) {
    mkmedia::MediaRecipe recipe = mkmedia::preset("mp4_mpeg4_aac");  // 320 x 240 stored
    recipe.duration = 2.0;
    recipe.display_matrix = true;
    recipe.display_rotation = 90;  // shown upright as 240 x 320
    const std::string path = dir + "/portrait_phone.mp4";
    if (!mkmedia::make_media(recipe, path).ok) {
        std::fprintf(stderr, "tavelo-screenshots: the portrait source could not be made\n");
        ++g_failures;
        return;
    }
    const media::ImagePtr thumb = media::MakeThumbnail(path);
    CVideoConverter converter;
    converter.SetInputFile(path);
    const std::string thm = dir + "/M4V09999.THM";
    converter.MakeThumbnail(thm, 1.0, 160, 120);
    const QImage thmImage(QString::fromStdString(thm));
    if (!thumb || thumb->empty() || thmImage.isNull()) {
        std::fprintf(stderr, "tavelo-screenshots: no portrait list picture or THM\n");
        ++g_failures;
        return;
    }
    const QImage listImage = QImage(thumb->rgb.data(), thumb->width, thumb->height, thumb->width * 3,
                                    QImage::Format_RGB888).copy();
    QImage img(2 * (89 + 160) + 60, 2 * 120 + 50, QImage::Format_RGB32);
    img.fill(QColor(212, 218, 241));
    QPainter p(&img);
    p.drawText(20, 20, "List picture 89 x 68");
    p.drawText(2 * 89 + 40, 20, "THM 160 x 120");
    p.drawImage(QRect(20, 30, 2 * 89, 2 * 68), listImage);
    p.drawImage(QRect(2 * 89 + 40, 30, 2 * 160, 2 * 120), thmImage);
    p.end();
    Save(img, "10-portrait-pictures.png");
}

// The transfer window as a library: the delete question and the safe
// removal's messages are pictured over it instead of being asked.
class LibraryTransferDlg : public CCopyToPspDlg {
  public:
    using CCopyToPspDlg::CCopyToPspDlg;
    const char* messageShot = nullptr;  // the next message's picture
    const char* deleteShot = nullptr;   // the next delete question's picture
    platform::SafeRemoveResult removal;

  protected:
    QImage Over(QMessageBox& box) {
        box.show();
        for (int i = 0; i < 10; ++i) QApplication::processEvents();
        return Composite(this, &box);
    }
    void ShowMessage(QMessageBox::Icon icon, const QString& text) override {
        if (!messageShot) return;
        QMessageBox box(icon, windowTitle(), text, QMessageBox::Ok, this);
        Save(Over(box), messageShot);
        messageShot = nullptr;
    }
    bool AskDetectAgain(const QString&) override { return false; }
    bool AskDelete(const QString& text) override {
        if (deleteShot) {
            std::unique_ptr<QMessageBox> box = DeleteQuestionBox(text);
            Save(Over(*box), deleteShot);
            deleteShot = nullptr;
        }
        return false;
    }
    platform::SafeRemoveResult SafelyRemove(const std::string&) override { return removal; }
};

// "Copy to the PSP when done" checked, a batch of two in which the second
// file is stopped half-way: the main window with the box, the completion
// window saying what was copied, then the transfer window as a library
// (pictures and titles on both sides, the stopped file and a thumbnail
// without its video marked), the delete question and the safe removal's
// messages.
void ShootLibraryStates(CMainDlg& dialog, const std::string& dir) {
    while (dialog.JobList()->count() > 0) {
        dialog.JobList()->SelectRow(0);
        dialog.onDeleteClicked();
    }
    const struct {
        const char* name;
        const char* title;
        double seconds;
    } sources[] = {{"garden_party.avi", "Garden Party", 4.0}, {"school_play.avi", "School Play, Act One", 90.0}};
    QStringList paths;
    for (const auto& src : sources) {
        mkmedia::MediaRecipe recipe = mkmedia::preset("avi_mpeg4_mp3");
        recipe.duration = src.seconds;
        recipe.title = src.title;
        const std::string path = dir + "/" + src.name;
        if (!mkmedia::make_media(recipe, path).ok) {
            std::fprintf(stderr, "tavelo-screenshots: %s could not be made\n", src.name);
            ++g_failures;
            return;
        }
        paths << QString::fromStdString(path);
    }
    dialog.AddFiles(paths);
    if (!dialog.CopyWhenDoneBox()->isChecked()) dialog.CopyWhenDoneBox()->click();
    dialog.JobList()->SelectRow(0);
    Settle();
    Save(dialog.grab().toImage(), "25-main-window-copy-when-done.png");

    const std::string out = dialog.Settings().strOutputFolder;
    const int first = dialog.Settings().nVideoFileNumber;
    // The PSP of the earlier pictures, plugged in again.
    const platform::DriveEnvironment psp =
        FakePsp(dir, out + OutputVideoName(first - 3), out + OutputThumbName(first - 3));
    dialog.Batch()->driveEnvironment = psp;
    // The second file is stopped once a tenth of it is done.
    auto job = std::make_shared<int>(-1);
    QObject::connect(dialog.Batch(), &CBatchDriver::jobBegins, &dialog, [job](int index, const QString&) { *job = index; });
    auto* poll = new QTimer(&dialog);
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, &dialog, [&dialog, poll, job] {
        CProgressDlg* progress = dialog.Batch()->Progress();
        if (!progress->IsShown() || *job != 1 || progress->BarHundredths() < 1000) return;
        poll->stop();
        dialog.Batch()->StopConvert();
    });
    poll->start();
    dialog.Batch()->showInformation = [&](CInformationDlg& info) {
        info.show();
        Settle();
        Save(Composite(&dialog, &info), "26-completion-copied.png");
        return int(CInformationDlg::kClosed);
    };
    dialog.OnBtnStartconvert();
    poll->stop();
    dialog.SaveJobListNow();
    if (dialog.Batch()->LastCopyLines().isEmpty() ||
        !dialog.Batch()->LastCopyLines().front().startsWith(QStringLiteral("Copied to the PSP"))) {
        std::fprintf(stderr, "tavelo-screenshots: the batch's video was not copied to the PSP: %s\n",
                     dialog.Batch()->LastCopyLines().join(' ').toUtf8().constData());
        ++g_failures;
    }
    // A thumbnail whose video was deleted by hand.
    std::error_code ec;
    std::filesystem::copy_file(out + OutputThumbName(first), out + OutputThumbName(first + 40),
                               std::filesystem::copy_options::overwrite_existing, ec);

    LibraryTransferDlg transfer(out, &dialog, psp);
    transfer.show();
    SettleTransfer();
    Save(transfer.grab().toImage(), "22-transfer-library.png");

    CLibraryView* list = transfer.PspList();
    list->clearSelection();
    list->SelectNames({"M4V10002.MP4", "MAQ10003.MP4"});
    list->setFocus();
    Settle();
    transfer.deleteShot = "23-delete-question.png";
    transfer.DeleteButton()->click();

    platform::SafeRemoveResult busy;
    busy.strBusyProgram = "vlc";
    busy.strMessage = std::string("The PSP's drive could not be unmounted: vlc (process 4242) is still using it. "
                                  "Close it and try again.");
    transfer.removal = busy;
    transfer.messageShot = "24b-safe-remove-busy.png";
    transfer.SafeRemoveButton()->click();
    platform::SafeRemoveResult done;
    done.bOk = done.bPoweredOff = true;
    done.strMessage = platform::kSafeRemoveDone;
    transfer.removal = done;
    transfer.messageShot = "24-safe-remove.png";
    transfer.SafeRemoveButton()->click();
}

// The main window as it first opens, on the whole screen with the window
// manager's frame: the picture NAME.png, and a failure when any of the
// frame is off the screen's free area.
int ShootPlacement(const char* name) {
    mkmedia::TempDir work("screens-place");
    SetSettingsFilePath(work.path() + "/Settings.ini");
    CMainDlg dialog;
    dialog.show();
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 1500) QApplication::processEvents(QEventLoop::AllEvents, 20);
    QScreen* screen = dialog.screen();
    const QRect free = screen->availableGeometry();
    const QRect frame = dialog.frameGeometry();
    std::printf("%s: screen %dx%d at scale %g, free %d,%d %dx%d, frame %d,%d %dx%d\n", name,
                screen->geometry().width(), screen->geometry().height(), screen->devicePixelRatio(), free.x(),
                free.y(), free.width(), free.height(), frame.x(), frame.y(), frame.width(), frame.height());
    Save(screen->grabWindow(0).toImage(), (std::string(name) + ".png").c_str());
    if (!free.contains(frame)) {
        std::fprintf(stderr, "tavelo-screenshots: %s: the window's frame is not wholly on the screen\n", name);
        ++g_failures;
    }
    dialog.done(0);
    return g_failures ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    const bool placement = argc == 4 && std::string(argv[2]) == "--placement";
    if (argc != 2 && !placement) {
        std::fprintf(stderr, "usage: tavelo-screenshots OUTDIR [--placement NAME]\n");
        return 2;
    }
    QApplication app(argc, argv);
    LoadSkin(app);
    g_outDir = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    QDir().mkpath(g_outDir);
    if (placement) return ShootPlacement(argv[3]);

    mkmedia::TempDir work("screens");
    const std::string dir = work.path();
    SetSettingsFilePath(dir + "/Settings.ini");
    struct Source {
        const char* name;
        const char* preset;
        double seconds;
    };
    const Source sources[] = {
        {"holiday_beach.avi", "avi_mpeg4_mp3", 40.0},  // long enough for the progress window to be caught
        {"birthday_party.mp4", "mp4_mpeg4_aac", 8.0},
        {"concert_clip.mpg", "mpeg_ps_mpeg2_mp2", 6.0},
    };
    QStringList paths;
    for (const Source& s : sources) {
        mkmedia::MediaRecipe recipe = mkmedia::preset(s.preset);
        recipe.duration = s.seconds;
        recipe.title.clear();  // the rows' titles come from the file names, as for most home videos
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
    SaveLargerMainWindow(dialog);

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

    // H.264 at the PSP's own screen size; then back for the batch below.
    QComboBox* format = dialog.Panel()->FormatBox();
    format->setCurrentIndex(1);
    emit format->activated(1);
    dialog.Panel()->ResolutionBox()->setCurrentIndex(3);
    emit dialog.Panel()->ResolutionBox()->activated(3);
    Settle();
    Save(dialog.grab().toImage(), "2b-settings-panel-h264.png");
    format->setCurrentIndex(0);
    emit format->activated(0);
    dialog.Panel()->ResolutionBox()->setCurrentIndex(0);
    emit dialog.Panel()->ResolutionBox()->activated(0);

    {
        // Japanese sound with English subtitles: the preferred languages filled in.
        CAdvancedSettingsDlg adv(&dialog, true, dialog.Settings().nVideoFileNumber, false, QStringLiteral("jpn"),
                                 QStringLiteral("eng"));
        adv.show();
        Settle();
        Save(Composite(&dialog, &adv), "5-advanced-settings.png");
    }

    {
        // The movie editor on the first source, trimmed to 4 .. 15 s: the
        // pictures at both times, once they are decoded.
        VideoItemData* job = dialog.Items()[0].get();
        const VideoItemData saved = *job;
        job->dStartTime = 4.0;
        job->dEndTime = 15.0;
        CMovieEditorDlg editor(job, &dialog, [](QWidget*, const QString&) {});
        editor.show();
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 10000 && (editor.ScreenAt(0)->Picture().isNull() || editor.ScreenAt(1)->Picture().isNull()))
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        Settle();
        Save(Composite(&dialog, &editor), "9-movie-editor.png");
        // Reached by the keyboard: Tab to the slider and on to its end
        // thumb, which is framed as focused.
        if (auto* range = editor.findChild<CRangeSlider*>(QStringLiteral("1074"))) {
            editor.activateWindow();
            range->setFocus(Qt::TabFocusReason);
            range->SetFocusedThumb(kRangeRightChanged);
            Settle();
            Save(Composite(&dialog, &editor), "9-movie-editor-thumb-focused.png");
        }
        editor.reject();
        *job = saved;
    }

    {
        // The movie editor on a film letterboxed into a 4:3 frame: the bars
        // found are shaded and the picture they leave is framed.
        const std::string film = dir + "/letterboxed_film.mpg";
        mkmedia::MediaRecipe recipe = mkmedia::preset("letterbox_4x3");
        recipe.black_until = 0.0;
        if (mkmedia::make_media(recipe, film).ok) {
            VideoItemData job;
            job.filepath = film;
            job.dSourceLength = recipe.duration;
            job.dStartTime = 1.0;
            job.dEndTime = recipe.duration;
            job.nWidth = recipe.width;
            job.nHeight = recipe.height;
            CMovieEditorDlg editor(&job, &dialog, [](QWidget*, const QString&) {});
            editor.show();
            QElapsedTimer waited;
            waited.start();
            while (waited.elapsed() < 10000 && (editor.ScreenAt(0)->Picture().isNull() ||
                                                editor.ScreenAt(1)->Picture().isNull() || !editor.FoundBars()))
                QApplication::processEvents(QEventLoop::AllEvents, 20);
            Settle();
            Save(Composite(&dialog, &editor), "9b-movie-editor-crop.png");
            editor.reject();
        }
    }

    // The batch: the second file goes missing after it was added, so the
    // completion dialog has one failure to name.
    std::remove(paths[1].toUtf8().constData());
    bool progressShot = false;
    dialog.Batch()->showInformation = [&](CInformationDlg& info) {
        info.show();
        Settle();
        Save(Composite(&dialog, &info), "4-completion.png");
        return int(CInformationDlg::kClosed);
    };
    ArmProgressShots(dialog, &progressShot);
    dialog.OnBtnStartconvert();
    SaveRowOutcomes(dialog);
    if (!progressShot) {
        std::fprintf(stderr, "tavelo-screenshots: the progress window was not caught\n");
        ++g_failures;
    }

    ShootTransferWindows(&dialog, dir, dir + "/out/", dialog.Settings().nVideoFileNumber - 3);
    ShootPortraitPictures(dir);

    {
        CAboutDlg about(&dialog);
        about.show();
        Settle();
        Save(Composite(&dialog, &about), "6-about.png");
    }

    {
        // A film with English and Japanese audio and English subtitles: the
        // track choice, its row text, and the preview showing the subtitles.
        mkmedia::MediaRecipe film = mkmedia::preset("avi_mpeg4_mp3");
        film.container = "matroska";
        film.duration = 6.0;
        film.title = "Foreign Film";  // its own title tag, shown as the row's title
        film.audio_language = "eng";
        film.extra_audio = {{880.0, "jpn", true}};
        mkmedia::SubtitleTrackRecipe subs;
        subs.language = "eng";
        mkmedia::SubtitleCue cue;
        cue.start = 0.0;
        cue.end = 6.0;
        cue.text = "Where are you going?";
        subs.cues = {cue};
        film.subtitles = {subs};
        const std::string path = dir + "/foreign_film.mkv";
        if (mkmedia::Result r = mkmedia::make_media(film, path); !r.ok) {
            std::fprintf(stderr, "tavelo-screenshots: %s\n", r.error.c_str());
            ++g_failures;
        } else {
            dialog.Settings().strSubtitleLanguage = "en";
            dialog.AddFiles({QString::fromStdString(path)});
            const int row = static_cast<int>(dialog.Items().size()) - 1;
            dialog.JobList()->SelectRow(row);
            Settle();
            VideoItemData& job = *dialog.Items()[static_cast<size_t>(row)];
            CTracksDlg tracks(&dialog, media::ProbeTracks(path), job.tracks);
            tracks.show();
            Settle();
            Save(Composite(&dialog, &tracks), "13-tracks.png");
            tracks.reject();

            CPreviewPane* pane = dialog.Preview();
            pane->PlayButton()->click();
            CPreviewController* ctrl = pane->Controller();
            RunUntil([&] { return ctrl->Player().FramesRendered() > 15; }, 5000);
            pane->PlayButton()->click();
            Settle();
            Save(dialog.grab().toImage(), "14-preview-subtitles.png");
            pane->StopButton()->click();
        }
    }
    {
        // One Add with an empty and a damaged file: the one window naming both.
        const std::string empty = dir + "/unfinished_download.avi";
        std::ofstream(empty).close();
        const std::string cut = dir + "/cut_short.mp4";
        mkmedia::make_media(mkmedia::preset("mp4_h264_aac"), cut);
        mkmedia::truncate_file(cut, 0.05);
        dialog.Prompts().notOpened = [&](QWidget*, const QList<NotOpenedFile>& files) {
            NoDecoderDialog window(&dialog, files);
            window.show();
            Settle();
            Save(Composite(&dialog, &window), "15-could-not-open.png");
        };
        dialog.AddFiles({QString::fromStdString(empty), QString::fromStdString(cut)});
    }

    {
        // A batch in which nothing converted.
        std::vector<BatchJobResult> results(2);
        results[0].outcome = BatchJobResult::Outcome::Failed;
        results[0].strSource = dir + "/holiday_beach.avi";
        results[0].strError = "the output folder's disk is full";
        results[1].outcome = BatchJobResult::Outcome::Failed;
        results[1].strSource = dir + "/concert_clip.mpg";
        results[1].strError = "the file was deleted after it was added";
        CInformationDlg info(&dialog, QString::fromStdString(dir + "/out/"), results);
        info.show();
        Settle();
        Save(Composite(&dialog, &info), "16-summary-nothing-converted.png");
    }

    {
        // No PSP plugged in: the message says how to connect one.
        std::ofstream(dir + "/no-drives-mountinfo").close();
        platform::DriveEnvironment none;
        none.strMountTable = dir + "/no-drives-mountinfo";
        none.strSysfsRoot = dir;
        none.strLabelFolder = dir;
        NoPspTransferDlg transfer(dir + "/out/", &dialog, none);
        transfer.show();
        SettleTransfer();
        if (!transfer.shot) {
            std::fprintf(stderr, "tavelo-screenshots: the no-PSP message was not shown\n");
            ++g_failures;
        }
    }
    {
        // A Japanese film with a Shift-JIS subtitle file of its own name:
        // taken by default, and the Tracks dialog names the encoding found.
        mkmedia::MediaRecipe film = mkmedia::preset("avi_mpeg4_mp3");
        film.duration = 4.0;
        film.title = "\u65e5\u672c\u306e\u6620\u753b";  // its own title tag, in Japanese
        const std::string path = dir + "/japanese_film.avi";
        mkmedia::SubtitleCue cue;
        cue.start = 0.0;
        cue.end = 4.0;
        cue.text = "\u65e5\u672c\u8a9e\u306e\u5b57\u5e55\u3067\u3059\u3002\u3053\u3093\u306b\u3061\u306f\u3002";
        mkmedia::Result r = mkmedia::make_media(film, path);
        if (r.ok) r = mkmedia::write_subtitle_file(dir + "/japanese_film.srt", "srt", {cue}, "SHIFT_JIS");
        if (!r.ok) {
            std::fprintf(stderr, "tavelo-screenshots: %s\n", r.error.c_str());
            ++g_failures;
        } else {
            dialog.AddFiles({QString::fromStdString(path)});
            const int row = static_cast<int>(dialog.Items().size()) - 1;
            dialog.JobList()->SelectRow(row);
            Settle();
            VideoItemData& job = *dialog.Items()[static_cast<size_t>(row)];
            CTracksDlg tracks(&dialog, media::ProbeTracks(path), job.tracks);
            tracks.show();
            Settle();
            Save(Composite(&dialog, &tracks), "20-tracks-encoding.png");
            tracks.reject();
        }
    }
    {
        // A release name gets a tidied title; the first row's title is being
        // edited in place (F2).
        mkmedia::MediaRecipe film = mkmedia::preset("avi_mpeg4_mp3");
        film.duration = 4.0;
        film.title.clear();  // no title tag: the name is tidied
        const std::string path = dir + "/the.matrix.1999.1080p.BluRay.x264-GROUP.avi";
        mkmedia::Result r = mkmedia::make_media(film, path);
        if (!r.ok) {
            std::fprintf(stderr, "tavelo-screenshots: %s\n", r.error.c_str());
            ++g_failures;
        } else {
            dialog.AddFiles({QString::fromStdString(path)});
            const int row = static_cast<int>(dialog.Items().size()) - 1;
            dialog.activateWindow();
            dialog.JobList()->setFocus();
            dialog.JobList()->scrollToItem(dialog.JobList()->item(row));
            Settle();
            if (!dialog.JobList()->EditRowTitle(row)) {
                std::fprintf(stderr, "tavelo-screenshots: the row title could not be edited\n");
                ++g_failures;
            }
            Settle();
            if (auto* field = dialog.JobList()->findChild<QLineEdit*>("RowTitleEdit")) {
                field->setText(QStringLiteral("The Matrix"));
                field->setCursorPosition(int(field->text().size()));
            }
            Settle();
            Save(dialog.grab().toImage(), "21-row-title-editing.png");
        }
    }
    ShootLibraryStates(dialog, dir);
    dialog.done(0);
    return g_failures ? 1 : 0;
}
