/*
 * Runs the main window: it holds the jobs, the settings and the state of the rows, and passes
 * commands on to the list, the preview, the settings panel and the batch. m_Items owns the jobs in
 * the order of the list's rows; m_Jobs is a table rebuilt from it by GetSourceInformation, and
 * m_RowStates is keyed by an item's address, not by its row. Changes set a dirty flag, and
 * ScheduleSave starts a timer that writes them. While files are added or a batch runs, IsBusy is
 * true, and adding, starting and closing are refused.
 */
#include "ui/main_dlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCloseEvent>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QShortcut>
#include <QSlider>
#include <QTimer>
#include <filesystem>
#include <set>
#include <unistd.h>

#include "app/job_table.h"
#include "app/log.h"
#include "app/settings.h"
#include "media/add_media.h"
#include "media/image_ops.h"
#include "media/item_text.h"
#include "media/open_problem.h"
#include "media/video_files.h"
#include "convert/batch.h"
#include "convert/thumb_grab.h"
#include "engine/engine.h"
#include "platform/inhibit.h"
#include "ui/about_dlg.h"
#include "transfer/copy_to_psp_dlg.h"
#include "ui/advanced_dlg.h"
#include "ui/app_icon.h"
#include "ui/artwork.h"
#include "ui/batch_driver.h"
#include "ui/button_setup.h"
#include "ui/dialog_units.h"
#include "ui/job_list.h"
#include "ui/link_actions.h"
#include "ui/keyboard_access.h"
#include "ui/loading_dlg.h"
#include "ui/main_layout.h"
#include "ui/tracks_dlg.h"
#include "ui/movie_editor_dlg.h"
#include "ui/preview_pane.h"
#include "ui/progress_dlg.h"
#include "ui/qt_image.h"
#include "ui/settings_panel.h"
#include "ui/skin.h"
#include "ui/widgets/image_button.h"
#include "ui/widgets/num_edit.h"
#include "ui/window_place.h"

#include <QPushButton>

// The order of the steps matters: the layout is set up at the minimum size before PlaceMainWindow
// changes it, and WatchSettingsControls comes after SetFromSettings, so that filling the fields
// does not count as a change to save.
CMainDlg::CMainDlg(QWidget* parent) : QDialog(parent), m_Prompts(UiPrompts::Standard()) {
    setObjectName(QStringLiteral("MainDialog"));
    setWindowTitle(QString::fromLatin1(kCaption));
    setWindowIcon(AppIcon().isNull() ? ApplicationIcon() : AppIcon());
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    setFont(DialogFont());
    SkinWindow(this, "Dialog");

    // Settings first: the controls are set from them.
    LoadSettings(m_Settings);
    // Kept for showEvent, since there is no window on the screen yet to show the message over.
    m_strSettingsWarning = QString::fromStdString(TakeSettingsWarning());

    DialogUnits du(font());
    // The dialog's own size is the smallest; the list and the preview grow.
    setMinimumSize(du.Size(500, 344));
    resize(minimumSize());
    CreateControls(du);
    SetUpLayout();
    // Opened larger than the smallest size where the screen has room, so
    // that the list shows more than two rows; at the last place and size
    // when they still fit, always with the title bar on the screen.
    PlaceMainWindow(this, minimumSize() + QSize(160, 170), m_Settings.strWindowPlace);
    m_pPanel->SetFromSettings();
    m_pCopyWhenDone->setChecked(m_Settings.bCopyToPspWhenDone);
    m_pPanel->showMessage = [this](const QString& text) { Message(text); };
    m_pSaveTimer = new QTimer(this);
    m_pSaveTimer->setSingleShot(true);
    connect(m_pSaveTimer, &QTimer::timeout, this, &CMainDlg::SaveChanges);
    WatchSettingsControls();

    // The batch reports by its own index, 0 for the first job handed to Run; the slots find the
    // row's item for it through m_batchItems.
    m_pBatch = std::make_unique<CBatchDriver>(this, m_Prompts);
    m_pBatch->Batch().RecoverFolder(m_Settings.strOutputFolder);  // what a killed run left there
    connect(m_pBatch.get(), &CBatchDriver::transferRequested, this, &CMainDlg::onTransferToPsp);
    connect(m_pBatch.get(), &CBatchDriver::jobBegins, this, &CMainDlg::onJobBegins);
    connect(m_pBatch.get(), &CBatchDriver::jobEnded, this, [this](int index, const BatchJobResult& r) {
        if (index < 0 || size_t(index) >= m_batchItems.size()) return;
        // Goes first, so that a placed thumbnail left without a playable video is gone before the
        // row takes the result.
        TakeBackPlacedThumb(m_batchItems[size_t(index)], r);
        ApplyResult(m_batchItems[size_t(index)], r);
    });
    connect(m_pBatch.get(), &CBatchDriver::batchOver, this, [this](const std::vector<BatchJobResult>& results) {
        // Applies the results once more at the end, as far as both vectors reach: with 3 results
        // and 2 items, 2 are applied.
        for (size_t k = 0; k < results.size() && k < m_batchItems.size(); ++k) ApplyResult(m_batchItems[k], results[k]);
    });
    connect(m_pBatch.get(), &CBatchDriver::closePreviewRequested, this, [this] { m_pPreview->Release(); });
    m_pLoading = std::make_unique<LoadingDialog>(this);

    // No screen saver and no idle sleep while the window exists.
    m_pInhibitor = std::make_unique<platform::IdleInhibitor>(kCaption, "Converting videos for the PSP");
}

CMainDlg::~CMainDlg() {
    // Hidden while the window is still whole: a field that loses the focus
    // now commits its value, and that is saved below. Once the window is
    // being taken apart, nothing may reach its slots any more.
    hide();
    // The child widgets are deleted by the base class, after this class's own members are gone; a
    // slot called from there would use destroyed members.
    for (QObject* child : findChildren<QObject*>()) QObject::disconnect(child, nullptr, this, nullptr);
    // The flags tell whether a write is still due: what done has written is not written again
    // unless something changed since. A failed settings write leaves its flag false and is tried
    // once more here.
    if (!m_bSettingsSaved) SaveSettingsNow();
    if (!m_bJobListSaved) SaveJobListNow();
    if (m_pPreview) m_pPreview->Release();
    m_pInhibitor.reset();
}

