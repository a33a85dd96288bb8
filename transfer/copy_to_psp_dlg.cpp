/*
 * Lists a video folder beside the videos on a PSP and copies, deletes or unmounts on request. A
 * scan of the removable drives sets m_strPspFolder and m_strPspRoot; the chart, the PSP list and
 * the buttons all follow these two. Scans run at first show, on the Detect button, and when a
 * one-second poll sees the drives change, while a folder watcher has the lists read again after
 * file changes. Message boxes run their own event loop in which timers still fire, so m_bBusy
 * holds the poll and the watcher's refresh back until the box or file operation is over.
 */
#include "transfer/copy_to_psp_dlg.h"

#include <QApplication>
#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemWatcher>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardItemModel>
#include <QStandardPaths>
#include <QStyleOptionComboBox>
#include <QStyleOptionFrame>
#include <QStylePainter>
#include <QTimer>
#include <QTreeView>
#include <filesystem>

#include "app/model.h"
#include "ui/artwork.h"
#include "ui/dialog_units.h"
#include "ui/keyboard_access.h"
#include "ui/widgets/image_button.h"
#include "platform/free_space.h"
#include "transfer/capacity_chart.h"
#include "transfer/copy_progress_dlg.h"
#include "transfer/library_view.h"
#include "transfer/psp_detect.h"

namespace {

// A drop-down list whose long entries are shortened in the middle, so the
// end of a path (the PSP's video folder) stays visible; the tooltip holds
// the whole text.
class CElidedComboBox : public QComboBox {
  public:
    using QComboBox::QComboBox;

  protected:
    void paintEvent(QPaintEvent*) override {
        QStylePainter p(this);
        p.setPen(palette().color(QPalette::Text));
        QStyleOptionComboBox opt;
        initStyleOption(&opt);
        p.drawComplexControl(QStyle::CC_ComboBox, opt);
        // With nothing selected the current text is empty, so the placeholder is put into the
        // option by hand, in the placeholder colour. This is how "No PSP" appears in the closed
        // box.
        if (currentIndex() < 0 && !placeholderText().isEmpty()) {
            opt.currentText = placeholderText();
            opt.palette.setBrush(QPalette::ButtonText, opt.palette.placeholderText());
            p.setPen(opt.palette.placeholderText().color());
        }
        const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, this);
        // Only the option's copy of the text is shortened. The item itself keeps the full path, so
        // the current text and the tooltip stay whole.
        opt.currentText = fontMetrics().elidedText(opt.currentText, Qt::ElideMiddle, field.width() - 2);
        p.drawControl(QStyle::CE_ComboBoxLabel, opt);
    }
};

// A read-only field showing a path, shortened in the middle when it is too
// long; the tooltip holds the whole path.
class CPathField : public QLineEdit {
  public:
    using QLineEdit::QLineEdit;
    // The line edit's own text is just the shortened form, so the full path is kept in m_strPath.
    // Code that needs the folder must ask Path(), as VideoFolderText does, and never text().
    void SetPath(const QString& path) {
        m_strPath = path;
        setToolTip(path);
        setAccessibleDescription(path);
        Elide();
    }
    const QString& Path() const { return m_strPath; }

  protected:
    void resizeEvent(QResizeEvent* event) override {
        // A new width needs a new cut, made from the full path and not from the text already
        // shortened; otherwise a field that grows again could not show more.
        QLineEdit::resizeEvent(event);
        Elide();
    }

  private:
    void Elide() {
        QStyleOptionFrame opt;
        initStyleOption(&opt);
        const QRect r = style()->subElementRect(QStyle::SE_LineEditContents, &opt, this);
        const QMargins m = textMargins();
        // The line edit keeps a couple of pixels on each side of its text.
        const int width = r.width() - m.left() - m.right() - 6;
        // The floor of 10 keeps the width positive when the field is narrower than its margins.
        // Setting the cursor to 0 afterwards keeps the start of the path in view.
        setText(fontMetrics().elidedText(m_strPath, Qt::ElideMiddle, std::max(width, 10)));
        setCursorPosition(0);
    }
    QString m_strPath;
};

// The drive root of a PSP video folder ".../MP_ROOT/100MNV01".
std::string RootOfPspFolder(const std::string& folder) {
    // Cuts the video subfolder off the end: "/media/x/MP_ROOT/100MNV01" gives "/media/x". A folder
    // that does not end in it, or that consists of nothing else, gives an empty string, which the
    // dialog treats as having no PSP root.
    const std::string tail = std::string("/") + kPspVideoSubfolder;
    if (folder.size() > tail.size() && folder.compare(folder.size() - tail.size(), tail.size(), tail) == 0)
        return folder.substr(0, folder.size() - tail.size());
    return {};
}

}  // namespace

