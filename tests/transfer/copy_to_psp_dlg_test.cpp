// The transfer window over fake drives: start-up, Detect, hot-plug, the
// video libraries, browse, "Transfer Selected Files", deleting from the PSP
// and safe removal.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

#include <QComboBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QThread>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include "app/job_list_file.h"
#include "app/settings.h"
#include "fake_drives.h"
#include "psp_files.h"
#include "platform/free_space.h"
#include "platform/safe_remove_fake.h"
#include "transfer/psp_copier.h"
#include "qt_app.h"
#include "transfer/capacity_chart.h"
#include "transfer/copy_progress_dlg.h"
#include "transfer/copy_to_psp_dlg.h"
#include "transfer/library_view.h"
#include "transfer/psp_detect.h"
#include "ui/dialog_units.h"

namespace {

// Records what the window would tell the user.
class TestDlg : public CCopyToPspDlg {
  public:
    using CCopyToPspDlg::CCopyToPspDlg;
    std::vector<std::pair<QMessageBox::Icon, QString>> messages;
    int beeps = 0;
    int detectAgain = 0;
    std::function<void()> onNoPsp;  // runs while the no-PSP message is up
    QString folderToChoose;
    std::optional<uint64_t> available;  // nothing: the real answer
    QStringList deleteQuestions;
    bool answerDelete = true;

  protected:
    void ShowMessage(QMessageBox::Icon icon, const QString& text) override { messages.emplace_back(icon, text); }
    // The no-PSP message, answered with Detect Again while detectAgain > 0.
    bool AskDetectAgain(const QString& text) override {
        messages.emplace_back(QMessageBox::Information, text);
        if (onNoPsp) onNoPsp();
        return detectAgain > 0 && detectAgain-- > 0;
    }
    void Beep() override { ++beeps; }
    QString ChooseFolder() override { return folderToChoose; }
    bool AskDelete(const QString& text) override {
        deleteQuestions << text;
        return answerDelete;
    }
    std::optional<uint64_t> AvailableSpace(const std::string& folder) override {
        return available ? available : CCopyToPspDlg::AvailableSpace(folder);
    }

  public:
    std::optional<uint64_t> RealAvailableSpace(const std::string& folder) {
        return CCopyToPspDlg::AvailableSpace(folder);
    }
};

// Waits until the list shows that many videos.
int ShownRows(CLibraryView* view, int expected) {
    for (int i = 0; i < 300 && view->topLevelItemCount() != expected; ++i) QTest::qWait(10);
    return view->topLevelItemCount();
}

// The file names the rows show (each video's MP4, a lone THM's own).
QStringList ShownNames(CLibraryView* view) {
    QStringList names;
    for (int r = 0; r < view->topLevelItemCount(); ++r) names << view->topLevelItem(r)->text(CLibraryView::kFile);
    names.sort(Qt::CaseInsensitive);
    return names;
}

class CopyDlgTest : public ::testing::Test {
  protected:
    void SetUp() override {
        EnsureApp();
        out_ = drives_.Base() / "out";
        fs::create_directories(out_);
        drives_.AddBlockDevice("sdx", FakeDrives::Kind::Removable);
        drives_.AddBlockDevice("sdy", FakeDrives::Kind::UsbFixed);
    }
    // Selects exactly the videos of these names on the left.
    void SelectRows(TestDlg& dlg, const QStringList& names) {
        dlg.VideoList()->clearSelection();
        std::vector<std::string> wanted;
        for (const QString& n : names) wanted.push_back(n.toStdString());
        dlg.VideoList()->SelectNames(wanted);
    }