// Positions and sizes are dialog units, which du converts with the window's font. SetUpKeyboard
// comes last, because it reaches into the list, the panel, the preview and the buttons made here.
void CMainDlg::CreateControls(const DialogUnits& du) {
    // The tab order follows the order of creation.
    m_pList = new CJobList(this);
    du.Place(m_pList, 7, 7, 462, 114);
    // Loaded at 107 x 82, the size of the row frame.
    m_pList->SetFramePicture(ToQImage(media::LoadImage(CJobList::kFrameWidth, CJobList::kFrameHeight,
                                                       GetAppFolder() + "back.bmp")));
    connect(m_pList, &CJobList::filesDropped, this, &CMainDlg::AddFiles);
    connect(m_pList, &CJobList::titleEdited, this, &CMainDlg::onRowTitleEdited);

    m_pAdd = MakeIconButton(this, du, "1008", "Add Video files", ArtIcon::Add, 477, 7, 16, 14);
    m_pDelete = MakeIconButton(this, du, "1009", "Delete", ArtIcon::Delete, 477, 31, 16, 14);
    m_pMoveUp = MakeIconButton(this, du, "1010", "Move Up", ArtIcon::MoveUp, 477, 55, 16, 14);
    m_pMoveDown = MakeIconButton(this, du, "1011", "Move Down", ArtIcon::MoveDown, 477, 79, 16, 14);
    m_pEditMovie = MakeIconButton(this, du, "1066", "Edit Movie", ArtIcon::EditMovie, 477, 103, 16, 14);
    connect(m_pAdd, &QAbstractButton::clicked, this, &CMainDlg::OnButtonaddfile);
    connect(m_pDelete, &QAbstractButton::clicked, this, &CMainDlg::onDeleteClicked);
    connect(m_pMoveUp, &QAbstractButton::clicked, this, &CMainDlg::onMoveUpClicked);
    connect(m_pMoveDown, &QAbstractButton::clicked, this, &CMainDlg::onMoveDownClicked);
    connect(m_pEditMovie, &QAbstractButton::clicked, this, &CMainDlg::onEditMovieClicked);

    m_pPanel = new CSettingsPanel(this, du, m_Settings);
    connect(m_pPanel, &CSettingsPanel::itemTextsChanged, this, &CMainDlg::RefreshItemTexts);
    connect(m_pPanel->AdvancedButton(), &QAbstractButton::clicked, this, &CMainDlg::onAdvancedClicked);

    m_pPreview = new CPreviewPane(this, du);
    connect(m_pPreview->PlayButton(), &QAbstractButton::clicked, this, &CMainDlg::onPlayClicked);
    connect(m_pPreview->StopButton(), &QAbstractButton::clicked, this, &CMainDlg::onStopClicked);
    connect(m_pPreview->GrabButton(), &QAbstractButton::clicked, this, &CMainDlg::onGrabClicked);
    m_pPreview->SetMessageBox([this](const QString& text) {
        if (m_Prompts.message) m_Prompts.message(this, text);
    });

    m_pAbout = MakePictureButton(this, du, "1016", "About", ArtPicture::About, 7, 289, 29, 29);
    m_pHelp = MakePictureButton(this, du, "1017", "Help", ArtPicture::Help, 46, 289, 29, 29);
    m_pHome = MakePictureButton(this, du, "1018", "Home", ArtPicture::Home, 85, 289, 29, 29);
    m_pPsp = MakePictureButton(this, du, "1061", "Copy video files to PSP", ArtPicture::Psp, 174, 289, 29, 29);
    m_pStart = MakePictureButton(this, du, "1021", "Start now", ArtPicture::Start, 430, 277, 63, 60);
    // At the end of a batch its converted videos go to the PSP plugged in.
    m_pCopyWhenDone = new QCheckBox(QStringLiteral("Copy to the PSP when done"), this);
    m_pCopyWhenDone->setObjectName(QStringLiteral("copyWhenDone"));
    m_pCopyWhenDone->setToolTip(QStringLiteral(
        "When the batch is over, its converted videos are copied to the PSP connected in USB mode"));
    du.Place(m_pCopyWhenDone, 214, 299, 110, 10);
    // clicked comes from the user alone; the setChecked in the constructor does not raise it, so
    // restoring the setting marks nothing as changed.
    connect(m_pCopyWhenDone, &QCheckBox::clicked, this, [this](bool on) {
        m_Settings.bCopyToPspWhenDone = on;
        SettingsChanged();
    });
    connect(m_pAbout, &QAbstractButton::clicked, this, &CMainDlg::onAboutClicked);
    connect(m_pHelp, &QAbstractButton::clicked, this, &CMainDlg::onHelpClicked);
    connect(m_pHome, &QAbstractButton::clicked, this, &CMainDlg::onHomeClicked);
    connect(m_pPsp, &QAbstractButton::clicked, this, &CMainDlg::onPspClicked);
    connect(m_pStart, &QAbstractButton::clicked, this, &CMainDlg::OnBtnStartconvert);
    SetUpKeyboard();
}