// Builds the controls and their connections but looks at no drive; that waits for InitDialog at
// the first show. Until then the transfer, delete and remove buttons are off and the drive poll is
// not running.
CCopyToPspDlg::CCopyToPspDlg(const std::string& videoFolder, QWidget* parent, platform::DriveEnvironment env)
    : QDialog(parent), m_env(std::move(env)), m_strVideoFolder(videoFolder) {
    setWindowTitle("Copy Video Files into PSP");
    setFont(DialogFont());
    // The units are taken from the dialog's font, so setFont has to come before this line. Every
    // position and size below is given in these units and scales with that font.
    const DialogUnits du(font());
    auto Dlu = [&du](int x, int y, int w, int h) { return du.Rect(x, y, w, h); };
    setFixedSize(du.Size(kWidthDlu, kHeightDlu));

    auto idOf = [](QWidget* w, int id, const char* name) {
        w->setObjectName(name);
        w->setProperty("controlId", id);
    };
    m_pTransferButton = new QPushButton("Transfer Selected Files", this);
    m_pTransferButton->setGeometry(Dlu(7, 9, 82, 14));
    m_pTransferButton->setEnabled(false);  // until a PSP and a file are chosen
    idOf(m_pTransferButton, 1051, "transferButton");

    m_pDetectButton = new QPushButton("Detect PSP Connection", this);
    m_pDetectButton->setGeometry(Dlu(352, 9, 82, 14));
    idOf(m_pDetectButton, 1054, "detectButton");

    // Says what the last look at the drives found; room for two lines
    // beside the chart.
    m_pDetectResult = new QLabel("Detect Result", this);
    m_pDetectResult->setGeometry(Dlu(438, 9, 130, 24));
    m_pDetectResult->setWordWrap(true);
    m_pDetectResult->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    idOf(m_pDetectResult, 1055, "detectResult");

    m_pChart = new CCapacityChart(this);
    m_pChart->setGeometry(Dlu(577, 7, 116, 41));
    m_pChart->setAccessibleName("Capacity");
    m_pChart->setAccessibleDescription("Used and free space on the PSP's memory card");
    idOf(m_pChart, 1058, "capacityChart");

    // Each folder sits right above its list, the PSP's as wide as its list
    // so that its path can be read.
    auto* videoLabel = new QLabel("Video Folder:", this);
    videoLabel->setGeometry(Dlu(7, 53, 43, 8));
    m_pVideoFolderEdit = new CPathField(this);
    m_pVideoFolderEdit->setGeometry(Dlu(51, 51, 280, 14));
    m_pVideoFolderEdit->setAccessibleName("Video Folder");
    videoLabel->setBuddy(m_pVideoFolderEdit);
    idOf(m_pVideoFolderEdit, 1049, "videoFolderEdit");

    m_pBrowseButton = new CImageButton(this);
    m_pBrowseButton->setGeometry(Dlu(331, 51, 17, 14));
    m_pBrowseButton->SetIconImage(ArtworkIcon(ArtIcon::Folder));
    m_pBrowseButton->SetTipText("Select video folder", true);
    m_pBrowseButton->UseParentBackground();
    idOf(m_pBrowseButton, 1050, "browseButton");

    auto* pspLabel = new QLabel("PSP Video Folder:", this);
    pspLabel->setGeometry(Dlu(352, 53, 57, 8));
    m_pDriveList = new CElidedComboBox(this);
    m_pDriveList->setGeometry(Dlu(409, 51, 284, 14));
    m_pDriveList->setEditable(false);
    m_pDriveList->setPlaceholderText("No PSP");  // shown while no PSP is selected
    m_pDriveList->setAccessibleName("PSP Video Folder");
    pspLabel->setBuddy(m_pDriveList);
    // The entries are long paths: shortened in the middle, in the box and in
    // its list, which stays as wide as the box.
    m_pDriveList->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_pDriveList->view()->setTextElideMode(Qt::ElideMiddle);
    connect(m_pDriveList, &QComboBox::currentTextChanged, m_pDriveList, &QWidget::setToolTip);
    idOf(m_pDriveList, 1056, "driveList");

    m_pVideoList = new CLibraryView(this);
    m_pVideoList->setGeometry(Dlu(7, 69, 341, 174));
    m_pVideoList->setAccessibleName("Video files");
    idOf(m_pVideoList, 1047, "videoList");

    // The PSP side: the MPEG-4 and the H.264 folder in one list.
    m_pPspList = new CLibraryView(this);
    m_pPspList->setGeometry(Dlu(352, 69, 341, 154));
    m_pPspList->setAccessibleName("PSP files");
    idOf(m_pPspList, 1048, "pspList");

    m_pDeleteButton = new QPushButton("Delete from PSP", this);
    m_pDeleteButton->setGeometry(Dlu(352, 229, 82, 14));
    m_pDeleteButton->setEnabled(false);
    m_pDeleteButton->setObjectName("deleteButton");
    m_pRemoveButton = new QPushButton("Safely remove", this);
    m_pRemoveButton->setGeometry(Dlu(611, 229, 82, 14));
    m_pRemoveButton->setEnabled(false);
    m_pRemoveButton->setObjectName("safeRemoveButton");
    m_pRemoveButton->setToolTip("Unmount the PSP's drive and power it off, so that its cable can be pulled");

    SetReadingTabOrder({m_pTransferButton, m_pDetectButton, m_pVideoFolderEdit, m_pBrowseButton, m_pDriveList,
                        m_pVideoList, m_pPspList, m_pDeleteButton, m_pRemoveButton});

    connect(m_pTransferButton, &QPushButton::clicked, this, &CCopyToPspDlg::onTransferClicked);
    connect(m_pDetectButton, &QPushButton::clicked, this, &CCopyToPspDlg::onDetectClicked);
    connect(m_pBrowseButton, &QPushButton::clicked, this, &CCopyToPspDlg::onBrowseClicked);
    connect(m_pDeleteButton, &QPushButton::clicked, this, &CCopyToPspDlg::onDeleteClicked);
    connect(m_pRemoveButton, &QPushButton::clicked, this, &CCopyToPspDlg::onSafeRemoveClicked);
    connect(m_pPspList, &CLibraryView::deleteRequested, this, &CCopyToPspDlg::onDeleteClicked);
    connect(m_pVideoList, &QTreeWidget::itemSelectionChanged, this, &CCopyToPspDlg::UpdateTransferButton);
    connect(m_pPspList, &QTreeWidget::itemSelectionChanged, this, &CCopyToPspDlg::UpdateTransferButton);
    // A change in a shown folder (a file written by another program, a
    // copy's end) reads the lists again, a moment later.
    m_pWatcher = new QFileSystemWatcher(this);
    m_pRefreshTimer = new QTimer(this);
    m_pRefreshTimer->setSingleShot(true);
    m_pRefreshTimer->setInterval(300);
    // Each change starts the single-shot timer afresh, so a burst of writes leads to one refresh,
    // 300 ms after the last of them. Changes at 0, 100 and 200 ms refresh the lists at about 500
    // ms.
    connect(m_pWatcher, &QFileSystemWatcher::directoryChanged, m_pRefreshTimer, qOverload<>(&QTimer::start));
    connect(m_pRefreshTimer, &QTimer::timeout, this, [this] {
        // A refresh that falls due during a copy or an open message is put off by another 300 ms,
        // not dropped, so the lists still catch up afterwards.
        if (m_bBusy) return m_pRefreshTimer->start();
        RefreshLists();
    });
    // Choosing another drive by hand changes nothing: the transfer and the
    // chart follow the last detection.

    m_pDriveTimer = new QTimer(this);
    m_pDriveTimer->setInterval(1000);
    connect(m_pDriveTimer, &QTimer::timeout, this, &CCopyToPspDlg::PollDrives);
    PressFocusedButtonOnEnter(this);
}