    FakeDrives drives_;
    fs::path out_;
};

TEST_F(CopyDlgTest, StartUpSelectsTheDriveWithTheFolderAndListsFilteredFiles) {
    const std::string e = drives_.Mount("sdx", "e");
    const std::string f = drives_.MountPsp("sdy", "f");
    WriteFile(fs::path(f) / "MP_ROOT/100MNV01/M4V00001.MP4", 10);
    for (const char* n : {"M4V20005.MP4", "m4v20005.thm", "clip.Mp4", "notes.txt", "movie.avi"}) WriteFile(out_ / n, 10);
    fs::create_directories(out_ / "sub.mp4");

    TestDlg dlg(out_.string() + "/", nullptr, drives_.Env());
    dlg.InitDialog();
    EXPECT_EQ(dlg.windowTitle(), "Copy Video Files into PSP");
    EXPECT_TRUE(dlg.messages.empty());
    ASSERT_EQ(dlg.DriveList()->count(), 2);
    EXPECT_EQ(dlg.DriveList()->currentIndex(), 1);
    EXPECT_EQ(dlg.PspFolder(), f + "/MP_ROOT/100MNV01");
    EXPECT_EQ(dlg.DriveList()->itemText(0).toStdString(), e + " \u2014 not a PSP");
    EXPECT_FALSE(fs::exists(fs::path(e) / "MP_ROOT")) << "a stick that is no PSP is not written to";
    EXPECT_EQ(dlg.DetectResult()->text(), "PSP found");
    EXPECT_FALSE(dlg.VideoFolderField()->isEnabled());
    EXPECT_EQ(dlg.VideoFolderText().toStdString(), out_.string() + "/");
    EXPECT_EQ(dlg.VideoFolderField()->toolTip().toStdString(), out_.string() + "/");
    EXPECT_EQ(dlg.Chart()->Path(), dlg.PspFolder());

    // Only the PSP's names are listed, each MP4 with its THM in one row.
    EXPECT_EQ(ShownRows(dlg.VideoList(), 1), 1);
    EXPECT_EQ(ShownNames(dlg.VideoList()), (QStringList{"M4V20005.MP4"}));
    EXPECT_EQ(ShownRows(dlg.PspList(), 1), 1);
    QStringList headers;
    for (int c = 0; c < CLibraryView::kColumnCount; ++c) headers << dlg.VideoList()->headerItem()->text(c);
    EXPECT_EQ(headers.join('|'), "Title|Length|Size|Format|Marks|File");

    // The list follows its folder by itself.
    WriteFile(fs::path(dlg.PspFolder()) / "M4V00002.THM", 10);
    EXPECT_EQ(ShownRows(dlg.PspList(), 2), 2);
}

TEST_F(CopyDlgTest, NoDriveMessagesDependOnTheVideoFolder) {
    struct Case {
        bool videoFolderExists;
        QString message;
    };
    const std::string missing = (drives_.Base() / "nowhere").string();
    const Case cases[] = {
        {true, QString::fromUtf8(kNoPspMessage)},
        {false, QString::fromUtf8(kNoPspMessage) + QString(" \nAnd Video Folder %1 is not invalid.\n"
                                                           "Please select a valid source folder.")
                                                       .arg(QString::fromStdString(missing))},
    };
    for (const Case& c : cases) {
        TestDlg dlg(c.videoFolderExists ? out_.string() : missing, nullptr, drives_.Env());
        dlg.InitDialog();
        ASSERT_EQ(dlg.messages.size(), 1u);
        EXPECT_EQ(dlg.messages[0].first, QMessageBox::Information);
        EXPECT_EQ(dlg.messages[0].second, c.message);
        EXPECT_TRUE(dlg.PspFolder().empty());
        EXPECT_EQ(dlg.DriveList()->count(), 0);
        EXPECT_EQ(dlg.DetectResult()->text(), "No drive found");
        EXPECT_FALSE(dlg.TransferButton()->isEnabled());
        // With no PSP the transfer only beeps.
        dlg.onTransferClicked();
        EXPECT_EQ(dlg.beeps, 1);
    }
}

TEST_F(CopyDlgTest, NoPspMessageSaysHowToConnectAndOffersDetectAgain) {
    TestDlg dlg(out_.string(), nullptr, drives_.Env());
    // Detect Again while nothing is plugged in asks once more; the second
    // time the PSP is plugged in while the message is up, and is found.
    dlg.detectAgain = 2;
    int shown = 0;
    dlg.onNoPsp = [&] {
        if (++shown == 2) drives_.MountPsp("sdy", "f");
    };
    dlg.InitDialog();
    ASSERT_EQ(dlg.messages.size(), 2u);
    for (const auto& m : dlg.messages) {
        EXPECT_EQ(m.first, QMessageBox::Information);
        for (const char* says : {"USB cable", "USB Connection", "USB Mode", "Detect Again"})
            EXPECT_TRUE(m.second.contains(says)) << says;
    }
    EXPECT_FALSE(dlg.PspFolder().empty());
    EXPECT_EQ(dlg.DetectResult()->text(), "PSP found");
}

TEST_F(CopyDlgTest, StickWithoutPspFolderIsListedButNeverWritten) {
    const std::string e = drives_.Mount("sdx", "e");
    WriteFile(out_ / "M4V00001.MP4", 10);
    TestDlg dlg(out_.string(), nullptr, drives_.Env());
    dlg.InitDialog();
    ASSERT_EQ(dlg.DriveList()->count(), 1);
    EXPECT_EQ(dlg.DriveList()->itemText(0).toStdString(), e + " \u2014 not a PSP");
    EXPECT_EQ(dlg.DriveList()->currentIndex(), -1);
    EXPECT_TRUE(dlg.PspFolder().empty());
    EXPECT_TRUE(fs::is_empty(e)) << "nothing is created on a stick that is no PSP";
    ASSERT_EQ(dlg.messages.size(), 1u);
    EXPECT_EQ(dlg.messages[0].second, QString::fromUtf8(kNoPspMessage));
    EXPECT_EQ(dlg.DetectResult()->text(), "No PSP found");
    EXPECT_TRUE(dlg.DetectResult()->toolTip().contains("1 removable drive(s) found, none of them a PSP"));
    EXPECT_TRUE(dlg.Chart()->Path().empty());

    // Even with a file chosen there is nowhere to copy to: the button says so.
    ASSERT_EQ(ShownRows(dlg.VideoList(), 1), 1);
    SelectRows(dlg, {"M4V00001.MP4"});
    EXPECT_FALSE(dlg.TransferButton()->isEnabled());
    EXPECT_TRUE(dlg.TransferButton()->toolTip().startsWith("No PSP found")) << dlg.TransferButton()->toolTip().toStdString();
    dlg.onDetectClicked();
    EXPECT_TRUE(fs::is_empty(e));
    EXPECT_EQ(dlg.messages.size(), 2u);

    // The same stick once the PSP has formatted it: its video folder is made.
    fs::create_directories(fs::path(e) / "PSP");
    dlg.onDetectClicked();
    EXPECT_EQ(dlg.messages.size(), 2u);
    EXPECT_EQ(dlg.PspFolder(), e + "/MP_ROOT/100MNV01");
    EXPECT_TRUE(fs::is_directory(dlg.PspFolder()));
    EXPECT_EQ(dlg.DriveList()->currentIndex(), 0);
    EXPECT_EQ(dlg.DetectResult()->text(), "PSP found");
    EXPECT_EQ(dlg.Chart()->Path(), dlg.PspFolder());
    ASSERT_EQ(ShownRows(dlg.VideoList(), 1), 1);
    EXPECT_TRUE(dlg.TransferButton()->isEnabled()) << dlg.TransferButton()->toolTip().toStdString();
    dlg.VideoList()->clearSelection();
    EXPECT_FALSE(dlg.TransferButton()->isEnabled());
    EXPECT_EQ(dlg.TransferButton()->toolTip(), "Select the files to copy in the list on the left");
}

TEST_F(CopyDlgTest, ListsShowTheSizesOfNowAfterARead) {
    const std::string f = drives_.MountPsp("sdy", "f");
    const fs::path psp = fs::path(f) / "MP_ROOT/100MNV01";
    WriteFile(psp / "M4V00001.MP4", 10);
    TestDlg dlg(out_.string(), nullptr, drives_.Env());
    dlg.InitDialog();
    ASSERT_EQ(ShownRows(dlg.PspList(), 1), 1);
    auto shownSize = [&]() -> uint64_t {
        const std::vector<LibraryRow>& rows = dlg.PspList()->Rows();
        return rows.empty() ? 0 : rows[0].TotalSize();
    };
    EXPECT_EQ(shownSize(), 10u);
    // The file grows in place (a copy by another program, say); Detect reads
    // the folder again.
    WriteFile(psp / "M4V00001.MP4", 5000);
    dlg.onDetectClicked();
    ASSERT_EQ(ShownRows(dlg.PspList(), 1), 1);
    for (int i = 0; i < 300 && shownSize() != 5000; ++i) QTest::qWait(10);
    EXPECT_EQ(shownSize(), 5000u);
}

TEST_F(CopyDlgTest, FreeSpaceCheckUsesTheChartsFigure) {
    drives_.MountPsp("sdy", "f");
    TestDlg dlg(out_.string(), nullptr, drives_.Env());
    dlg.InitDialog();
    dlg.Chart()->SetSpaceQuery([](const std::string&) {
        platform::VolumeSpace v;
        v.ullTotal = 1 << 30;
        v.ullFree = 300 << 20;
        v.ullAvailable = 200 << 20;
        return v;
    });
    const std::optional<uint64_t> checked = dlg.RealAvailableSpace(dlg.PspFolder());
    EXPECT_EQ(checked, dlg.Chart()->Free());
    EXPECT_EQ(dlg.Chart()->Free(), 300u << 20);
}

TEST_F(CopyDlgTest, PspPluggedInWhileOpenIsFound) {
    TestDlg dlg(out_.string(), nullptr, drives_.Env());
    dlg.InitDialog();
    ASSERT_TRUE(dlg.PspFolder().empty());
    dlg.messages.clear();

    dlg.PollDrives();  // nothing changed: nothing happens
    EXPECT_TRUE(dlg.messages.empty());

    const std::string f = drives_.MountPsp("sdy", "f");
    dlg.PollDrives();
    EXPECT_EQ(dlg.PspFolder(), f + "/MP_ROOT/100MNV01");
    EXPECT_EQ(dlg.DriveList()->currentIndex(), 0);
    EXPECT_TRUE(dlg.messages.empty());
    EXPECT_EQ(dlg.Chart()->Path(), dlg.PspFolder());

    // Picking another entry by hand does not move the transfer's target.
    dlg.DriveList()->addItem("other");
    dlg.DriveList()->setCurrentIndex(1);
    EXPECT_EQ(dlg.PspFolder(), f + "/MP_ROOT/100MNV01");
}

TEST_F(CopyDlgTest, BrowseAddsOneSeparator) {
    fs::create_directories(drives_.Base() / "picked");
    WriteFile(drives_.Base() / "picked/M4V00009.MP4", 1);
    const struct {
        std::string chosen, field;
    } cases[] = {
        {(drives_.Base() / "picked").string(), (drives_.Base() / "picked").string() + "/"},
        {(drives_.Base() / "picked").string() + "/", (drives_.Base() / "picked").string() + "/"},
        {"", (drives_.Base() / "picked").string() + "/"},  // cancelled: the field keeps its text
    };
    TestDlg dlg(out_.string(), nullptr, drives_.Env());
    dlg.InitDialog();
    for (const auto& c : cases) {
        dlg.folderToChoose = QString::fromStdString(c.chosen);
        dlg.onBrowseClicked();
        EXPECT_EQ(dlg.VideoFolderText().toStdString(), c.field);
        EXPECT_EQ(ShownRows(dlg.VideoList(), 1), 1);
    }
}

TEST_F(CopyDlgTest, TransferCopiesTheSelectionAndRenumbersACollision) {
    const std::string f = drives_.MountPsp("sdy", "f");
    const fs::path psp = fs::path(f) / "MP_ROOT/100MNV01";
    WriteFile(psp / "M4V20005.MP4", 3, 'o');
    WritePspVideo(out_ / "M4V20005.MP4");
    WriteThumbnail(out_ / "M4V20005.THM");
    WritePspVideo(out_ / "M4V20006.MP4");
    TestDlg dlg(out_.string(), nullptr, drives_.Env());
    dlg.InitDialog();
    ASSERT_EQ(ShownRows(dlg.VideoList(), 2), 2);

    dlg.VideoList()->clearSelection();
    dlg.onTransferClicked();  // nothing selected: refused without a sign
    EXPECT_EQ(dlg.beeps, 0);
    EXPECT_TRUE(dlg.messages.empty());

    SelectRows(dlg, {"M4V20005.MP4", "M4V20006.MP4"});
    EXPECT_EQ(dlg.SelectedVideoFiles(),
              (std::vector<std::string>{(out_ / "M4V20005.MP4").string(), (out_ / "M4V20005.THM").string(),
                                        (out_ / "M4V20006.MP4").string()}));
    dlg.onTransferClicked();
    // M4V20005 is taken, so it and its thumbnail go to the next free number
    // (20006 is taken by the chosen file that keeps its name: 20007).
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(psp)) names.insert(e.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"M4V20005.MP4", "M4V20006.MP4", "M4V20007.MP4", "M4V20007.THM"}));
    EXPECT_EQ(fs::file_size(psp / "M4V20005.MP4"), 3u);
    ASSERT_EQ(dlg.messages.size(), 1u);
    EXPECT_EQ(dlg.messages[0].first, QMessageBox::Information);
    EXPECT_TRUE(dlg.messages[0].second.contains("M4V20005.MP4  ->  M4V20007.MP4")) << dlg.messages[0].second.toStdString();
    EXPECT_TRUE(dlg.messages[0].second.contains("M4V20005.THM  ->  M4V20007.THM"));
    EXPECT_EQ(ShownRows(dlg.PspList(), 3), 3);
}