void CMainDlg::SetUpKeyboard() {
    // Tab reads the window column by column: the list and its buttons, the
    // output folder, the preview, the settings, then the bottom row.
    CSettingsPanel* p = m_pPanel;
    SetReadingTabOrder({m_pList, m_pAdd, m_pDelete, m_pMoveUp, m_pMoveDown, m_pEditMovie, p->FolderEdit(),
                        p->FolderButton(), m_pPreview->PlayButton(), m_pPreview->StopButton(),
                        m_pPreview->GrabButton(), m_pPreview->PositionSlider(), p->ProfileBox(), p->FormatBox(),
                        p->ResolutionBox(), p->FramerateBox(), p->VideoEdit(), p->LetterboxBox(), p->AudioEdit(), p->ChannelsBox(),
                        p->VolumeSlider(), p->AdvancedButton(), m_pAbout, m_pHelp, m_pHome, m_pPsp, m_pCopyWhenDone,
                        m_pStart});
    PressFocusedButtonOnEnter(this);
    // Delete in the list removes the selected row as the Delete button does.
    auto* del = new QShortcut(QKeySequence::Delete, m_pList, nullptr, nullptr, Qt::WidgetShortcut);
    // The shortcut works only while the list itself has the focus, so Delete typed in a text
    // field, a row's title editor included, still edits the text.
    connect(del, &QShortcut::activated, this, &CMainDlg::onDeleteClicked);
    // The slots in the table take no argument and return nothing, so one member pointer type fits
    // them and a single loop makes the shortcuts.
    struct Key {
        QKeySequence keys;
        void (CMainDlg::*slot)();
    };
    // Return and the keypad's Enter are different keys to Qt, so the start command is listed for
    // both.
    const Key keys[] = {
        {QKeySequence(Qt::CTRL | Qt::Key_O), &CMainDlg::OnButtonaddfile},
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O), &CMainDlg::OnButtonaddfolder},
        {QKeySequence(Qt::CTRL | Qt::Key_Up), &CMainDlg::onMoveUpClicked},
        {QKeySequence(Qt::CTRL | Qt::Key_Down), &CMainDlg::onMoveDownClicked},
        {QKeySequence(Qt::Key_F1), &CMainDlg::onHelpClicked},
        {QKeySequence(Qt::CTRL | Qt::Key_Return), &CMainDlg::OnBtnStartconvert},
        {QKeySequence(Qt::CTRL | Qt::Key_Enter), &CMainDlg::OnBtnStartconvert},
        {QKeySequence(Qt::CTRL | Qt::Key_E), &CMainDlg::onEditMovieClicked},
        {QKeySequence(Qt::CTRL | Qt::Key_T), &CMainDlg::onTracksClicked},
    };
    for (const Key& k : keys) {
        auto* shortcut = new QShortcut(k.keys, this);
        connect(shortcut, &QShortcut::activated, this, k.slot);
    }
    // Ctrl+Q closes the window as its close box does, keeping the list.
    auto* quit = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), this);
    connect(quit, &QShortcut::activated, this, &QWidget::close);

    // The Add button's and the list's menus: files, a folder, and the row commands.
    auto* addMenu = new QMenu(this);
    // What follows the tab is just shown in the menu's key column; the keys themselves work
    // through the shortcuts made above.
    addMenu->addAction(QStringLiteral("Add Video files...\tCtrl+O"), this, &CMainDlg::OnButtonaddfile);
    addMenu->addAction(QStringLiteral("Add Folder...\tCtrl+Shift+O"), this, &CMainDlg::OnButtonaddfolder);
    m_pAdd->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_pAdd, &QWidget::customContextMenuRequested, this,
            [this, addMenu](const QPoint& at) { addMenu->popup(m_pAdd->mapToGlobal(at)); });
    m_pList->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_pList, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // Built anew for each request, so that the row commands are there only if a row is
        // selected at that moment.
        QMenu menu(this);
        menu.addAction(QStringLiteral("Add Video files...\tCtrl+O"), this, &CMainDlg::OnButtonaddfile);
        menu.addAction(QStringLiteral("Add Folder...\tCtrl+Shift+O"), this, &CMainDlg::OnButtonaddfolder);
        if (m_pList->SelectedRow() >= 0) {
            menu.addSeparator();
            menu.addAction(QStringLiteral("Edit Movie...\tCtrl+E"), this, &CMainDlg::onEditMovieClicked);
            menu.addAction(QStringLiteral("Tracks...\tCtrl+T"), this, &CMainDlg::onTracksClicked);
            menu.addAction(QStringLiteral("Move Up\tCtrl+Up"), this, &CMainDlg::onMoveUpClicked);
            menu.addAction(QStringLiteral("Move Down\tCtrl+Down"), this, &CMainDlg::onMoveDownClicked);
            menu.addAction(QStringLiteral("Delete\tDelete"), this, &CMainDlg::onDeleteClicked);
        }
        // The list is a scroll area, whose request gives the position in viewport coordinates;
        // mapping it from the list itself would shift the menu by the frame.
        menu.exec(m_pList->viewport()->mapToGlobal(at));
    });
}

// The window still has its minimum size here, the same size CMainLayout is given; PlaceMainWindow
// enlarges it afterwards.
void CMainDlg::SetUpLayout() {
    using A = CMainLayout::Anchor;
    m_pLayout = std::make_unique<CMainLayout>(minimumSize());
    CSettingsPanel* p = m_pPanel;
    m_pLayout->Add(m_pList, A::List);
    for (QWidget* w : {static_cast<QWidget*>(m_pAdd), static_cast<QWidget*>(m_pDelete), static_cast<QWidget*>(m_pMoveUp),
                       static_cast<QWidget*>(m_pMoveDown), static_cast<QWidget*>(m_pEditMovie)})
        m_pLayout->Add(w, A::ListSide);
    m_pLayout->Add(p->FolderLabel(), A::BelowList);
    m_pLayout->Add(p->FolderEdit(), A::BelowListWide);
    m_pLayout->Add(p->FolderButton(), A::BelowListRight);
    m_pLayout->Add(m_pPreview->Screen(), A::Screen);
    for (QWidget* w : {static_cast<QWidget*>(m_pPreview->PlayButton()), static_cast<QWidget*>(m_pPreview->StopButton()),
                       static_cast<QWidget*>(m_pPreview->GrabButton()), static_cast<QWidget*>(m_pPreview->TimeText())})
        m_pLayout->Add(w, A::BelowScreen);
    m_pLayout->Add(m_pPreview->PositionSlider(), A::BelowScreenWide);
    m_pLayout->Add(p, A::RightMiddle);
    // The check box and the buttons have different pointer types; the casts give the braced list
    // the one type it needs.
    for (QWidget* w : {static_cast<QWidget*>(m_pAbout), static_cast<QWidget*>(m_pHelp), static_cast<QWidget*>(m_pHome),
                       static_cast<QWidget*>(m_pPsp), static_cast<QWidget*>(m_pCopyWhenDone)})
        m_pLayout->Add(w, A::Bottom);
    m_pLayout->Add(m_pStart, A::BottomRight);
}

