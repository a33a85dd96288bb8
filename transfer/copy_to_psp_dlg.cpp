#include "transfer/copy_to_psp_dlg.h"

#include <QApplication>
#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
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
#include "transfer/psp_detect.h"

namespace {

// The folder lists: only the files matching the filter, details columns
// "Name|Size|Type|Modified".
class CFolderFileModel : public QFileSystemModel {
  public:
    using QFileSystemModel::QFileSystemModel;
    // The first column's title, when the list says which folder it shows.
    QString m_strNameTitle;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section == 3) return QStringLiteral("Modified");
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section == 0 && !m_strNameTitle.isEmpty())
            return m_strNameTitle;
        return QFileSystemModel::headerData(section, orientation, role);
    }
};

// "*.mp4,*.thm" (patterns separated by "," or ";") as name filters.
QStringList FilterPatterns(const QString& filter) {
    QStringList patterns;
    for (const QString& p : filter.split(QRegularExpression("[,;]"), Qt::SkipEmptyParts))
        patterns << p.trimmed();
    return patterns;
}

void SetUpModel(QFileSystemModel* model) {
    model->setReadOnly(true);
    model->setFilter(QDir::Files | QDir::NoDotAndDotDot);  // case-insensitive, no folders
    model->setNameFilters(FilterPatterns(CCopyToPspDlg::kFileFilter));
    model->setNameFilterDisables(false);
}

void SetUpList(QTreeView* view, QFileSystemModel* model) {
    SetUpModel(model);
    view->setModel(model);
    view->setRootIsDecorated(false);
    view->setItemsExpandable(false);
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setUniformRowHeights(true);
    view->header()->setStretchLastSection(false);
    view->header()->resizeSection(0, 130);
}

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
        if (currentIndex() < 0 && !placeholderText().isEmpty()) {
            opt.currentText = placeholderText();
            opt.palette.setBrush(QPalette::ButtonText, opt.palette.placeholderText());
            p.setPen(opt.palette.placeholderText().color());
        }
        const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, this);
        opt.currentText = fontMetrics().elidedText(opt.currentText, Qt::ElideMiddle, field.width() - 2);
        p.drawControl(QStyle::CE_ComboBoxLabel, opt);
    }
};

// A read-only field showing a path, shortened in the middle when it is too
// long; the tooltip holds the whole path.
class CPathField : public QLineEdit {
  public:
    using QLineEdit::QLineEdit;
    void SetPath(const QString& path) {
        m_strPath = path;
        setToolTip(path);
        setAccessibleDescription(path);
        Elide();
    }
    const QString& Path() const { return m_strPath; }

  protected:
    void resizeEvent(QResizeEvent* event) override {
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
        setText(fontMetrics().elidedText(m_strPath, Qt::ElideMiddle, std::max(width, 10)));
        setCursorPosition(0);
    }
    QString m_strPath;
};

// The columns without rows, for a folder that is not there.
QAbstractItemModel* EmptyListModel(QObject* owner) {
    auto* model = owner->findChild<QStandardItemModel*>("emptyListModel", Qt::FindDirectChildrenOnly);
    if (!model) {
        model = new QStandardItemModel(0, 4, owner);
        model->setObjectName("emptyListModel");
        model->setHorizontalHeaderLabels({"Name", "Size", "Type", "Modified"});
    }
    return model;
}

}  // namespace