// MPEG-4 and H.264 files chosen together: each goes to its own folder on
// the PSP (the H.264 one made on the way), both folders are listed in the one
// PSP list, a video already on the PSP is not sent again, and a name taken
// in either folder moves only that folder's pair.
TEST_F(CopyDlgTest, BothKindsGoToTheirFoldersAndBothAreListed) {
    const std::string f = drives_.MountPsp("sdy", "f");
    const fs::path mpeg4 = fs::path(f) / "MP_ROOT/100MNV01";
    const fs::path avc = fs::path(f) / "MP_ROOT/100ANV01";
    WritePspVideo(out_ / "M4V20005.MP4");
    WriteThumbnail(out_ / "M4V20005.THM");
    WritePspVideo(out_ / "MAQ20006.MP4", /*avc=*/true);
    WriteThumbnail(out_ / "MAQ20006.THM");
    TestDlg dlg(out_.string(), nullptr, drives_.Env());
    dlg.InitDialog();
    ASSERT_EQ(ShownRows(dlg.VideoList(), 2), 2);
    EXPECT_EQ(ShownRows(dlg.PspList(), 0), 0);
    EXPECT_FALSE(fs::exists(avc));

    SelectRows(dlg, {"M4V20005.MP4", "MAQ20006.MP4"});
    dlg.onTransferClicked();
    EXPECT_TRUE(dlg.messages.empty());
    EXPECT_EQ(ShownRows(dlg.PspList(), 2), 2);
    EXPECT_EQ(ShownNames(dlg.PspList()), (QStringList{"M4V20005.MP4", "MAQ20006.MP4"}));
    EXPECT_TRUE(fs::exists(mpeg4 / "M4V20005.THM"));
    EXPECT_TRUE(fs::exists(avc / "MAQ20006.THM"));

    // Both are on the PSP now: marked so, and not sent again.
    for (const LibraryRow& row : dlg.VideoList()->Rows()) EXPECT_TRUE(row.bOnPsp) << row.Name();
    SelectRows(dlg, {"M4V20005.MP4", "MAQ20006.MP4"});
    EXPECT_TRUE(dlg.SelectedVideoFiles().empty());
    EXPECT_FALSE(dlg.TransferButton()->isEnabled());

    // Other videos of the same names on the PSP: a collision in each folder.
    WriteFile(mpeg4 / "M4V20005.MP4", 3, 'o');
    WriteFile(avc / "MAQ20006.MP4", 3, 'o');
    dlg.RefreshLists();
    SelectRows(dlg, {"M4V20005.MP4", "MAQ20006.MP4"});
    dlg.onTransferClicked();
    ASSERT_EQ(dlg.messages.size(), 1u);
    EXPECT_TRUE(dlg.messages[0].second.contains("M4V20005.MP4  ->  M4V20006.MP4"));
    EXPECT_TRUE(dlg.messages[0].second.contains("MAQ20006.MP4  ->  MAQ20007.MP4"));
    EXPECT_EQ(ShownRows(dlg.PspList(), 4), 4);
    EXPECT_EQ(ShownNames(dlg.PspList()),
              (QStringList{"M4V20005.MP4", "M4V20006.MP4", "MAQ20006.MP4", "MAQ20007.MP4"}));
    EXPECT_TRUE(fs::exists(avc / "MAQ20007.THM"));
    EXPECT_FALSE(fs::exists(mpeg4 / "MAQ20006.MP4"));
}

