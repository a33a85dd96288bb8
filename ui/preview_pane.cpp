#include "ui/preview_pane.h"

#include <QLabel>
#include <QSlider>
#include <QWidget>

#include "ui/button_setup.h"
#include "ui/dialog_units.h"
#include "ui/skin.h"
#include "ui/widgets/image_button.h"

CPreviewPane::CPreviewPane(QWidget* dialog, const DialogUnits& du) : QObject(dialog) {
    m_pScreen = new QLabel(dialog);
    m_pScreen->setObjectName(QStringLiteral("1032"));
    m_pScreen->setAccessibleName(QStringLiteral("Preview"));
    du.Place(m_pScreen, 7, 141, 191, 113);
    SkinWindow(m_pScreen, "Screen");
    static_cast<QLabel*>(m_pScreen)->setAlignment(Qt::AlignCenter);
    static_cast<QLabel*>(m_pScreen)->setScaledContents(true);
    QPixmap background(ProgramPicturePath("ScreenBackground.bmp"));
    if (!background.isNull()) static_cast<QLabel*>(m_pScreen)->setPixmap(background);

    m_pPlay = MakePictureButton(dialog, du, "1012", "Play", ArtPicture::Play, 7, 260, 16, 14);
    m_pStop = MakePictureButton(dialog, du, "1013", "Stop", ArtPicture::Stop, 25, 260, 16, 14);
    m_pGrab = MakePictureButton(dialog, du, "1046", "Grab PSP Thumb Image", ArtPicture::Grab, 43, 260, 16, 14);

    m_pTime = new QLabel(QStringLiteral("00:00:00"), dialog);
    m_pTime->setObjectName(QStringLiteral("1014"));
    m_pTime->setAccessibleName(QStringLiteral("Preview position"));
    du.Place(m_pTime, 76, 262, 29, 9);
    m_pTime->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    m_pSlider = new QSlider(Qt::Horizontal, dialog);
    m_pSlider->setObjectName(QStringLiteral("1015"));
    m_pSlider->setAccessibleName(QStringLiteral("Preview position"));
    du.Place(m_pSlider, 105, 261, 97, 12);
    m_pSlider->setRange(0, 100);
    m_pSlider->setTickInterval(5);
    m_pSlider->setPageStep(5);
}

CPreviewPane::~CPreviewPane() { Release(); }

void CPreviewPane::Release() {
    m_PreviewStatus = PreviewStatus::Stopped;
    m_nPreviewIndex = -1;
    if (m_pSlider) m_pSlider->setValue(0);
    if (m_pTime) m_pTime->setText(QStringLiteral("00:00:00"));
}

void CPreviewPane::OnRowDeleted(int row, int countBefore) {
    if (countBefore == 1) {
        Release();
        return;
    }
    if (!IsActive()) return;
    if (row == m_nPreviewIndex)
        Release();
    else if (row < m_nPreviewIndex)
        --m_nPreviewIndex;
}

void CPreviewPane::OnRowsSwapped(int i, int j) {
    if (!IsActive()) return;
    if (m_nPreviewIndex == i)
        m_nPreviewIndex = j;
    else if (m_nPreviewIndex == j)
        m_nPreviewIndex = i;
}

void CPreviewPane::Play(int row, const SourceTable& jobs) {}

void CPreviewPane::Stop() {}