CCopyToPspDlg::~CCopyToPspDlg() = default;

void CCopyToPspDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A dialog can be shown more than once; the scan and its possible message belong to the first
    // time alone.
    if (!m_bInitialised) InitDialog();
}

void CCopyToPspDlg::InitDialog() {
    if (m_bInitialised) return;
    // Set before the scan because TellNoPsp may open a box whose event loop delivers further
    // events to this dialog. From here on paintEvent also refreshes the chart.
    m_bInitialised = true;

    const PspScanResult scan = ScanForPsp(PspScanMode::StartUp, m_env);
    FillDriveList(scan);
    ShowDetectResult(scan);
    // The drives present now become the poll's baseline, so that its first tick does not take them
    // for newly connected ones.
    m_lastRoots = CurrentDriveRoots();
    m_pVideoFolderEdit->setEnabled(false);
    m_strPspFolder = scan.strPspFolder;
    m_strPspRoot = RootOfPspFolder(m_strPspFolder);
    // The user may choose to look again here, and that Detect replaces m_strPspFolder and
    // m_strPspRoot. The lines below therefore read the members and not scan, which may be out of
    // date by then.
    if (m_strPspFolder.empty()) TellNoPsp(scan, true);
    m_pChart->SetChartPath(m_strPspFolder);
    static_cast<CPathField*>(m_pVideoFolderEdit)->SetPath(QString::fromStdString(m_strVideoFolder));
    ShowPspFolders();
    ShowVideoFolder(true);
    UpdateTransferButton();
    // Started last, so the poll begins after the start-up scan and its message are done.
    m_pDriveTimer->start();
}