CCopyToPspDlg::CCopyToPspDlg(const std::string& videoFolder, QWidget* parent, platform::DriveEnvironment env)
    : QDialog(parent), m_env(std::move(env)), m_strVideoFolder(videoFolder) {
    setWindowTitle("Copy Video Files into PSP");
    setFont(DialogFont());
    const DialogUnits du(font());
    auto Dlu = [&du](int x, int y, int w, int h) { return du.Rect(x, y, w, h); };
    setFixedSize(du.Size(520, 228));

    auto idOf = [](QWidget* w, int id, const char* name) {
        w->setObjectName(name);
        w->setProperty("controlId", id);
    };
    m_pTransferButton = new QPushButton("Transfer Selected Files", this);
    m_pTransferButton->setGeometry(Dlu(7, 9, 82, 14));
    m_pTransferButton->setEnabled(false);  // until a PSP and a file are chosen
    idOf(m_pTransferButton, 1051, "transferButton");

    m_pDetectButton = new QPushButton("Detect PSP Connection", this);
    m_pDetectButton->setGeometry(Dlu(259, 9, 82, 14));
    idOf(m_pDetectButton, 1054, "detectButton");

    // Says what the last look at the drives found; room for two lines
    // beside the chart.
    m_pDetectResult = new QLabel("Detect Result", this);
    m_pDetectResult->setGeometry(Dlu(345, 9, 44, 24));
    m_pDetectResult->setWordWrap(true);
    m_pDetectResult->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    idOf(m_pDetectResult, 1055, "detectResult");

    m_pChart = new CCapacityChart(this);
    m_pChart->setGeometry(Dlu(391, 7, 116, 41));
    m_pChart->setAccessibleName("Capacity");
    m_pChart->setAccessibleDescription("Used and free space on the PSP's memory card");
    idOf(m_pChart, 1058, "capacityChart");

    // Each folder sits right above its list, the PSP's as wide as its list
    // so that its path can be read.
    auto* videoLabel = new QLabel("Video Folder:", this);
    videoLabel->setGeometry(Dlu(7, 53, 43, 8));
    m_pVideoFolderEdit = new CPathField(this);
    m_pVideoFolderEdit->setGeometry(Dlu(51, 51, 190, 14));
    m_pVideoFolderEdit->setAccessibleName("Video Folder");
    videoLabel->setBuddy(m_pVideoFolderEdit);
    idOf(m_pVideoFolderEdit, 1049, "videoFolderEdit");

    m_pBrowseButton = new CImageButton(this);
    m_pBrowseButton->setGeometry(Dlu(241, 51, 17, 14));
    m_pBrowseButton->SetIconImage(ArtworkIcon(ArtIcon::Folder));
    m_pBrowseButton->SetTipText("Select video folder", true);
    m_pBrowseButton->UseParentBackground();
    idOf(m_pBrowseButton, 1050, "browseButton");

    auto* pspLabel = new QLabel("PSP Video Folder:", this);
    pspLabel->setGeometry(Dlu(262, 53, 57, 8));
    m_pDriveList = new CElidedComboBox(this);
    m_pDriveList->setGeometry(Dlu(319, 51, 194, 14));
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

    m_pVideoModel = new CFolderFileModel(this);
    m_pVideoList = new QTreeView(this);
    m_pVideoList->setGeometry(Dlu(7, 69, 251, 152));
    m_pVideoList->setAccessibleName("Video files");
    idOf(m_pVideoList, 1047, "videoList");
    SetUpList(m_pVideoList, m_pVideoModel);

    // The PSP side: the MPEG-4 folder above, the H.264 folder below.
    auto* pspModel = new CFolderFileModel(this);
    pspModel->m_strNameTitle = QStringLiteral("100MNV01 (MPEG-4)");
    m_pPspModel = pspModel;
    m_pPspList = new QTreeView(this);
    m_pPspList->setGeometry(Dlu(262, 69, 251, 74));
    m_pPspList->setAccessibleName("PSP files");
    idOf(m_pPspList, 1048, "pspList");
    SetUpList(m_pPspList, m_pPspModel);

    auto* avcModel = new CFolderFileModel(this);
    avcModel->m_strNameTitle = QStringLiteral("100ANV01 (H.264)");
    m_pPspAvcModel = avcModel;
    m_pPspAvcList = new QTreeView(this);
    m_pPspAvcList->setGeometry(Dlu(262, 145, 251, 76));
    m_pPspAvcList->setAccessibleName("PSP H.264 files");
    m_pPspAvcList->setObjectName("pspAvcList");
    SetUpList(m_pPspAvcList, m_pPspAvcModel);

    SetReadingTabOrder({m_pTransferButton, m_pDetectButton, m_pVideoFolderEdit, m_pBrowseButton, m_pDriveList,
                        m_pVideoList, m_pPspList, m_pPspAvcList});

    connect(m_pTransferButton, &QPushButton::clicked, this, &CCopyToPspDlg::onTransferClicked);
    connect(m_pDetectButton, &QPushButton::clicked, this, &CCopyToPspDlg::onDetectClicked);
    connect(m_pBrowseButton, &QPushButton::clicked, this, &CCopyToPspDlg::onBrowseClicked);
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
    if (!m_bInitialised) InitDialog();
}