// The check counts whole allocation units of the PSP's medium: the file,
// the entry of its name, and the H.264 folder the copy would make.
TEST_F(CopyDlgTest, TransferThatCannotFitSaysHowMuchIsMissing) {
    drives_.MountPsp("sdy", "f");
    WritePspVideo(out_ / "MAQ00001.MP4", /*avc=*/true);
    TestDlg dlg(out_.string(), nullptr, drives_.Env());
    dlg.InitDialog();
    ASSERT_EQ(ShownRows(dlg.VideoList(), 1), 1);
    SelectRows(dlg, {"MAQ00001.MP4"});
    const uint64_t cluster = platform::AllocationUnitBytes(dlg.PspFolder()).value_or(1);
    const uint64_t size = fs::file_size(out_ / "MAQ00001.MP4");
    const uint64_t needed = ((size + cluster - 1) / cluster + 2) * cluster;  // the file, its entries, the folder
    dlg.available = needed - 1;
    dlg.onTransferClicked();
    ASSERT_EQ(dlg.messages.size(), 1u);
    EXPECT_EQ(dlg.messages[0].first, QMessageBox::Warning);
    const std::string text = dlg.messages[0].second.toStdString();
    EXPECT_NE(text.find("they need " + FormatByteSize(needed)), std::string::npos) << text;
    EXPECT_NE(text.find(FormatByteSize(1) + " more space is needed"), std::string::npos) << text;
    EXPECT_FALSE(fs::exists(PspAvcFolderBeside(dlg.PspFolder())));

    dlg.messages.clear();
    dlg.available = needed;
    dlg.onTransferClicked();
    EXPECT_TRUE(dlg.messages.empty());
    EXPECT_TRUE(fs::exists(fs::path(PspAvcFolderBeside(dlg.PspFolder())) / "MAQ00001.MP4"));
}