QString CCopyToPspDlg::VideoFolderText() const { return static_cast<CPathField*>(m_pVideoFolderEdit)->Path(); }

void CCopyToPspDlg::TellNoPsp(const PspScanResult& scan, bool startUp) {
    // Keeps PollDrives from starting a second detection, with a second box, underneath the one
    // that is open.
    m_bBusy = true;
    // The longer text, which also names the video folder, appears just at start-up, and then only
    // if no removable drive is listed and the video folder does not exist. In the other cases the
    // plain message is enough.
    const bool again =
        startUp && scan.entries.empty() && GetPathKind(m_strVideoFolder) != 2
            ? AskDetectAgain(QString::asprintf(kNoPspNoVideoFolderFormat, kNoPspMessage, m_strVideoFolder.c_str()))
            : AskDetectAgain(kNoPspMessage);
    m_bBusy = false;
    // Looks again as the Detect button does (and says so again when the
    // PSP is still not there).
    if (again) Detect(true);
}

void CCopyToPspDlg::ShowDetectResult(const PspScanResult& scan) {
    QString text, detail;
    // nFound counts from 1 and 0 means no PSP: a value of 2 picks entries[1]. Without a PSP the
    // text depends on whether other removable drives were seen, as the advice in the tooltip
    // differs.
    if (scan.nFound) {
        const PspDriveEntry& psp = scan.entries[scan.nFound - 1];
        text = "PSP found";
        detail = QString("PSP found at %1.\nVideos are copied to %2.")
                     .arg(QString::fromStdString(psp.strRoot), QString::fromStdString(psp.strFolder));
    } else if (scan.entries.empty()) {
        text = "No drive found";
        detail = "No removable drive is connected.\nConnect the PSP with its USB cable and choose USB Connection "
                 "on the PSP, then press Detect PSP Connection.";
    } else {
        text = "No PSP found";
        detail = QString("%1 removable drive(s) found, none of them a PSP (no PSP or MP_ROOT folder).\n"
                         "Nothing is written to them.")
                     .arg(scan.entries.size());
    }
    m_pDetectResult->setText(text);
    m_pDetectResult->setToolTip(detail);
    m_pDetectResult->setAccessibleDescription(detail);
}

void CCopyToPspDlg::UpdateTransferButton() {
    // The same lower limit of three characters is tested in onTransferClicked; the two have to
    // change together, or the button would be enabled for a click that merely beeps.
    const bool psp = m_strPspFolder.size() >= 3;
    // SelectedVideoFiles leaves out rows that are already on the PSP, so selecting nothing but
    // those keeps the button off.
    const bool files = psp && !SelectedVideoFiles().empty();
    m_pTransferButton->setEnabled(psp && files);
    if (!psp)
        m_pTransferButton->setToolTip("No PSP found: connect the PSP in USB mode and press Detect PSP Connection");
    else if (!files)
        m_pTransferButton->setToolTip("Select the files to copy in the list on the left");
    else
        m_pTransferButton->setToolTip("Copy the selected files into the PSP's video folder");
    const bool chosen = psp && !m_pPspList->SelectedRows().empty();
    m_pDeleteButton->setEnabled(chosen);
    m_pDeleteButton->setToolTip(chosen ? "Delete the selected videos from the PSP, each with its thumbnail"
                                       : "Select the videos to delete in the PSP's list");
    // Unmounting works on the drive's root, so a PSP folder from which RootOfPspFolder could not
    // derive one leaves this button off.
    m_pRemoveButton->setEnabled(psp && !m_strPspRoot.empty());
}

void CCopyToPspDlg::FillDriveList(const PspScanResult& scan) {
    // The entries are added in scan order, so a row here has the same index as in scan.entries and
    // nSelected can be used directly. The folder goes along as item data.
    m_pDriveList->clear();
    for (const PspDriveEntry& e : scan.entries) {
        m_pDriveList->addItem(QString::fromStdString(e.strText), QString::fromStdString(e.strFolder));
        // A medium that is not a PSP's is shown, but cannot be chosen.
        if (!e.bPsp)
            if (auto* model = qobject_cast<QStandardItemModel*>(m_pDriveList->model()))
                if (QStandardItem* item = model->item(m_pDriveList->count() - 1)) item->setEnabled(false);
    }
    // An index of -1 selects nothing, and the box then shows its "No PSP" placeholder.
    m_pDriveList->setCurrentIndex(scan.nSelected);
    m_pDriveList->setToolTip(m_pDriveList->currentText());
    for (int i = 0; i < m_pDriveList->count(); ++i)
        m_pDriveList->setItemData(i, m_pDriveList->itemText(i), Qt::ToolTipRole);
}