void CMainDlg::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    // A resize can come before SetUpLayout has made the layout.
    if (m_pLayout) m_pLayout->Apply(size());
}

void CMainDlg::Message(const QString& text) {
    // An empty prompt means that the text is dropped.
    if (m_Prompts.message) m_Prompts.message(this, text);
}

// Falls back to Message, so the text is shown as long as one of the two prompts is set.
void CMainDlg::Inform(const QString& text) {
    if (m_Prompts.information)
        m_Prompts.information(this, text);
    else
        Message(text);
}

// The gate for commands that must not run in the middle of adding or converting. m_pBatch is
// tested because the constructor makes it late, after the controls.
bool CMainDlg::IsBusy() const { return m_bAdding || (m_pBatch && m_pBatch->IsRunning()); }

// ---------------------------------------------------------------------------
// The job list.

void CMainDlg::OnButtonaddfile() {
    if (IsBusy()) return;
    // The prompt works with a local copy; the setting follows below, and only if the folder
    // differs.
    QString folder = QString::fromStdString(m_Settings.strAddFolder);
    QStringList paths = m_Prompts.openFiles ? m_Prompts.openFiles(this, folder) : QStringList();
    LogMessage(kLogDebug, "nRetValue=%d, Add media file in OnButtonaddfile", paths.isEmpty() ? 2 : 1);
    // The folder looked in last, for the next Add.
    if (!paths.isEmpty()) folder = QFileInfo(paths.first()).absolutePath();
    // Compared first, so that picking files from the same folder again causes no write of the
    // settings.
    if (!folder.isEmpty() && folder.toStdString() != m_Settings.strAddFolder) {
        m_Settings.strAddFolder = folder.toStdString();
        SettingsChanged();
    }
    if (paths.isEmpty()) return;
    AddFiles(paths);
}

void CMainDlg::OnButtonaddfolder() {
    if (IsBusy()) return;
    QString last = QString::fromStdString(m_Settings.strAddFolder);
    const QString folder = m_Prompts.openFolder ? m_Prompts.openFolder(this, last) : QString();
    // last differs from the setting only if the prompt changed it; it is kept even when no folder
    // was returned.
    if (!last.isEmpty() && last.toStdString() != m_Settings.strAddFolder) {
        m_Settings.strAddFolder = last.toStdString();
        SettingsChanged();
    }
    if (folder.isEmpty()) return;
    AddFiles({folder});
}

namespace {
// The path that names the same file however it was written.
std::string SameFileKey(const std::string& path) {
    // Links, . and .. are resolved as far as the path exists: /v/x/../a.avi and /v/a.avi give the
    // same key when x is a plain folder. On an error the path as written serves as the key.
    std::error_code ec;
    std::filesystem::path p = std::filesystem::weakly_canonical(path, ec);
    return ec ? path : p.string();
}
}  // namespace

// Works in three steps: folders are replaced by the videos under them, the files are added one by
// one with events processed in between, and what went wrong is told once the loading window is
// gone. An empty list or a call during another add or a batch does nothing.
void CMainDlg::AddFiles(const QStringList& given) {
    if (given.isEmpty() || IsBusy()) return;
    // Folders stand for the video files under them.
    QStringList paths;
    QStringList emptyFolders;
    for (const QString& path : given) {
        if (GetPathKind(path.toStdString()) == 2) {
            const std::vector<std::string> found = media::VideoFilesUnder(path.toStdString());
            if (found.empty()) emptyFolders << path;
            for (const std::string& f : found) paths << QString::fromStdString(f);
        } else {
            paths << path;
        }
    }
    std::set<std::string> inList;
    // Keys instead of plain paths, so that a file is recognised under another spelling too.
    for (const auto& item : m_Items) inList.insert(SameFileKey(item->filepath));
    QStringList already;

    QList<NotOpenedFile> notOpened;
    // Set before processEvents can deliver anything, so that IsBusy turns away a drop, a click or
    // a close request that comes in the middle of the loop.
    m_bAdding = true;
    m_pLoading->show();
    for (const QString& path : paths) {
        const std::string key = SameFileKey(path.toStdString());
        if (inList.count(key)) {
            already << path;
            continue;
        }
        // A file that failed leaves no key, so a second mention of it is tried again; a second
        // mention of an added one ends up in already.
        if (AddOneFile(path, notOpened)) inList.insert(key);
        QCoreApplication::processEvents();
        if (m_bQuitRequested) break;  // the window is closing: the rest is not added
    }
    // One rebuild of m_Jobs for the whole lot, because AddOneFile leaves the table as it was. A
    // break out of the loop comes through here too, so the rows added so far are covered.
    GetSourceInformation();
    // The window is enabled again and no longer busy before the prompts below, which take it as
    // their parent.
    m_pLoading->hide();
    m_bAdding = false;

    // Every file that could not be opened, in one window.
    if (!notOpened.isEmpty() && m_Prompts.notOpened) m_Prompts.notOpened(this, notOpened);
    if (!emptyFolders.isEmpty())
        Inform(QStringLiteral("No video files were found in %1.").arg(emptyFolders.join(QStringLiteral(", "))));
    if (already.size() == 1)
        Inform(QStringLiteral("%1 is already in the list; it was not added again.").arg(already[0]));
    else if (already.size() > 1)
        Inform(QStringLiteral("These files are already in the list; they were not added again:\n%1")
                   .arg(already.join(QLatin1Char('\n'))));
}