// Only whole PSP videos and thumbnails are sent: the others are named with
// their reason in one message, the good ones are copied, and what an
// earlier copy left hidden on the PSP is cleared away.
TEST_F(CopyDlgTest, TransferRefusesWhatThePspCannotShow) {
    const std::string f = drives_.MountPsp("sdy", "f");
    const fs::path psp = fs::path(f) / "MP_ROOT/100MNV01";
    WritePspVideo(out_ / "M4V00001.MP4");
    WriteThumbnail(out_ / "M4V00001.THM");
    fs::copy_file(out_ / "M4V00001.MP4", out_ / "M4V00002.MP4");
    fs::resize_file(out_ / "M4V00002.MP4", fs::file_size(out_ / "M4V00002.MP4") / 2);  // cut: no index
    WriteThumbnail(out_ / "M4V00003.THM", 300, 60);
    WriteFile(out_ / "M4V00004.MP4", 4000);  // not a video at all
    WriteFile(psp / ".tavelo-copy-999999999-abcdef", 100);  // a dead copy's left-over
    TestDlg dlg(out_.string(), nullptr, drives_.Env());
    dlg.InitDialog();
    ASSERT_EQ(ShownRows(dlg.VideoList(), 4), 4);
    SelectRows(dlg, {"M4V00001.MP4", "M4V00002.MP4", "M4V00003.THM", "M4V00004.MP4"});
    dlg.onTransferClicked();

    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(psp)) names.insert(e.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"M4V00001.MP4", "M4V00001.THM"}));
    ASSERT_EQ(dlg.messages.size(), 1u);
    EXPECT_EQ(dlg.messages[0].first, QMessageBox::Warning);
    const std::string text = dlg.messages[0].second.toStdString();
    for (const std::string& line : {"\"" + (out_ / "M4V00002.MP4").string() + "\": not playable on a PSP: the index box is missing",
                                   "\"" + (out_ / "M4V00003.THM").string() + "\": the thumbnail is 160 x 60, not 160 x 120",
                                   "\"" + (out_ / "M4V00004.MP4").string() + "\": not a video file"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    EXPECT_EQ(text.find("M4V00001"), std::string::npos) << text;
}

TEST_F(CopyDlgTest, CancelInTheProgressWindowLeavesNoPartialFile) {
    drives_.MountPsp("sdy", "f");
    WritePspVideo(out_ / "M4V00001.MP4");
    TestDlg dlg(out_.string(), nullptr, drives_.Env());
    dlg.InitDialog();
    ASSERT_EQ(ShownRows(dlg.VideoList(), 1), 1);
    SelectRows(dlg, {"M4V00001.MP4"});

    // Slow writes; the user presses Cancel once the window shows progress.
    CopyHooks hooks;
    hooks.nChunkBytes = std::max<size_t>(256, fs::file_size(out_ / "M4V00001.MP4") / 32);
    hooks.write = [](int fd, const void* data, size_t size) -> ssize_t {
        QThread::msleep(20);
        return ::write(fd, data, size);
    };
    dlg.SetCopyHooks(hooks);
    bool cancelled = false;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* progress = qobject_cast<CCopyProgressDlg*>(QApplication::activeModalWidget());
        if (!progress || cancelled) return;
        auto* cancel = progress->findChild<QPushButton*>();
        ASSERT_NE(cancel, nullptr);
        cancel->click();
        cancelled = true;
    });
    poll.start();
    dlg.onTransferClicked();
    poll.stop();
    EXPECT_TRUE(cancelled);
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dlg.PspFolder())) left.push_back(e.path().filename().string());
    EXPECT_TRUE(left.empty()) << left.front();
    EXPECT_TRUE(dlg.messages.empty());
}