void CCopyToPspDlg::ShowVideoFolder(bool firstTime) {
    std::string folder = VideoFolderText().toStdString();
    // Drops the slash that onBrowseClicked appends: "/home/me/Videos/" becomes "/home/me/Videos".
    // The length test keeps the root folder "/" from turning into an empty path.
    if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    if (folder.empty() || GetPathKind(folder) != 2) {
        // A folder that is not there lists nothing.
        m_pVideoList->Clear();
        // The shownFolder property records what the list really holds, which can differ from the
        // path in the field. WatchFolders, SelectedVideoFiles and onTransferClicked rely on it,
        // and empty means that nothing is listed.
        m_pVideoList->setProperty("shownFolder", QString());
    } else {
        LibraryContext context;
        // The rows are built with the current PSP root at hand, so this list has to be read again
        // whenever the root changes, not just when the video folder does. RefreshLists sees to
        // that.
        context.strPspRoot = m_strPspRoot;
        m_pVideoList->SetRows(ListVideoFolder(folder, context), firstTime);
        m_pVideoList->setProperty("shownFolder", QString::fromStdString(folder));
    }
    WatchFolders();
    UpdateTransferButton();
}

void CCopyToPspDlg::WatchFolders() {
    // The old set is dropped and built anew on each call, so folders of a previous PSP or video
    // path do not stay watched. It has to run after the list's shownFolder property has been set.
    if (!m_pWatcher->directories().isEmpty()) m_pWatcher->removePaths(m_pWatcher->directories());
    QStringList folders;
    const QString videos = m_pVideoList->property("shownFolder").toString();
    if (!videos.isEmpty()) folders << videos;
    if (!m_strPspFolder.empty()) {
        for (const std::string& f : {m_strPspFolder, PspAvcFolderBeside(m_strPspFolder)})
            if (GetPathKind(f) == 2) folders << QString::fromStdString(f);
        // The H.264 folder made by another program shows in MP_ROOT.
        folders << QString::fromStdString(m_strPspRoot + "/MP_ROOT");
    }
    for (const QString& f : folders)
        if (QFileInfo(f).isDir()) m_pWatcher->addPath(f);
}

void CCopyToPspDlg::RefreshLists() {
    // Both lists go together. ShowVideoFolder comes last and also renews the watched folders,
    // which depend on the PSP folder as well.
    ShowPspFolders();
    ShowVideoFolder(false);
}

std::vector<std::string> CCopyToPspDlg::CurrentDriveRoots() const {
    std::vector<std::string> roots;
    for (const platform::RemovableDrive& d : platform::ScanRemovableDrives(m_env)) roots.push_back(d.strRoot);
    return roots;
}

void CCopyToPspDlg::PollDrives() {
    // Leaving early does not touch m_lastRoots, so a drive that comes or goes while the dialog is
    // busy is still noticed at the first tick afterwards.
    if (m_bBusy || !m_bInitialised) return;
    std::vector<std::string> roots = CurrentDriveRoots();
    if (roots == m_lastRoots) return;
    bool added = false;
    // Compares by name and not by count: if "/media/a" is replaced by "/media/b" in one tick, the
    // number of drives is the same but b is new, so the user is told when it is no PSP. If a
    // merely disappears, added stays false and the detection is silent.
    for (const std::string& r : roots)
        if (std::find(m_lastRoots.begin(), m_lastRoots.end(), r) == m_lastRoots.end()) added = true;
    m_lastRoots = std::move(roots);
    // A drive that went away only updates the lists; a new one is detected
    // as the button would, message included.
    Detect(added);
}

void CCopyToPspDlg::onDetectClicked() { Detect(true); }

void CCopyToPspDlg::Detect(bool tellWhenNothingFound) {
    const PspScanResult scan = ScanForPsp(PspScanMode::Detect, m_env);
    // The baseline is renewed here too, so a drive found by the button is not detected a second
    // time by the next poll.
    m_lastRoots = CurrentDriveRoots();
    FillDriveList(scan);
    ShowDetectResult(scan);
    m_strPspFolder = scan.strPspFolder;
    m_strPspRoot = RootOfPspFolder(m_strPspFolder);
    // The members are set before the message because a nested Detect may replace them. Whatever
    // happened in the box, the chart and lists below are then brought in line with the latest
    // result.
    if (m_strPspFolder.empty() && tellWhenNothingFound) TellNoPsp(scan, false);
    m_pChart->SetChartPath(m_strPspFolder);
    RefreshLists();
}