// Returns null when the file could not be opened, with the reason appended to notOpened; otherwise
// the new item, which m_Items owns. The caller has to run GetSourceInformation afterwards.
VideoItemData* CMainDlg::AddOneFile(const QString& path, QList<NotOpenedFile>& notOpened) {
    // Messages go over the loading window: this one is disabled meanwhile.
    QWidget* owner = m_pLoading->IsShown() ? m_pLoading->Popup() : this;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    media::AddMediaResult r = media::AddMediaFile(path.toStdString(), m_Settings);
    if (!r.added()) {
        const media::OpenProblem problem = media::ExplainOpenProblem(path.toStdString(), r.nStatus);
        QApplication::restoreOverrideCursor();
        notOpened.append({path, QString::fromStdString(problem.headline), QString::fromStdString(problem.reason)});
        return nullptr;
    }
    QApplication::restoreOverrideCursor();
    if (!r.strGrabMessage.empty() && m_Prompts.message)
        m_Prompts.message(owner, QString::fromStdString(r.strGrabMessage));
    // The picture and the address are taken before the move below, which leaves r.item empty.
    QImage thumb = r.item->pThumbImage ? ToQImage(*r.item->pThumbImage) : QImage();
    VideoItemData* added = r.item.get();
    // The item and its row are appended together, which keeps index i the same in m_Items and in
    // the list.
    m_Items.push_back(std::move(r.item));
    m_pList->AppendRow(QString::fromStdString(r.strItemText), thumb);
    ShowRowTitle(m_pList->count() - 1);
    ListChanged();
    return added;
}

// The leading :: reaches the free function that the method's own name hides. m_Jobs is indexed by
// row, so it has to be rebuilt after items are added, removed, swapped or edited.
void CMainDlg::GetSourceInformation() { m_Jobs = ::GetSourceInformation(m_Items, m_Settings); }

void CMainDlg::RefreshItemTexts() {
    // Works from m_Jobs, so after a change to an item GetSourceInformation has to run first. The
    // loop below stops at the shorter of the texts and the rows.
    std::vector<std::string> texts = media::RefreshItemTexts(m_Jobs, m_Settings);
    for (size_t i = 0; i < texts.size() && int(i) < m_pList->count(); ++i)
        m_pList->SetRowText(int(i), QString::fromStdString(texts[i]));
}

void CMainDlg::onDeleteClicked() {
    // Taken before the removal, because OnRowDeleted is given the old count.
    const int countBefore = m_pList->count();
    const int row = m_pList->SelectedRow();
    if (row < 0 || row >= int(m_Items.size())) return;
    m_pList->RemoveRow(row);
    // A thumbnail grabbed for the row and still waiting goes with it.
    const QString held = StateOfRow(row).grabbedThumb;
    // Only a file in the folder for held thumbnails is deleted; one that lies anywhere else stays
    // on the disk.
    if (!held.isEmpty() && QFileInfo(held).absolutePath() == QString::fromStdString(HeldThumbFolder()))
        QFile::remove(held);
    // Erased while the item still exists: its address is the key, and a later item could be given
    // the same address and inherit the old state.
    m_RowStates.erase(m_Items[size_t(row)].get());
    m_Items.erase(m_Items.begin() + row);
    GetSourceInformation();
    m_pPreview->OnRowDeleted(row, countBefore);
    ListChanged();
    update();
}

void CMainDlg::onMoveUpClicked() { MoveSelectedRow(-1); }
void CMainDlg::onMoveDownClicked() { MoveSelectedRow(+1); }

// direction is -1 or +1; row 0 moved up gives j = -1, and nothing happens. The row states need no
// change, since swapping the pointers leaves the items at their addresses.
void CMainDlg::MoveSelectedRow(int direction) {
    const int i = m_pList->SelectedRow();
    if (m_pList->count() == 0 || i < 0) return;
    const int j = i + direction;
    if (j < 0 || j >= m_pList->count() || j >= int(m_Items.size())) return;
    std::swap(m_Items[i], m_Items[j]);
    m_pList->SwapRows(i, j);
    // SwapRows exchanges what the rows show, not the selection, so the selection is moved along
    // here and a repeated click goes on moving the same job.
    m_pList->SelectRow(j);
    // The preview keeps a row number of its own, which has to follow the swap.
    m_pPreview->OnRowsSwapped(i, j);
    GetSourceInformation();
    ListChanged();
    update();
}

// ---------------------------------------------------------------------------
// Commands of the other windows; each has its own small slot.

void CMainDlg::onEditMovieClicked() {
    const int row = m_pList->SelectedRow();
    if (m_pList->count() == 0 || row < 0 || row >= int(m_Items.size())) return;
    VideoItemData* item = m_Items[row].get();
    // The editor is given the item itself, so the old values are kept here to see afterwards what
    // changed.
    const double startBefore = item->dStartTime, endBefore = item->dEndTime;
    const CropChoice cropBefore = item->crop;
    const std::string titleBefore = item->strTitle;
    CMovieEditorDlg editor(item, this, m_Prompts.message);
    if (editor.exec() != QDialog::Accepted) return;
    // The table is rebuilt from the edited item first, then the row texts are made from the table.
    GetSourceInformation();
    RefreshItemTexts();
    ShowRowTitle(row);
    // A new title alone is worth saving but leaves the row's outcome in place.
    if (item->strTitle != titleBefore) ListChanged();
    // Another range or crop is another job: the last outcome no longer holds.
    if (item->dStartTime != startBefore || item->dEndTime != endBefore || !(item->crop == cropBefore)) {
        ListChanged();
        // Back to None, so that the start command counts the row as not converted and takes it
        // again. A thumbnail grabbed for the row is kept.
        RowState& state = m_RowStates[item];
        state.outcome = JobOutcome::None;
        state.outcomeText.clear();
        state.outputFile.clear();
        ShowRowState(row);
    }
}