TEST_F(CopyDlgTest, CopyErrorIsShownInAMessageBox) {
    drives_.MountPsp("sdy", "f");
    WritePspVideo(out_ / "M4V00001.MP4");
    TestDlg dlg(out_.string(), nullptr, drives_.Env());
    dlg.InitDialog();
    ASSERT_EQ(ShownRows(dlg.VideoList(), 1), 1);
    SelectRows(dlg, {"M4V00001.MP4"});
    CopyHooks hooks;
    hooks.write = [](int, const void*, size_t) -> ssize_t {
        errno = ENOSPC;
        return -1;
    };
    dlg.SetCopyHooks(hooks);
    dlg.onTransferClicked();
    ASSERT_EQ(dlg.messages.size(), 1u);
    EXPECT_EQ(dlg.messages[0].second, "The PSP is full: \"M4V00001.MP4\" could not be copied.");
    EXPECT_TRUE(fs::is_empty(dlg.PspFolder()));
}

TEST_F(CopyDlgTest, ControlsHaveNamesAndTheDialogItsSize) {
    TestDlg dlg(out_.string(), nullptr, drives_.Env());
    EXPECT_EQ(dlg.size(), DialogUnits(dlg.font()).Size(700, 250));
    for (const char* name : {"transferButton", "detectButton", "browseButton", "driveList", "videoList", "pspList",
                             "deleteButton", "safeRemoveButton", "videoFolderEdit", "capacityChart"}) {
        auto* w = dlg.findChild<QWidget*>(name);
        ASSERT_NE(w, nullptr) << name;
        if (!qobject_cast<QPushButton*>(w)) {
            EXPECT_FALSE(w->accessibleName().isEmpty()) << name;
        }
    }
    EXPECT_EQ(dlg.findChild<QWidget*>("browseButton")->toolTip(), "Select video folder");
    EXPECT_EQ(dlg.findChild<QWidget*>("capacityChart")->property("controlId").toInt(), 1058);
}