void CCopyToPspDlg::ShowPspFolders() {
    // Both the listing and the clearing depend on the root, since the PSP's two video folders lie
    // beneath it.
    if (m_strPspRoot.empty()) {
        m_pPspList->Clear();
        m_pPspList->setProperty("shownFolder", QString());
    } else {
        m_pPspList->SetRows(ListPspVideos(m_strPspRoot), false);
        m_pPspList->setProperty("shownFolder", QString::fromStdString(m_strPspFolder));
    }
    UpdateTransferButton();
}

void CCopyToPspDlg::onBrowseClicked() {
    m_bBusy = true;
    const QString chosen = ChooseFolder();
    m_bBusy = false;
    // A cancelled dialog returns an empty string. The path then stays as it was, and the folder is
    // still read again below.
    if (!chosen.isEmpty()) {
        QString text = chosen;
        if (!text.endsWith('/')) text += '/';
        static_cast<CPathField*>(m_pVideoFolderEdit)->SetPath(text);
    }
    ShowVideoFolder(true);
}

std::vector<std::string> CCopyToPspDlg::SelectedVideoFiles() const {
    std::vector<std::string> files;
    if (m_pVideoList->property("shownFolder").toString().isEmpty()) return files;
    for (const LibraryRow& row : m_pVideoList->SelectedRows()) {
        // A row can give two paths, one or none: a video with a thumbnail gives both, a lone
        // thumbnail only its own, and a row already on the PSP nothing.
        if (row.bOnPsp) continue;  // the same bytes are there already
        if (!row.strMp4Name.empty()) files.push_back(row.Mp4Path());
        if (!row.strThmName.empty()) files.push_back(row.ThmPath());
    }
    return files;
}

void CCopyToPspDlg::onTransferClicked() {
    const bool listed = !m_pVideoList->property("shownFolder").toString().isEmpty() &&
                        m_pVideoList->topLevelItemCount() > 0;
    // No PSP or an empty list gets a beep, while a list with nothing to copy selected returns
    // silently below.
    if (!listed || m_strPspFolder.size() < 3) {
        Beep();
        return;
    }
    const std::vector<std::string> files = SelectedVideoFiles();
    if (files.empty()) return;  // nothing chosen: nothing to do

    // What a stopped or cut-off copy left on the PSP goes first; only whole
    // PSP videos and thumbnails are sent.
    RemovePspCopyLeftovers(m_strPspFolder);
    TransferPlan plan = PlanPspTransfer(files, m_strPspFolder);
    // Comes before the space check, so that the check is made on the plan as it will be copied.
    // The files left out are reported after the copy, from plan.skipped.
    RefuseNonPspFiles(plan);
    m_bBusy = true;
    // When the space cannot be read the check is skipped and the copy goes ahead; running out of
    // room then shows up as a failed copy.
    if (std::optional<uint64_t> available = AvailableSpace(m_strPspFolder)) {
        // Every file takes whole allocation units, and so do the entries of
        // its name and any folder the copy makes.
        const uint64_t cluster = platform::AllocationUnitBytes(m_strPspFolder).value_or(1);
        const int newFolders = FoldersToMake(plan);
        if (std::optional<uint64_t> missing = MissingSpace(plan, *available, cluster, newFolders)) {
            ShowMessage(QMessageBox::Warning,
                        QString("The selected files do not fit on the PSP: they need %1, the PSP has %2 free.\n"
                                "%3 more space is needed. Nothing was copied.")
                            .arg(QString::fromStdString(FormatByteSize(PlanAllocatedBytes(plan, cluster, newFolders))))
                            .arg(QString::fromStdString(FormatByteSize(*available)))
                            .arg(QString::fromStdString(FormatByteSize(*missing))));
            // Every way out after m_bBusy was set has to clear it, or the drive poll and the
            // delayed refresh would stay off from then on.
            m_bBusy = false;
            return;
        }
    }
    CopyOutcome outcome;
    if (!plan.items.empty()) {
        CCopyProgressDlg progress(plan, this, m_copyHooks);
        // Returns after the worker has ended, even when cancelled, so the messages and the
        // clean-up below do not run alongside a copy.
        outcome = progress.Run();
    }
    // Up to three messages follow one another: the renamed copies, then a failure, then the files
    // that were skipped. A copy that failed halfway still reports the renames made before it.
    TellAboutRenames(plan, outcome.nCopied);
    if (outcome.status == CopyOutcome::Status::Failed)
        ShowMessage(QMessageBox::Warning, QString::fromStdString(outcome.strMessage));
    if (plan.skipped.size() == 1) {
        ShowMessage(QMessageBox::Warning, QString("\"%1\" was not copied: %2.")
                                              .arg(QString::fromStdString(plan.skipped[0].first),
                                                   QString::fromStdString(plan.skipped[0].second)));
    } else if (!plan.skipped.empty()) {
        QStringList lines;
        for (const auto& [file, reason] : plan.skipped)
            lines << QString("\"%1\": %2.").arg(QString::fromStdString(file), QString::fromStdString(reason));
        ShowMessage(QMessageBox::Warning, "These files were not copied:\n\n" + lines.join('\n'));
    }
    // A hidden copy the copier could not remove is tried again now.
    RemovePspCopyLeftovers(m_strPspFolder);
    m_bBusy = false;
    // The lists are read again (the copies are on the PSP now; the copy may
    // have made the H.264 folder); the chart is asked again.
    m_pChart->SetChartPath(m_strPspFolder);
    RefreshLists();
}

