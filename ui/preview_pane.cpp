/*
 * Builds the preview controls on the dialog, hands them to the controller, and keeps a copy of the
 * controller's status and row for the job list commands. During Play the hooks answer from the
 * caller's row and table, and a state notice runs Sync to refresh the copy. Row deletes and swaps
 * go the other way: they change the copy first, then push it to the controller, with a flag that
 * stops a notice from overwriting it midway.
 */
#include "ui/preview_pane.h"

#include <QLabel>
#include <QMessageBox>
#include <QSlider>
#include <QWidget>

#include "convert/thumb_grab.h"
#include "convert/video_converter.h"
#include "ui/button_setup.h"
#include "ui/dialog_units.h"
#include "ui/preview_controller.h"
#include "ui/preview_screen.h"
#include "ui/skin.h"
#include "ui/widgets/image_button.h"

CPreviewPane::CPreviewPane(QWidget* dialog, const DialogUnits& du) : QObject(dialog) {
    m_pScreen = new CPreviewScreen(dialog);
    m_pScreen->setObjectName(QStringLiteral("1032"));
    m_pScreen->setAccessibleName(QStringLiteral("Preview"));
    m_pScreen->setAccessibleDescription(QStringLiteral("The selected video as it plays"));
    du.Place(m_pScreen, 7, 141, 191, 113);
    SkinWindow(m_pScreen, "Screen");

    m_pPlay = MakePictureButton(dialog, du, "1012", "Play", ArtPicture::Play, 7, 260, 16, 14);
    m_pStop = MakePictureButton(dialog, du, "1013", "Stop", ArtPicture::Stop, 25, 260, 16, 14);
    m_pGrab =
        MakePictureButton(dialog, du, "1046", "Grab PSP Thumb Image", ArtPicture::Grab, 43, 260, 16, 14);

    m_pTime = new QLabel(QStringLiteral("00:00:00"), dialog);
    m_pTime->setObjectName(QStringLiteral("1014"));
    m_pTime->setAccessibleDescription(QStringLiteral("Preview position"));  // its name is the time it shows
    du.Place(m_pTime, 76, 262, 29, 9);
    m_pTime->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    m_pSlider = new QSlider(Qt::Horizontal, dialog);
    m_pSlider->setObjectName(QStringLiteral("1015"));
    m_pSlider->setAccessibleName(QStringLiteral("Preview position"));
    du.Place(m_pSlider, 105, 261, 97, 12);

    CPreviewController::Hooks hooks;
    hooks.firstSelectedRow = [this] { return m_nPlayRow; };
    // Answers only while Play has lent its table; otherwise, or for a row such as -1, the path is
    // empty. The sign test comes first because -1 cast to size_t is a huge number.
    hooks.jobPath = [this](int row) {
        if (!m_pPlayJobs || row < 0 || static_cast<size_t>(row) >= m_pPlayJobs->size()) return std::string();
        return (*m_pPlayJobs)[static_cast<size_t>(row)].filepath;
    };
    hooks.jobTracks = [this](int row) {
        if (!m_pPlayJobs || row < 0 || static_cast<size_t>(row) >= m_pPlayJobs->size()) return TrackChoice{};
        return (*m_pPlayJobs)[static_cast<size_t>(row)].tracks;
    };
    // m_showMessage is read when the message is shown, so a box set after construction still takes
    // effect.
    hooks.showMessage = [this, dialog](const QString& text) {
        if (m_showMessage)
            m_showMessage(text);
        else
            QMessageBox::warning(dialog, dialog->windowTitle(), text);
    };
    hooks.showPlayButton = [this](bool showPause) {
        if (showPause)
            SetButtonPicture(m_pPlay, ArtPicture::Pause, "Pause");
        else
            SetButtonPicture(m_pPlay, ArtPicture::Play, "Play");
    };
    // Sync returns at once while m_pController is null, which is what a notice sent from inside
    // the controller's constructor would find.
    hooks.stateChanged = [this] { Sync(); };
    // The controller sets the slider's range, ticks and page size.
    m_pController = std::make_unique<CPreviewController>(m_pScreen, m_pPlay, m_pTime, m_pSlider, hooks, this);
    m_pController->DrawPreviewScreenBackground();
}