// Both sides as libraries: one row per video with its title, length, size,
// format and marks; the file names in their column and the tooltips; the
// PSP's two folders in one list; only whole videos not yet on the PSP
// chosen at first.
TEST_F(CopyDlgTest, BothSidesShowVideosWithTheirMarks) {
    const std::string f = drives_.MountPsp("sdy", "f");
    const fs::path psp = fs::path(f) / "MP_ROOT";
    WritePspVideo(out_ / "M4V00001.MP4");            // a whole pair (its picture differs from M4V00003's)
    WriteThumbnail(out_ / "M4V00001.THM", 400);
    WriteThumbnail(out_ / "M4V00002.THM");           // a thumbnail without its video
    WritePspVideo(out_ / "M4V00003.MP4");            // already on the PSP
    WriteThumbnail(out_ / "M4V00003.THM");
    fs::create_directories(psp / "100ANV01");
    fs::copy_file(out_ / "M4V00003.MP4", psp / "100MNV01/M4V00003.MP4");
    fs::copy_file(out_ / "M4V00003.THM", psp / "100MNV01/M4V00003.THM");
    WritePspVideo(psp / "100ANV01/MAQ00004.MP4", /*avc=*/true);  // no THM
    // A video stopped before its end, as the saved job list records it (a
    // second long, so that no other file has its size).
    ASSERT_TRUE(mkmedia::make_media(PspVideoRecipe(false, 1.0), (out_ / "M4V00005.MP4").string()).ok);
    WriteThumbnail(out_ / "M4V00005.THM", 500);
    const std::string settingsBefore = SettingsFilePath();
    SetSettingsFilePath((drives_.Base() / "config/Settings.ini").string());
    fs::create_directories(drives_.Base() / "config");
    SavedJob stopped;
    stopped.strFile = (drives_.Base() / "film.avi").string();
    stopped.outcome = JobOutcome::Stopped;
    stopped.strOutcomeText = "stopped at 00:00:00";
    stopped.strOutputFile = (out_ / "M4V00005.MP4").string();
    ASSERT_TRUE(SaveJobList(JobListFilePath(), {stopped}));
    TestDlg dlg(out_.string(), nullptr, drives_.Env());
    dlg.InitDialog();
    SetSettingsFilePath(settingsBefore);
    CLibraryView* videos = dlg.VideoList();
    ASSERT_EQ(ShownRows(videos, 4), 4);
    EXPECT_EQ(ShownNames(videos), (QStringList{"M4V00001.MP4", "M4V00002.THM", "M4V00003.MP4", "M4V00005.MP4"}));

    struct Expect {
        const char* name;
        const char* format;
        const char* marks;
        bool selected;
    };
    auto check = [](CLibraryView* view, const std::vector<Expect>& expected) {
        ASSERT_EQ(view->topLevelItemCount(), int(expected.size()));
        for (int r = 0; r < view->topLevelItemCount(); ++r) {
            const QTreeWidgetItem* item = view->topLevelItem(r);
            const LibraryRow& row = view->Rows()[size_t(r)];
            const Expect& e = expected[size_t(r)];
            SCOPED_TRACE(e.name);
            EXPECT_EQ(item->text(CLibraryView::kFile).toStdString(), e.name);
            EXPECT_EQ(item->text(CLibraryView::kFormat).toStdString(), e.format);
            EXPECT_EQ(item->text(CLibraryView::kMarks).toStdString(), e.marks);
            EXPECT_EQ(item->text(CLibraryView::kMarks).toStdString(), LibraryMarksText(row));
            EXPECT_EQ(item->isSelected(), e.selected);
            EXPECT_EQ(item->text(CLibraryView::kTitle), CLibraryView::ShownTitle(row));
            EXPECT_EQ(item->text(CLibraryView::kSize).toStdString(), FormatByteSize(row.TotalSize()));
            EXPECT_FALSE(item->icon(CLibraryView::kTitle).isNull());
            EXPECT_TRUE(item->toolTip(CLibraryView::kTitle).contains(QString::fromUtf8(e.name)));
            if (!row.strMp4Name.empty()) {
                EXPECT_EQ(item->text(CLibraryView::kLength).toStdString(), FormatLibraryLength(row.dLength));
            }
        }
    };
    check(videos, {{"M4V00001.MP4", "MPEG-4", "", true},
                   {"M4V00002.THM", "", kMarkNoVideo, false},
                   {"M4V00003.MP4", "MPEG-4", kMarkOnPsp, false},
                   {"M4V00005.MP4", "MPEG-4", "stopped at 00:00:01", false}});
    check(dlg.PspList(), {{"M4V00003.MP4", "MPEG-4", "", false}, {"MAQ00004.MP4", "H.264", kMarkNoThumbnail, false}});
    EXPECT_EQ(dlg.SelectedVideoFiles(),
              (std::vector<std::string>{(out_ / "M4V00001.MP4").string(), (out_ / "M4V00001.THM").string()}));
}