void CMainDlg::onTracksClicked() {
    const int row = m_pList->SelectedRow();
    if (IsBusy() || row < 0 || row >= int(m_Items.size())) return;
    VideoItemData& item = *m_Items[row];
    CTracksDlg dlg(this, media::ProbeTracks(item.filepath), item.tracks);
    if (dlg.exec() != QDialog::Accepted) return;
    // Copied before the assignment, so that accepting an unchanged choice does not clear the
    // outcome.
    const TrackChoice before = item.tracks;
    item.tracks = dlg.Choice();
    GetSourceInformation();
    RefreshItemTexts();
    // Other tracks make another job: the last outcome no longer holds.
    if (!(item.tracks == before)) {
        ListChanged();
        RowState& state = m_RowStates[&item];
        state.outcome = JobOutcome::None;
        state.outcomeText.clear();
        state.outputFile.clear();
        ShowRowState(row);
    }
}

void CMainDlg::onPlayClicked() {
    // Brings the table up to date with the items and the settings, since the preview plays from
    // it.
    GetSourceInformation();
    m_pPreview->Play(m_pList->SelectedRow(), m_Jobs);
}

void CMainDlg::onStopClicked() { m_pPreview->Stop(); }

void CMainDlg::onGrabClicked() {
    GetSourceInformation();
    // The row the preview is on, which need not be the selected one.
    const int row = m_pPreview->m_nPreviewIndex;
    if (!m_pPreview->IsActive() || row < 0 || row >= int(m_Jobs.size())) {
        Message(QStringLiteral("No PSP thumbnail was made: play a file first. The thumbnail is the picture the "
                               "preview shows."));
        return;
    }
    // The picture waits beside the job list under a name of its own; the
    // batch's numbers and format give it its THM name when the job runs.
    static int grabs = 0;
    const std::string folder = HeldThumbFolder();
    CreateFolderPath(folder);
    // For process 412, time 5000 and the first grab the name is grab-412-5000-1.THM. The counter
    // tells two grabs in the same millisecond apart, the process number two programs running at
    // once.
    const std::string held = JoinPath(folder + "/", "grab-" + std::to_string(long(::getpid())) + "-" +
                                                        std::to_string(QDateTime::currentMSecsSinceEpoch()) + "-" +
                                                        std::to_string(++grabs) + ".THM");
    // The grab gets a changed copy of the table, so the waiting name does not get into m_Jobs.
    SourceTable table = m_Jobs;
    table[size_t(row)].strThmFile = held;
    const QString thm = QString::fromStdString(held);
    const QString source = QString::fromStdString(m_Jobs[size_t(row)].filepath);
    const bool ran = m_pPreview->GrabThumb(table);
    const QFileInfo after(thm);
    // Success is judged by the file as well: it must exist, hold something and load as a picture.
    const QImage picture = ran && after.exists() && after.size() > 0 ? QImage(thm) : QImage();
    if (picture.isNull()) {
        // Whatever an unsuccessful grab wrote is removed, so that no unusable picture stays in the
        // folder.
        QFile::remove(thm);
        std::string reason = engine_last_error();
        // The engine may have nothing to say, so the message falls back on whether the grab ran at
        // all.
        if (reason.empty()) reason = ran ? "the picture could not be made" : "the preview position is not known";
        LogMessage(kLogWarn, "No PSP thumbnail made for %s: %s", source.toUtf8().constData(), reason.c_str());
        // Both texts go in with one arg call, so a %2 in the file's name is not taken for the
        // place of the reason.
        Message(QStringLiteral("No PSP thumbnail was made for %1: %2.").arg(source, QString::fromStdString(reason)));
        return;
    }
    RowState& state = m_RowStates[m_Items[size_t(row)].get()];
    const QString previous = state.grabbedThumb;
    // A second grab replaces the first one's file. An older file in another folder is not deleted;
    // the row just stops pointing to it.
    if (!previous.isEmpty() && previous != thm && QFileInfo(previous).absolutePath() == QFileInfo(thm).absolutePath())
        QFile::remove(previous);
    state.grabbedThumb = thm;
    ShowRowState(row);
    ListChanged();
    LogMessage(kLogInfo, "PSP thumbnail of %s grabbed into %s", source.toUtf8().constData(), held.c_str());
    Inform(QStringLiteral("The PSP thumbnail of %1 was saved as %2.\nThe conversion keeps it for this file.")
                .arg(source, thm));
}

void CMainDlg::onAboutClicked() {
    CAboutDlg about(this);
    about.exec();
}

void CMainDlg::onHelpClicked() {
    OpenHelpPage(this, [this](const QString& text) { Message(text); });
}

void CMainDlg::onHomeClicked() {
    OpenHomePage(this, [this](const QString& text) { Message(text); });
}

void CMainDlg::onPspClicked() {
    // Takes the output folder of the settings, whereas onTransferToPsp is given its folder by the
    // batch.
    CCopyToPspDlg dlg(m_Settings.strOutputFolder, this);
    dlg.exec();
}

void CMainDlg::onTransferToPsp(const QString& folder) {
    CCopyToPspDlg dlg(folder.toStdString(), this);
    dlg.exec();
}

void CMainDlg::onAdvancedClicked() {
    CAdvancedSettingsDlg dlg(this, m_Settings.b2PassEncode, m_Settings.nVideoFileNumber,
                             m_Settings.bShutdownComputer, QString::fromStdString(m_Settings.strAudioLanguage),
                             QString::fromStdString(m_Settings.strSubtitleLanguage), m_Settings.nDeinterlaceIndex);
    // The values are copied out of the dialog after OK only, so Cancel changes no setting and
    // causes no write.
    if (dlg.exec() != QDialog::Accepted) return;
    m_Settings.b2PassEncode = dlg.m_b2Pass;
    m_Settings.nVideoFileNumber = dlg.m_nFileNumber;
    m_Settings.bShutdownComputer = dlg.m_bShutdown;
    m_Settings.strAudioLanguage = dlg.m_strAudioLanguage.toStdString();
    m_Settings.strSubtitleLanguage = dlg.m_strSubtitleLanguage.toStdString();
    m_Settings.nDeinterlaceIndex = dlg.m_nDeinterlace;
    SettingsChanged();
}