void CCopyToPspDlg::onDeleteClicked() {
    const std::vector<LibraryRow> rows = m_pPspList->SelectedRows();
    if (rows.empty() || m_strPspRoot.empty()) {
        Beep();
        return;
    }
    QStringList titles;
    std::vector<std::string> names;
    for (const LibraryRow& row : rows) {
        QString line = QStringLiteral("\u2022 ") + CLibraryView::ShownTitle(row);
        // A row with a title also shows its file name in brackets, so that videos with equal
        // titles can be told apart before they are deleted.
        if (!row.strTitle.empty()) line += QString(" (%1)").arg(QString::fromStdString(row.Name()));
        titles << line;
        names.push_back(row.Name());
    }
    const QString question =
        (rows.size() == 1 ? QString("Delete this video from the PSP?") : QString("Delete these %1 videos from the PSP?").arg(rows.size())) +
        "\n\n" + titles.join('\n') + "\n\nEach video is deleted with its thumbnail. This cannot be undone.";
    m_bBusy = true;
    const bool yes = AskDelete(question);
    if (!yes) {
        m_bBusy = false;
        return;
    }
    const uint64_t cluster = platform::AllocationUnitBytes(m_strPspFolder).value_or(1);
    const LibraryDeleteOutcome outcome = DeleteFromPsp(m_strPspRoot, names, cluster);
    // A failure on some videos does not end the method: the failed ones are named with their
    // reasons, and the chart and lists are brought up to date either way.
    if (!outcome.failed.empty()) {
        QStringList lines;
        for (const auto& [name, reason] : outcome.failed)
            lines << QString("%1: %2").arg(QString::fromStdString(name), QString::fromStdString(reason));
        ShowMessage(QMessageBox::Warning, "These videos could not be deleted from the PSP:\n\n" + lines.join('\n'));
    }
    m_bBusy = false;
    // The space the files took is free now.
    m_pChart->SetChartPath(m_strPspFolder);
    m_pChart->QuerySpace();
    m_pChart->update();
    RefreshLists();
}

void CCopyToPspDlg::onSafeRemoveClicked() {
    if (m_strPspRoot.empty()) {
        Beep();
        return;
    }
    m_bBusy = true;
    // Override cursors stack, so this one needs its matching restore, made before the message box
    // opens so that the box does not show a wait cursor.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const platform::SafeRemoveResult result = SafelyRemove(m_strPspRoot);
    QApplication::restoreOverrideCursor();
    QString text = QString::fromStdString(result.strMessage);
    // The program that holds the drive is added only if the message does not already name it.
    if (!result.bOk && !result.strBusyProgram.empty() && !text.contains(QString::fromStdString(result.strBusyProgram)))
        text += QString("\n\nThe drive is in use by %1.").arg(QString::fromStdString(result.strBusyProgram));
    ShowMessage(result.bOk ? QMessageBox::Information : QMessageBox::Warning, text);
    m_bBusy = false;
    // After a failure the PSP is still connected, so its folder, the chart and the lists are left
    // as they are.
    if (!result.bOk) return;
    // The drive is gone from this computer: nothing more goes to it.
    m_strPspFolder.clear();
    m_strPspRoot.clear();
    m_pDetectResult->setText("PSP removed");
    m_pDetectResult->setToolTip("The PSP was removed safely. Press Detect PSP Connection when it is plugged in again.");
    m_pChart->SetChartPath(m_strPspFolder);
    // Taken after the unmount so that the next poll does not see the missing drive as a change;
    // the detection it would start would overwrite the "PSP removed" text.
    m_lastRoots = CurrentDriveRoots();
    RefreshLists();
}