// Deleting from the PSP: the Delete key or the button asks once, naming
// every video; each MP4 goes with its THM and the chart is asked again.
TEST_F(CopyDlgTest, DeleteFromPspAsksOnceAndTakesEachPair) {
    const std::string f = drives_.MountPsp("sdy", "f");
    const fs::path psp = fs::path(f) / "MP_ROOT";
    WritePspVideo(psp / "100MNV01/M4V00001.MP4");
    WriteThumbnail(psp / "100MNV01/M4V00001.THM");
    WritePspVideo(psp / "100MNV01/M4V00002.MP4");
    WriteThumbnail(psp / "100MNV01/M4V00002.THM");
    WritePspVideo(psp / "100ANV01/MAQ00003.MP4", /*avc=*/true);
    WriteThumbnail(psp / "100ANV01/MAQ00003.THM");
    TestDlg dlg(out_.string(), nullptr, drives_.Env());
    dlg.InitDialog();
    int queries = 0;
    dlg.Chart()->SetSpaceQuery([&](const std::string&) {
        platform::VolumeSpace v;
        v.ullTotal = 1 << 30;
        v.ullFree = v.ullAvailable = uint64_t(100 + 10 * queries++) << 20;
        return v;
    });
    CLibraryView* list = dlg.PspList();
    ASSERT_EQ(ShownRows(list, 3), 3);
    EXPECT_FALSE(dlg.DeleteButton()->isEnabled());
    list->SelectNames({"M4V00001.MP4", "MAQ00003.MP4"});
    EXPECT_TRUE(dlg.DeleteButton()->isEnabled());

    // Cancel keeps everything.
    dlg.answerDelete = false;
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Delete);
    ASSERT_EQ(dlg.deleteQuestions.size(), 1);
    for (const LibraryRow& row : list->SelectedRows())
        EXPECT_TRUE(dlg.deleteQuestions[0].contains(CLibraryView::ShownTitle(row))) << dlg.deleteQuestions[0].toStdString();
    EXPECT_TRUE(dlg.deleteQuestions[0].startsWith("Delete these 2 videos from the PSP?"));
    EXPECT_TRUE(fs::exists(psp / "100MNV01/M4V00001.MP4"));

    dlg.answerDelete = true;
    dlg.Chart()->QuerySpace();
    const uint64_t freeBefore = dlg.Chart()->Free();
    dlg.DeleteButton()->click();
    EXPECT_EQ(dlg.deleteQuestions.size(), 2);
    EXPECT_TRUE(dlg.messages.empty());
    for (const char* gone : {"100MNV01/M4V00001.MP4", "100MNV01/M4V00001.THM", "100ANV01/MAQ00003.MP4",
                             "100ANV01/MAQ00003.THM"})
        EXPECT_FALSE(fs::exists(psp / gone)) << gone;
    EXPECT_TRUE(fs::exists(psp / "100MNV01/M4V00002.THM"));
    EXPECT_EQ(ShownNames(list), (QStringList{"M4V00002.MP4"}));
    EXPECT_GT(dlg.Chart()->Free(), freeBefore);
    EXPECT_FALSE(dlg.DeleteButton()->isEnabled());
}

// "Safely remove" asks the disk service (faked here) for the PSP's mount
// point and says what came of it: when the cable can be pulled, or which
// program keeps the drive busy.
TEST_F(CopyDlgTest, SafeRemoveSaysWhenTheCableCanBePulled) {
    const std::string f = drives_.MountPsp("sdy", "f");
    TestDlg dlg(out_.string(), nullptr, drives_.Env());
    dlg.InitDialog();
    ASSERT_TRUE(dlg.SafeRemoveButton()->isEnabled());
    platform::TakeFakeSafeRemoveCalls();

    platform::SafeRemoveResult busy;
    busy.strBusyProgram = "vlc";
    busy.strMessage = "The PSP's drive could not be unmounted: vlc (process 4242) is still using it. Close it and try again.";
    platform::SetFakeSafeRemoveResult(busy);
    dlg.SafeRemoveButton()->click();
    EXPECT_EQ(platform::TakeFakeSafeRemoveCalls(), (std::vector<std::string>{f}));
    ASSERT_EQ(dlg.messages.size(), 1u);
    EXPECT_EQ(dlg.messages[0].first, QMessageBox::Warning);
    EXPECT_TRUE(dlg.messages[0].second.contains("vlc")) << dlg.messages[0].second.toStdString();
    EXPECT_EQ(dlg.PspFolder(), f + "/MP_ROOT/100MNV01");  // still there

    platform::SafeRemoveResult done;
    done.bOk = done.bPoweredOff = true;
    done.strMessage = platform::kSafeRemoveDone;
    platform::SetFakeSafeRemoveResult(done);
    dlg.SafeRemoveButton()->click();
    EXPECT_EQ(platform::TakeFakeSafeRemoveCalls(), (std::vector<std::string>{f}));
    ASSERT_EQ(dlg.messages.size(), 2u);
    EXPECT_EQ(dlg.messages[1].first, QMessageBox::Information);
    EXPECT_EQ(dlg.messages[1].second, QString::fromUtf8(platform::kSafeRemoveDone));
    EXPECT_TRUE(dlg.PspFolder().empty());
    EXPECT_EQ(dlg.PspList()->topLevelItemCount(), 0);
    EXPECT_FALSE(dlg.SafeRemoveButton()->isEnabled());
    EXPECT_FALSE(dlg.TransferButton()->isEnabled());
    platform::SetFakeSafeRemoveResult(done);
}

}  // namespace
