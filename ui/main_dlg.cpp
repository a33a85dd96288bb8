#include "ui/main_dlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCloseEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QShortcut>
#include <QSlider>

#include "app/job_table.h"
#include "app/log.h"
#include "app/settings.h"
#include "media/add_media.h"
#include "media/image_ops.h"
#include "media/item_text.h"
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
#include "ui/movie_editor_dlg.h"
#include "ui/preview_pane.h"
#include "ui/qt_image.h"
#include "ui/settings_panel.h"
#include "ui/skin.h"
#include "ui/widgets/image_button.h"
#include "ui/widgets/num_edit.h"

#include <QPushButton>

CMainDlg::CMainDlg(QWidget* parent) : QDialog(parent), m_Prompts(UiPrompts::Standard()) {
    setObjectName(QStringLiteral("MainDialog"));
    setWindowTitle(QString::fromLatin1(kCaption));
    setWindowIcon(AppIcon().isNull() ? ApplicationIcon() : AppIcon());
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setFont(DialogFont());
    SkinWindow(this, "Dialog");

    // Settings first: the controls are set from them.
    LoadSettings(m_Settings);

    DialogUnits du(font());
    setFixedSize(du.Size(500, 344));
    CreateControls(du);
    m_pPanel->SetFromSettings();

    m_pBatch = std::make_unique<CBatchDriver>(this, m_Prompts);
    connect(m_pBatch.get(), &CBatchDriver::transferRequested, this, &CMainDlg::onTransferToPsp);
    connect(m_pBatch.get(), &CBatchDriver::closePreviewRequested, this, [this] { m_pPreview->Release(); });
    m_pLoading = std::make_unique<LoadingDialog>(this);

    // No screen saver and no idle sleep while the window exists.
    m_pInhibitor = std::make_unique<platform::IdleInhibitor>(kCaption, "Converting videos for the PSP");
}

CMainDlg::~CMainDlg() {
    if (!m_bSettingsSaved) SaveSettingsNow();
    if (m_pPreview) m_pPreview->Release();
    m_pInhibitor.reset();
}

void CMainDlg::CreateControls(const DialogUnits& du) {
    // The tab order follows the order of creation.
    m_pList = new CJobList(this);
    du.Place(m_pList, 7, 7, 462, 114);
    m_pList->SetFramePicture(ToQImage(media::LoadImage(CJobList::kFrameWidth, CJobList::kFrameHeight,
                                                       GetAppFolder() + "back.bmp")));
    connect(m_pList, &CJobList::filesDropped, this, &CMainDlg::AddFiles);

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
                        p->VolumeSlider(), p->AdvancedButton(), m_pAbout, m_pHelp, m_pHome, m_pPsp, m_pStart});
    PressFocusedButtonOnEnter(this);
    // Delete in the list removes the selected row as the Delete button does.
    auto* del = new QShortcut(QKeySequence::Delete, m_pList, nullptr, nullptr, Qt::WidgetShortcut);
    connect(del, &QShortcut::activated, this, &CMainDlg::onDeleteClicked);
}

bool CMainDlg::IsBusy() const { return m_bAdding || (m_pBatch && m_pBatch->IsRunning()); }

// ---------------------------------------------------------------------------
// The job list.

void CMainDlg::OnButtonaddfile() {
    QStringList paths = m_Prompts.openFiles ? m_Prompts.openFiles(this) : QStringList();
    LogMessage(kLogWarn, "nRetValue=%d, Add media file in OnButtonaddfile", paths.isEmpty() ? 2 : 1);
    if (paths.isEmpty()) return;
    AddFiles(paths);
}

void CMainDlg::AddFiles(const QStringList& paths) {
    if (paths.isEmpty() || IsBusy()) return;
    m_bAdding = true;
    m_pLoading->show();
    for (const QString& path : paths) {
        AddOneFile(path);
        QCoreApplication::processEvents();
    }
    GetSourceInformation();
    m_pLoading->hide();
    m_bAdding = false;
}

void CMainDlg::AddOneFile(const QString& path) {
    // Messages go over the loading window: this one is disabled meanwhile.
    QWidget* owner = m_pLoading->IsShown() ? m_pLoading->Popup() : this;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    media::AddMediaResult r = media::AddMediaFile(path.toStdString(), m_Settings);
    QApplication::restoreOverrideCursor();
    if (r.status == media::AddMediaStatus::kNotPlayable) {
        if (m_Prompts.noDecoder) m_Prompts.noDecoder(owner);
        return;
    }
    if (!r.strGrabMessage.empty() && m_Prompts.message)
        m_Prompts.message(owner, QString::fromStdString(r.strGrabMessage));
    if (!r.added()) {
        if (m_Prompts.message) m_Prompts.message(owner, QString::fromStdString(r.strMessage));
        return;
    }
    QImage thumb = r.item->pThumbImage ? ToQImage(*r.item->pThumbImage) : QImage();
    m_Items.push_back(std::move(r.item));
    m_pList->AppendRow(QString::fromStdString(r.strItemText), thumb);
}