void CMainDlg::OnBtnStartconvert() {
    if (m_bAdding || m_pBatch->IsRunning()) return;
    if (m_Items.empty()) return;
    // A folder typed but not yet taken (Ctrl+Return from the field) counts.
    if (!m_pPanel->CommitTypedFolder()) return;
    // Only the rows not converted yet; the converted ones again only on request.
    std::vector<int> rows;
    // With three rows of which the middle one is converted, rows becomes 0 and 2.
    for (int i = 0; i < int(m_Items.size()); ++i)
        if (StateOfRow(i).outcome != JobOutcome::Converted) rows.push_back(i);
    if (rows.empty()) {
        const QString question =
            m_Items.size() == 1
                ? QStringLiteral("The file in the list has been converted already.\nConvert it again?")
                : QStringLiteral("Every file in the list has been converted already.\nConvert them all again?");
        // Without a question prompt nobody can agree, so nothing is converted a second time.
        if (!m_Prompts.question || !m_Prompts.question(this, question)) return;
        for (int i = 0; i < int(m_Items.size()); ++i) rows.push_back(i);
    }
    // The batch gets copies of the items, while m_batchItems holds the addresses of the originals
    // at the same index: for rows 0 and 2, batch index 1 stands for row 2.
    VideoItemList jobs;
    m_batchItems.clear();
    for (int row : rows) {
        jobs.push_back(std::make_unique<VideoItemData>(*m_Items[size_t(row)]));
        m_batchItems.push_back(m_Items[size_t(row)].get());
    }
    // The batch's slots look things up in m_batchItems and m_placedThumbs while Run works, so both
    // are cleared only after it has returned.
    m_pBatch->Run(jobs, m_Settings);
    m_batchItems.clear();
    m_placedThumbs.clear();
    GetSourceInformation();
}

// ---------------------------------------------------------------------------
// Start-up and shut-down.

bool CMainDlg::SaveSettingsNow() {
    // The place to open at next time: the normal place of a maximised window.
    if (m_bWasShown)
        m_Settings.strWindowPlace = PlaceText(isMaximized() || isFullScreen() ? normalGeometry() : geometry());
    m_bSettingsSaved = SaveSettings(m_Settings);
    if (!m_bSettingsSaved)
        LogMessage(kLogWarn, "Settings not saved to %s", SettingsFilePath().c_str());
    return m_bSettingsSaved;
}

// accept, reject and the close box all lead here, so this is where a closing window saves.
void CMainDlg::done(int result) {
    // The close box and Ctrl+Q end the window, but never in the middle of
    // a batch or while files are being added. The list is kept for the
    // next start.
    if (IsBusy()) return;
    // Both the settings and the list are written below whatever the dirty flags say, so a write
    // still waiting on the timer is dropped.
    m_pSaveTimer->stop();
    m_bListDirty = m_bSettingsDirty = false;
    SaveSettingsNow();
    SaveJobListNow();
    m_pPreview->Release();
    QDialog::done(result);
}

void CMainDlg::keyPressEvent(QKeyEvent* event) {
    // Escape closes only an empty window: one key must not throw the list
    // away (a second Escape after closing a dialog, say).
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && !m_Items.empty()) {
        event->accept();
        return;
    }
    // With an empty list Escape reaches QDialog, which rejects and so runs done.
    QDialog::keyPressEvent(event);
}

void CMainDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!m_bWasShown && !m_strSettingsWarning.isEmpty()) {
        // Told once, over the window, once it is up.
        QTimer::singleShot(0, this, [this] {
            // Taken and cleared before Message, which may run an event loop of its own, so that
            // the text cannot come up twice.
            const QString text = m_strSettingsWarning;
            m_strSettingsWarning.clear();
            if (!text.isEmpty()) Message(text);
        });
    }
    // From here on SaveSettingsNow stores the window's place; a window that was not shown leaves
    // the stored place untouched.
    m_bWasShown = true;
    // The window manager's real frame is known only once the window is up,
    // and comes a moment later on some: check now and again then.
    QTimer::singleShot(0, this, [this] { KeepFrameOnScreen(this); });
    QTimer::singleShot(400, this, [this] { KeepFrameOnScreen(this); });
}

void CMainDlg::closeEvent(QCloseEvent* event) {
    if (IsBusy()) {
        event->ignore();
        return;
    }
    // QDialog turns the close into reject, which ends in done, where the saving happens.
    QDialog::closeEvent(event);
}

void CMainDlg::changeEvent(QEvent* event) {
    // The caption stays the program's own.
    if (event->type() == QEvent::WindowTitleChange && !m_bCaptionGuard &&
        windowTitle() != QString::fromLatin1(kCaption)) {
        // Setting the title sends this same event again; the guard keeps that inner round from
        // setting it once more.
        m_bCaptionGuard = true;
        setWindowTitle(QString::fromLatin1(kCaption));
        m_bCaptionGuard = false;
    }
    QDialog::changeEvent(event);
}

// ---------------------------------------------------------------------------
// Keeping the list and the settings while the window runs.

void CMainDlg::WatchSettingsControls() {
    // activated and clicked come from the user alone, but textChanged and valueChanged also come
    // when code sets a value. That is why these connections may be made only after the panel has
    // been filled.
    CSettingsPanel* p = m_pPanel;
    for (QComboBox* box : {p->ProfileBox(), p->FormatBox(), p->ResolutionBox(), p->FramerateBox(), p->ChannelsBox(),
                           p->AspectBox()})
        if (box) connect(box, &QComboBox::activated, this, &CMainDlg::SettingsChanged);
    connect(p->LetterboxBox(), &QCheckBox::clicked, this, &CMainDlg::SettingsChanged);
    connect(p->VideoEdit(), &QLineEdit::textChanged, this, &CMainDlg::SettingsChanged);
    connect(p->AudioEdit(), &QLineEdit::textChanged, this, &CMainDlg::SettingsChanged);
    connect(p->VolumeSlider(), &QSlider::valueChanged, this, &CMainDlg::SettingsChanged);
    connect(p->FolderEdit(), &QLineEdit::editingFinished, this, &CMainDlg::SettingsChanged);
    connect(p->FolderButton(), &QAbstractButton::clicked, this, &CMainDlg::SettingsChanged);
}