void CCopyToPspDlg::InitDialog() {
    if (m_bInitialised) return;
    m_bInitialised = true;

    const PspScanResult scan = ScanForPsp(PspScanMode::StartUp, m_env);
    FillDriveList(scan);
    ShowDetectResult(scan);
    m_lastRoots = CurrentDriveRoots();
    m_pVideoFolderEdit->setEnabled(false);
    m_strPspFolder = scan.strPspFolder;
    if (m_strPspFolder.empty()) TellNoPsp(scan, true);
    m_pChart->SetChartPath(m_strPspFolder);
    static_cast<CPathField*>(m_pVideoFolderEdit)->SetPath(QString::fromStdString(m_strVideoFolder));
    ShowFolder(m_pVideoList, m_pVideoModel, m_strVideoFolder);
    ShowPspFolders();
    UpdateTransferButton();
    m_pDriveTimer->start();
}

QString CCopyToPspDlg::VideoFolderText() const { return static_cast<CPathField*>(m_pVideoFolderEdit)->Path(); }

void CCopyToPspDlg::TellNoPsp(const PspScanResult& scan, bool startUp) {
    m_bBusy = true;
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
    const bool psp = m_strPspFolder.size() >= 3;
    const bool files = psp && !SelectedVideoFiles().empty();
    m_pTransferButton->setEnabled(psp && files);
    if (!psp)
        m_pTransferButton->setToolTip("No PSP found: connect the PSP in USB mode and press Detect PSP Connection");
    else if (!files)
        m_pTransferButton->setToolTip("Select the files to copy in the list on the left");
    else
        m_pTransferButton->setToolTip("Copy the selected files into the PSP's video folder");
}

void CCopyToPspDlg::FillDriveList(const PspScanResult& scan) {
    m_pDriveList->clear();
    for (const PspDriveEntry& e : scan.entries) {
        m_pDriveList->addItem(QString::fromStdString(e.strText), QString::fromStdString(e.strFolder));
        // A medium that is not a PSP's is shown, but cannot be chosen.
        if (!e.bPsp)
            if (auto* model = qobject_cast<QStandardItemModel*>(m_pDriveList->model()))
                if (QStandardItem* item = model->item(m_pDriveList->count() - 1)) item->setEnabled(false);
    }
    m_pDriveList->setCurrentIndex(scan.nSelected);
    m_pDriveList->setToolTip(m_pDriveList->currentText());
    for (int i = 0; i < m_pDriveList->count(); ++i)
        m_pDriveList->setItemData(i, m_pDriveList->itemText(i), Qt::ToolTipRole);
}

void CCopyToPspDlg::ShowFolder(QTreeView* view, QFileSystemModel*& model, const std::string& folder) {
    // An empty path shows the desktop folder.
    QString path = folder.empty() ? QStandardPaths::writableLocation(QStandardPaths::DesktopLocation)
                                  : QString::fromStdString(folder);
    if (path.size() > 1 && path.endsWith('/')) path.chop(1);
    // A fresh model each time: the old one would keep the sizes it read
    // first (of a file then still being written, say).
    QFileSystemModel* old = model;
    auto* fresh = new CFolderFileModel(this);
    if (auto* before = dynamic_cast<CFolderFileModel*>(old)) fresh->m_strNameTitle = before->m_strNameTitle;
    model = fresh;
    SetUpModel(model);
    QItemSelectionModel* oldSelection = view->selectionModel();
    if (!QFileInfo(path).isDir()) {
        // A folder that is not there lists nothing.
        view->setModel(EmptyListModel(view));
        view->setProperty("shownFolder", QString());
    } else {
        view->setModel(model);
        model->setRootPath(path);
        view->setRootIndex(model->index(path));
        view->setProperty("shownFolder", path);
    }
    view->header()->resizeSection(0, 130);
    if (oldSelection && oldSelection != view->selectionModel()) oldSelection->deleteLater();
    if (old) old->deleteLater();
    connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &CCopyToPspDlg::UpdateTransferButton, Qt::UniqueConnection);
    UpdateTransferButton();
}

