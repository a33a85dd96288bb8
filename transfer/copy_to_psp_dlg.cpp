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

void SetUpList(QTreeView* view, QFileSystemModel* model) {
    model->setReadOnly(true);
    model->setFilter(QDir::Files | QDir::NoDotAndDotDot);  // case-insensitive, no folders
    model->setNameFilters(FilterPatterns(CCopyToPspDlg::kFileFilter));
    model->setNameFilterDisables(false);
    view->setModel(model);
    view->setRootIsDecorated(false);
    view->setItemsExpandable(false);
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setUniformRowHeights(true);
    view->header()->setStretchLastSection(false);
    view->header()->resizeSection(0, 130);
}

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
    idOf(m_pTransferButton, 1051, "transferButton");

    m_pDetectButton = new QPushButton("Detect PSP Connection", this);
    m_pDetectButton->setGeometry(Dlu(259, 9, 82, 14));
    idOf(m_pDetectButton, 1054, "detectButton");

    auto* detectResult = new QLabel("Detect Result", this);
    detectResult->setGeometry(Dlu(345, 12, 44, 8));
    idOf(detectResult, 1055, "detectResult");

    m_pChart = new CCapacityChart(this);
    m_pChart->setGeometry(Dlu(391, 7, 116, 41));
    m_pChart->setAccessibleName("Capacity");
    m_pChart->setAccessibleDescription("Used and free space on the PSP's memory card");
    idOf(m_pChart, 1058, "capacityChart");

    auto* videoLabel = new QLabel("Video Folder:", this);
    videoLabel->setGeometry(Dlu(7, 35, 43, 8));
    m_pVideoFolderEdit = new QLineEdit(this);
    m_pVideoFolderEdit->setGeometry(Dlu(51, 33, 190, 14));
    m_pVideoFolderEdit->setAccessibleName("Video Folder");
    videoLabel->setBuddy(m_pVideoFolderEdit);
    idOf(m_pVideoFolderEdit, 1049, "videoFolderEdit");

    m_pBrowseButton = new CImageButton(this);
    m_pBrowseButton->setGeometry(Dlu(241, 33, 17, 14));
    m_pBrowseButton->SetIconImage(ArtworkIcon(ArtIcon::Folder));
    m_pBrowseButton->SetTipText("Select temp folder", true);
    m_pBrowseButton->UseParentBackground();
    idOf(m_pBrowseButton, 1050, "browseButton");

    auto* pspLabel = new QLabel("PSP Video Folder:", this);
    pspLabel->setGeometry(Dlu(261, 35, 57, 8));
    m_pDriveList = new QComboBox(this);
    m_pDriveList->setGeometry(Dlu(318, 33, 73, 14));
    m_pDriveList->setEditable(false);
    m_pDriveList->setAccessibleName("PSP Video Folder");
    pspLabel->setBuddy(m_pDriveList);
    // The list is narrow; its entries are long paths.
    m_pDriveList->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    connect(m_pDriveList, &QComboBox::currentTextChanged, m_pDriveList, &QWidget::setToolTip);
    idOf(m_pDriveList, 1056, "driveList");

    m_pVideoModel = new CFolderFileModel(this);
    m_pVideoList = new QTreeView(this);
    m_pVideoList->setGeometry(Dlu(7, 55, 251, 166));
    m_pVideoList->setAccessibleName("Video files");
    idOf(m_pVideoList, 1047, "videoList");
    SetUpList(m_pVideoList, m_pVideoModel);

    // The PSP side: the MPEG-4 folder above, the H.264 folder below.
    auto* pspModel = new CFolderFileModel(this);
    pspModel->m_strNameTitle = QStringLiteral("100MNV01 (MPEG-4)");
    m_pPspModel = pspModel;
    m_pPspList = new QTreeView(this);
    m_pPspList->setGeometry(Dlu(262, 55, 251, 82));
    m_pPspList->setAccessibleName("PSP files");
    idOf(m_pPspList, 1048, "pspList");
    SetUpList(m_pPspList, m_pPspModel);

    auto* avcModel = new CFolderFileModel(this);
    avcModel->m_strNameTitle = QStringLiteral("100ANV01 (H.264)");
    m_pPspAvcModel = avcModel;
    m_pPspAvcList = new QTreeView(this);
    m_pPspAvcList->setGeometry(Dlu(262, 139, 251, 82));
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
    m_lastRoots = CurrentDriveRoots();
    m_pVideoFolderEdit->setEnabled(false);
    m_strPspFolder = scan.strPspFolder;
    if (scan.entries.empty()) {
        m_bBusy = true;
        if (GetPathKind(m_strVideoFolder) == 2)
            ShowMessage(QMessageBox::Information, kNoPspMessage);
        else
            ShowMessage(QMessageBox::Information,
                        QString::asprintf(kNoPspNoVideoFolderFormat, kNoPspMessage, m_strVideoFolder.c_str()));
        m_bBusy = false;
    }
    m_pChart->SetChartPath(m_strPspFolder);
    m_pVideoFolderEdit->setText(QString::fromStdString(m_strVideoFolder));
    ShowFolder(m_pVideoList, m_pVideoModel, m_strVideoFolder);
    ShowPspFolders();
    m_pDriveTimer->start();
}