void CMainDlg::ListChanged() {
    if (m_bRestoring) return;  // the list being read back is written once it is whole
    // Two marks with different readers: the dirty flag tells SaveChanges what to write, the saved
    // flag tells the destructor that a write is still due if the timer did not get to it.
    m_bListDirty = true;
    m_bJobListSaved = false;
    ScheduleSave();
}

void CMainDlg::SettingsChanged() {
    m_bSettingsDirty = true;
    m_bSettingsSaved = false;
    ScheduleSave();
}

void CMainDlg::ScheduleSave() {
    // A running timer is not started again; otherwise a steady row of changes, a slider being
    // dragged for instance, would put the write off again and again.
    if (!m_pSaveTimer || m_pSaveTimer->isActive()) return;
    // The first change after a quiet second is written at once, the ones
    // after it together a second after the last write.
    const qint64 since = m_sinceSave.isValid() ? m_sinceSave.elapsed() : kSaveGapMs;
    // With a gap of 1000 ms, a last write 300 ms ago gives a wait of 700 ms and one 5000 ms ago
    // gives 0. Before the first write since counts as the full gap, so the wait is 0 as well.
    m_pSaveTimer->start(int(std::clamp<qint64>(kSaveGapMs - since, 0, kSaveGapMs)));
}

bool CMainDlg::SavePending() const { return m_pSaveTimer && m_pSaveTimer->isActive(); }

void CMainDlg::SaveChanges() {
    m_pSaveTimer->stop();
    // The gap to the next write is counted from here, before the writing itself.
    m_sinceSave.start();
    if (m_bListDirty) {
        // Cleared before the write, so that a change marked while it runs is kept for the next
        // one.
        m_bListDirty = false;
        SaveJobListNow();
    }
    if (m_bSettingsDirty) {
        m_bSettingsDirty = false;
        SaveSettingsNow();
    }
}

// The folder lies beside the job list: for a list at /a/b/jobs it is /a/b/Thumbnails. A list file
// set in m_strJobListFile takes the place of the standard one, and the thumbnails move with it.
std::string CMainDlg::HeldThumbFolder() const {
    const std::string list = m_strJobListFile.empty() ? JobListFilePath() : m_strJobListFile;
    return (std::filesystem::path(list).parent_path() / "Thumbnails").string();
}

// Puts the thumbnail waiting for the row under the THM name the batch has given the job. Rows
// without a grabbed thumbnail are left alone, and the job makes its own.
void CMainDlg::onJobBegins(int index, const QString& thmFile) {
    if (index < 0 || size_t(index) >= m_batchItems.size() || thmFile.isEmpty()) return;
    const VideoItemData* item = m_batchItems[size_t(index)];
    auto it = m_RowStates.find(item);
    if (it == m_RowStates.end() || it->second.grabbedThumb.isEmpty()) return;
    // Copied, so that the name does not depend on the entry in m_RowStates.
    const QString held = it->second.grabbedThumb;
    if (held == thmFile) {  // a list of an older version kept it under this very name
        NoteGrabbedThumbnail(thmFile.toStdString(), item->filepath);
        return;
    }
    std::string error;
    if (PlaceGrabbedThumbnail(held.toStdString(), thmFile.toStdString(), item->filepath, &error)) {
        // Noted so that TakeBackPlacedThumb can remove the file if the job ends without a playable
        // video. The held file's name stays in the row's state, so a later run can place it again.
        m_placedThumbs[item] = thmFile;
        LogMessage(kLogInfo, "Grabbed thumbnail %s placed as %s", held.toUtf8().constData(),
                   thmFile.toUtf8().constData());
    } else {
        LogMessage(kLogWarn, "The grabbed thumbnail %s could not be placed (%s); the job makes its own",
                   held.toUtf8().constData(), error.c_str());
    }
}

// Undoes the placing of onJobBegins when the job brought no playable video. isFile is also true
// for a link to a file, so links are ruled out separately and left where they are.
void CMainDlg::TakeBackPlacedThumb(const VideoItemData* item, const BatchJobResult& result) {
    auto it = m_placedThumbs.find(item);
    if (it == m_placedThumbs.end()) return;
    const QString placed = it->second;
    // The entry goes whatever the outcome, as it belongs to this one job; the name was copied
    // above because erasing destroys it.
    m_placedThumbs.erase(it);
    if (HasPlayableOutput(result)) return;
    // No video under the number: its thumbnail must not hold the number either.
    if (QFileInfo(placed).isFile() && !QFileInfo(placed).isSymLink()) QFile::remove(placed);
}

void CMainDlg::CloseOnSignal(int signalNumber) {
    LogMessage(kLogInfo, "Signal %d: the window closes, keeping the list and the settings", signalNumber);
    // AddFiles looks at this flag between files and stops early, which ends the busy state that
    // FinishQuit waits for.
    m_bQuitRequested = true;
    FinishQuit();
}

// Comes back every 50 ms until no other dialog, no adding and no batch is in the way. It cannot
// wait in a loop here: the code that opened the dialog or runs the batch may be further up the
// call stack and goes on only after this call has returned.
void CMainDlg::FinishQuit() {
    if (m_pBatch->IsRunning()) m_pBatch->StopAllForQuit();
    // A dialog over the window ends as by its close box; the progress
    // window goes with its batch.
    QWidget* modal = QApplication::activeModalWidget();
    // The active modal window can be this one, if it was opened with exec; ending it is left to
    // done below.
    const bool other = modal && modal != this && modal != m_pBatch->Progress();
    if (other) {
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
    }
    if (other || IsBusy()) {
        QTimer::singleShot(50, this, &CMainDlg::FinishQuit);
        return;
    }
    // Reached only when nothing is busy, because done returns without closing while IsBusy is
    // true.
    done(QDialog::Rejected);
}