std::vector<std::string> CCopyToPspDlg::CurrentDriveRoots() const {
    std::vector<std::string> roots;
    for (const platform::RemovableDrive& d : platform::ScanRemovableDrives(m_env)) roots.push_back(d.strRoot);
    return roots;
}

void CCopyToPspDlg::PollDrives() {
    if (m_bBusy || !m_bInitialised) return;
    std::vector<std::string> roots = CurrentDriveRoots();
    if (roots == m_lastRoots) return;
    bool added = false;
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
    m_lastRoots = CurrentDriveRoots();
    FillDriveList(scan);
    ShowDetectResult(scan);
    m_strPspFolder = scan.strPspFolder;
    if (m_strPspFolder.empty() && tellWhenNothingFound) TellNoPsp(scan, false);
    m_pChart->SetChartPath(m_strPspFolder);
    ShowPspFolders();
}

void CCopyToPspDlg::ShowPspFolders() {
    ShowFolder(m_pPspList, m_pPspModel, m_strPspFolder);
    // Without a PSP the H.264 list stays empty (the desktop is shown once).
    if (m_strPspFolder.empty()) {
        m_pPspAvcList->setModel(EmptyListModel(m_pPspAvcList));
        m_pPspAvcList->setProperty("shownFolder", QString());
    } else {
        ShowFolder(m_pPspAvcList, m_pPspAvcModel, PspAvcFolderBeside(m_strPspFolder));
    }
}

void CCopyToPspDlg::onBrowseClicked() {
    m_bBusy = true;
    const QString chosen = ChooseFolder();
    m_bBusy = false;
    if (!chosen.isEmpty()) {
        QString text = chosen;
        if (!text.endsWith('/')) text += '/';
        static_cast<CPathField*>(m_pVideoFolderEdit)->SetPath(text);
    }
    ShowFolder(m_pVideoList, m_pVideoModel, VideoFolderText().toStdString());
}

std::vector<std::string> CCopyToPspDlg::SelectedVideoFiles() const {
    std::vector<std::string> files;
    if (m_pVideoList->property("shownFolder").toString().isEmpty()) return files;
    if (m_pVideoList->model() != m_pVideoModel) return files;
    const QModelIndex root = m_pVideoList->rootIndex();
    const int count = m_pVideoModel->rowCount(root);
    for (int row = 0; row < count; ++row) {
        const QModelIndex index = m_pVideoModel->index(row, 0, root);
        if (m_pVideoList->selectionModel()->isSelected(index))
            files.push_back(m_pVideoModel->filePath(index).toStdString());
    }
    return files;
}

void CCopyToPspDlg::onTransferClicked() {
    const bool listed = !m_pVideoList->property("shownFolder").toString().isEmpty() &&
                        m_pVideoModel->rowCount(m_pVideoList->rootIndex()) > 0;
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
    RefuseNonPspFiles(plan);
    m_bBusy = true;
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
            m_bBusy = false;
            return;
        }
    }
    CopyOutcome outcome;
    if (!plan.items.empty()) {
        CCopyProgressDlg progress(plan, this, m_copyHooks);
        outcome = progress.Run();
    }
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
    // The PSP lists are read again (sizes as they are now; the copy may have
    // made the H.264 folder); the chart is asked again.
    m_pChart->SetChartPath(m_strPspFolder);
    ShowPspFolders();
}

void CCopyToPspDlg::TellAboutRenames(const TransferPlan& plan, int copied) {
    QStringList lines;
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
    if (m_pChart->Total() == 0) return std::nullopt;
    return m_pChart->Free();
}