std::unique_ptr<QMessageBox> CCopyToPspDlg::DeleteQuestionBox(const QString& text) {
    auto box = std::make_unique<QMessageBox>(QMessageBox::Question, windowTitle(), text, QMessageBox::NoButton, this);
    QPushButton* yes = box->addButton("&Delete", QMessageBox::AcceptRole);
    QPushButton* no = box->addButton("Cancel", QMessageBox::RejectRole);
    box->setDefaultButton(no);  // Enter alone does not delete
    box->setEscapeButton(no);
    // AskDelete needs to recognise this button, and the default button cannot serve for that as it
    // is Cancel here. The pointer is stored as QObject*, and must be read back as the same type.
    box->setProperty("deleteButton", QVariant::fromValue<QObject*>(yes));
    box->setAccessibleDescription(text);
    return box;
}

bool CCopyToPspDlg::AskDelete(const QString& text) {
    std::unique_ptr<QMessageBox> box = DeleteQuestionBox(text);
    box->exec();
    // Escape and the close box count as a click on Cancel, the escape button, so nothing but the
    // Delete button gives true.
    return box->clickedButton() == box->property("deleteButton").value<QObject*>();
}

platform::SafeRemoveResult CCopyToPspDlg::SafelyRemove(const std::string& root) {
    return platform::SafelyRemoveDrive(root);
}

void CCopyToPspDlg::TellAboutRenames(const TransferPlan& plan, int copied) {
    QStringList lines;
    // The first copied items of the plan are the ones that were finished: with five planned and
    // three copied, items 0 to 2 are looked at. A rename planned for a file that never arrived is
    // not announced.
    for (int i = 0; i < copied && i < static_cast<int>(plan.items.size()); ++i) {
        const PlannedCopy& item = plan.items[i];
        if (!item.bRenamed) continue;
        QString line = QString("%1  ->  %2")
                           .arg(QString::fromStdString(std::filesystem::path(item.strSource).filename().string()))
                           .arg(QString::fromStdString(std::filesystem::path(item.strTarget).filename().string()));
        if (item.bCompanion) line += "  (brought along to stay with its video)";
        lines << line;
    }
    if (lines.isEmpty()) return;
    ShowMessage(QMessageBox::Information,
                "Files of these names were already on the PSP and have been kept.\n"
                "The new copies were given the next free numbers:\n\n" +
                    lines.join('\n'));
}

void CCopyToPspDlg::paintEvent(QPaintEvent* event) {
    QDialog::paintEvent(event);
    // The chart's numbers are taken again on every repaint of the dialog.
    if (m_bInitialised) m_pChart->SetChartPath(m_strPspFolder);
}

void CCopyToPspDlg::ShowMessage(QMessageBox::Icon icon, const QString& text) {
    QMessageBox box(icon, windowTitle(), text, QMessageBox::Ok, this);
    box.exec();
}

std::unique_ptr<QMessageBox> CCopyToPspDlg::DetectAgainBox(const QString& text) {
    auto box = std::make_unique<QMessageBox>(QMessageBox::Information, windowTitle(), text, QMessageBox::NoButton, this);
    QPushButton* again = box->addButton("&Detect Again", QMessageBox::AcceptRole);
    QPushButton* close = box->addButton("Close", QMessageBox::RejectRole);
    box->setDefaultButton(again);
    box->setEscapeButton(close);
    box->setAccessibleDescription(text);
    return box;
}

bool CCopyToPspDlg::AskDetectAgain(const QString& text) {
    std::unique_ptr<QMessageBox> box = DetectAgainBox(text);
    box->exec();
    // The test relies on Detect Again being the default button; if DetectAgainBox gave that role
    // to Close, the answers would be swapped.
    return box->clickedButton() == box->defaultButton();
}

void CCopyToPspDlg::Beep() { QApplication::beep(); }

QString CCopyToPspDlg::ChooseFolder() {
    return QFileDialog::getExistingDirectory(this, "Select output folder", QString(),
                                             QFileDialog::ShowDirsOnly);
}

std::optional<uint64_t> CCopyToPspDlg::AvailableSpace(const std::string& folder) {
    // The figure the chart shows, taken now: the check and the chart agree.
    m_pChart->SetChartPath(folder);
    // A total of 0 means the volume could not be queried, which differs from a full one: that has
    // a total above 0 and returns 0 free bytes. The caller skips its check in the first case and
    // refuses the copy in the second.
    if (m_pChart->Total() == 0) return std::nullopt;
    return m_pChart->Free();
}