void CCopyToPspDlg::FillDriveList(const PspScanResult& scan) {
    m_pDriveList->clear();
    for (const PspDriveEntry& e : scan.entries)
        m_pDriveList->addItem(QString::fromStdString(e.strText), QString::fromStdString(e.strFolder));
    m_pDriveList->setCurrentIndex(scan.nSelected);
    m_pDriveList->view()->setMinimumWidth(m_pDriveList->view()->sizeHintForColumn(0) + 8);
}

void CCopyToPspDlg::ShowFolder(QTreeView* view, QFileSystemModel* model, const std::string& folder) {
    // An empty path shows the desktop folder.
    QString path = folder.empty() ? QStandardPaths::writableLocation(QStandardPaths::DesktopLocation)
                                  : QString::fromStdString(folder);
    if (path.size() > 1 && path.endsWith('/')) path.chop(1);
    if (!QFileInfo(path).isDir()) {
        // A folder that is not there lists nothing.
        view->setModel(EmptyListModel(view));
        view->setProperty("shownFolder", QString());
        return;
    }
    if (view->model() != model) view->setModel(model);
    model->setRootPath(path);
    const QModelIndex root = model->index(path);
    view->setRootIndex(root);
    view->setProperty("shownFolder", path);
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
    m_strPspFolder = scan.strPspFolder;
    if (m_strPspFolder.empty() && tellWhenNothingFound) {
        m_bBusy = true;
        ShowMessage(QMessageBox::Information, kNoPspMessage);
        m_bBusy = false;
    }
    m_pChart->SetChartPath(m_strPspFolder);
    m_pPspModel->setNameFilters(FilterPatterns(kFileFilter));
    m_pPspAvcModel->setNameFilters(FilterPatterns(kFileFilter));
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
        m_pVideoFolderEdit->setText(text);
    }
    ShowFolder(m_pVideoList, m_pVideoModel, m_pVideoFolderEdit->text().left(255).toStdString());
}

std::vector<std::string> CCopyToPspDlg::SelectedVideoFiles() const {
    std::vector<std::string> files;
    if (m_pVideoList->property("shownFolder").toString().isEmpty()) return files;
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

    TransferPlan plan = PlanPspTransfer(files, m_strPspFolder);
    m_bBusy = true;
    if (std::optional<uint64_t> available = AvailableSpace(m_strPspFolder)) {
        if (std::optional<uint64_t> missing = MissingSpace(plan, *available)) {
            ShowMessage(QMessageBox::Warning,
                        QString("The selected files do not fit on the PSP: they need %1, the PSP has %2 free.\n"
                                "%3 more space is needed. Nothing was copied.")
                            .arg(QString::fromStdString(FormatByteSize(plan.ullTotalBytes)))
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
    for (const auto& [file, reason] : plan.skipped)
        ShowMessage(QMessageBox::Warning, QString("\"%1\" was not copied: %2.")
                                              .arg(QString::fromStdString(file), QString::fromStdString(reason)));
    m_bBusy = false;
    // The PSP lists follow their folders by themselves (the H.264 one is
    // shown again: the copy may have made its folder); the chart is asked again.
    ShowFolder(m_pPspAvcList, m_pPspAvcModel, PspAvcFolderBeside(m_strPspFolder));
    m_pChart->SetChartPath(m_strPspFolder);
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

void CCopyToPspDlg::Beep() { QApplication::beep(); }

QString CCopyToPspDlg::ChooseFolder() {
    return QFileDialog::getExistingDirectory(this, "Select output folder", QString(),
                                             QFileDialog::ShowDirsOnly);
}

std::optional<uint64_t> CCopyToPspDlg::AvailableSpace(const std::string& folder) {
    return platform::FreeSpaceBytes(folder);
}