void CMainDlg::GetSourceInformation() { m_Jobs = ::GetSourceInformation(m_Items, m_Settings); }

void CMainDlg::RefreshItemTexts() {
    std::vector<std::string> texts = media::RefreshItemTexts(m_Jobs, m_Settings);
    for (size_t i = 0; i < texts.size() && int(i) < m_pList->count(); ++i)
        m_pList->SetRowText(int(i), QString::fromStdString(texts[i]));
}

void CMainDlg::onDeleteClicked() {
    const int countBefore = m_pList->count();
    const int row = m_pList->SelectedRow();
    if (row < 0 || row >= int(m_Items.size())) return;
    m_pList->RemoveRow(row);
    m_Items.erase(m_Items.begin() + row);
    GetSourceInformation();
    m_pPreview->OnRowDeleted(row, countBefore);
    update();
}

void CMainDlg::onMoveUpClicked() { MoveSelectedRow(-1); }
void CMainDlg::onMoveDownClicked() { MoveSelectedRow(+1); }

void CMainDlg::MoveSelectedRow(int direction) {
    const int i = m_pList->SelectedRow();
    if (m_pList->count() == 0 || i < 0) return;
    const int j = i + direction;
    if (j < 0 || j >= m_pList->count() || j >= int(m_Items.size())) return;
    std::swap(m_Items[i], m_Items[j]);
    m_pList->SwapRows(i, j);
    m_pList->SelectRow(j);
    m_pPreview->OnRowsSwapped(i, j);
    GetSourceInformation();
    update();
}

// ---------------------------------------------------------------------------
// Commands of the other windows; each has its own small slot.

void CMainDlg::onEditMovieClicked() {
    const int row = m_pList->SelectedRow();
    if (m_pList->count() == 0 || row < 0 || row >= int(m_Items.size())) return;
    CMovieEditorDlg editor(m_Items[row].get(), this, m_Prompts.message);
    if (editor.exec() != QDialog::Accepted) return;
    GetSourceInformation();
    RefreshItemTexts();
}

void CMainDlg::onPlayClicked() {
    GetSourceInformation();
    m_pPreview->Play(m_pList->SelectedRow(), m_Jobs);
}

void CMainDlg::onStopClicked() { m_pPreview->Stop(); }

void CMainDlg::onGrabClicked() {
    GetSourceInformation();
    m_pPreview->GrabThumb(m_Jobs);
}

void CMainDlg::onAboutClicked() {
    CAboutDlg about(this);
    about.exec();
}

void CMainDlg::onHelpClicked() { OpenHelpPage(this); }

void CMainDlg::onHomeClicked() { OpenHomePage(this); }

void CMainDlg::onPspClicked() {
    CCopyToPspDlg dlg(m_Settings.strOutputFolder, this);
    dlg.exec();
}

void CMainDlg::onTransferToPsp(const QString& folder) {
    CCopyToPspDlg dlg(folder.toStdString(), this);
    dlg.exec();
}

void CMainDlg::onAdvancedClicked() {
    CAdvancedSettingsDlg dlg(this, m_Settings.b2PassEncode, m_Settings.nVideoFileNumber,
                             m_Settings.bShutdownComputer);
    if (dlg.exec() != QDialog::Accepted) return;
    m_Settings.b2PassEncode = dlg.m_b2Pass;
    m_Settings.nVideoFileNumber = dlg.m_nFileNumber;
    m_Settings.bShutdownComputer = dlg.m_bShutdown;
}

void CMainDlg::OnBtnStartconvert() {
    if (m_bAdding) return;
    m_pBatch->Run(m_Items, m_Settings);
}

// ---------------------------------------------------------------------------
// Start-up and shut-down.

bool CMainDlg::SaveSettingsNow() {
    m_bSettingsSaved = SaveSettings(m_Settings);
    if (!m_bSettingsSaved)
        LogMessage(kLogWarn, "Settings not saved to %s", SettingsFilePath().c_str());
    return m_bSettingsSaved;
}

void CMainDlg::done(int result) {
    // Escape and the close box end the window, but never in the middle of
    // a batch or while files are being added.
    if (IsBusy()) return;
    SaveSettingsNow();
    m_pPreview->Release();
    QDialog::done(result);
}

void CMainDlg::closeEvent(QCloseEvent* event) {
    if (IsBusy()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void CMainDlg::changeEvent(QEvent* event) {
    // The caption stays the program's own.
    if (event->type() == QEvent::WindowTitleChange && !m_bCaptionGuard &&
        windowTitle() != QString::fromLatin1(kCaption)) {
        m_bCaptionGuard = true;
        setWindowTitle(QString::fromLatin1(kCaption));
        m_bCaptionGuard = false;
    }
    QDialog::changeEvent(event);
}