CPreviewPane::~CPreviewPane() {
    Release();
    // Left to member destruction, the controller would outlive m_showMessage, which is declared
    // after it and read by its hook.
    m_pController.reset();
}

QWidget* CPreviewPane::Screen() const { return m_pScreen; }

void CPreviewPane::Sync() {
    if (!m_pController || m_bPushing) return;
    switch (m_pController->PreviewStatus()) {
        case kPreviewPlaying:
            m_PreviewStatus = PreviewStatus::Playing;
            break;
        case kPreviewPaused:
            m_PreviewStatus = PreviewStatus::Paused;
            break;
        default:
            m_PreviewStatus = PreviewStatus::Stopped;
            break;
    }
    m_nPreviewIndex = m_pController->CurrentItem();
}

void CPreviewPane::PushIndex() {
    m_bPushing = true;
    m_pController->SetCurrentItem(m_nPreviewIndex);
    m_bPushing = false;
}

// The fields are set after ReleasePreview, so they end as stopped and -1 whatever Sync copied
// during that call. PushIndex then gives the controller the same -1.
void CPreviewPane::Release() {
    if (m_pController) m_pController->ReleasePreview();
    m_PreviewStatus = PreviewStatus::Stopped;
    m_nPreviewIndex = -1;
    if (m_pController) PushIndex();
    if (m_pSlider) m_pSlider->setValue(0);
    if (m_pTime) m_pTime->setText(QStringLiteral("00:00:00"));
}

// The bookkeeping works on the fields above, which the controller keeps in
// step; the row the controller previews follows them.
void CPreviewPane::OnRowDeleted(int row, int countBefore) {
    if (countBefore == 1) {
        Release();
        return;
    }
    if (!IsActive()) return;
    if (row == m_nPreviewIndex) {
        Release();
    } else if (row < m_nPreviewIndex) {
        // With row 3 previewed, deleting row 1 makes it row 2; deleting row 5 changes nothing.
        --m_nPreviewIndex;
        PushIndex();
    }
}

// Only the row number follows the job. Swapping 2 and 3 while 2 is previewed gives 3.
void CPreviewPane::OnRowsSwapped(int i, int j) {
    if (!IsActive()) return;
    if (m_nPreviewIndex == i)
        m_nPreviewIndex = j;
    else if (m_nPreviewIndex == j)
        m_nPreviewIndex = i;
    else
        return;
    PushIndex();
}

void CPreviewPane::Play(int row, const SourceTable& jobs) {
    m_nPlayRow = row;
    m_pPlayJobs = &jobs;
    m_pController->OnBtnPlayPreview();
    // The table belongs to the caller, so the pointer is dropped once the command returns; later
    // path and track questions get the empty answers.
    m_pPlayJobs = nullptr;
    Sync();
}

void CPreviewPane::Stop() {
    m_pController->OnBtnStopPreview();
    Sync();
}

bool CPreviewPane::GrabThumb(const SourceTable& jobs) {
    PreviewSnapshot preview;
    preview.previewStatus = m_pController->PreviewStatus();
    preview.item = m_pController->CurrentItem();
    // The position is read only while a preview is active, in 100-ns units: 5 seconds is 50000000.
    if (preview.previewStatus == kPreviewPlaying || preview.previewStatus == kPreviewPaused)
        preview.position = m_pController->CurrentPosition();
    CVideoConverter converter;
    return GrabPspThumbImage(converter, jobs, preview);
}

void CPreviewPane::SetMessageBox(std::function<void(const QString&)> show) {
    m_showMessage = std::move(show);
}

void CPreviewPane::SetAudioOutput(const std::string& ao) { m_pController->SetAudioOutput(ao); }
