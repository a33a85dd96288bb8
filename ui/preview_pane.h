// The preview pane of the main window: the screen, Play/Pause, Stop, Grab,
// the position text and slider, and the preview state the job list commands
// keep in step (which row is previewed, whether it plays).
#pragma once

#include <QObject>

#include "app/model.h"

class CImageButton;
class DialogUnits;
class QLabel;
class QSlider;
class QWidget;

class CPreviewPane : public QObject {
    Q_OBJECT
  public:
    enum class PreviewStatus { Stopped, Playing, Paused };

    // Creates the pane's controls on the dialog at their places.
    CPreviewPane(QWidget* dialog, const DialogUnits& du);
    ~CPreviewPane() override;

    PreviewStatus m_PreviewStatus = PreviewStatus::Stopped;
    int m_nPreviewIndex = -1;  // the previewed row, -1 none

    // Playing or paused.
    bool IsActive() const { return m_PreviewStatus != PreviewStatus::Stopped; }

    // Stops playback and lets go of the file; the screen shows its background.
    void Release();

    // Bookkeeping for the job list commands.
    // A row was deleted; countBefore is the row count before the delete.
    void OnRowDeleted(int row, int countBefore);
    // Rows i and j swapped places.
    void OnRowsSwapped(int i, int j);

    // The buttons' work (the main window's slots call these).
    void Play(int row, const SourceTable& jobs);
    void Stop();

    CImageButton* PlayButton() const { return m_pPlay; }
    CImageButton* StopButton() const { return m_pStop; }
    CImageButton* GrabButton() const { return m_pGrab; }
    QLabel* TimeText() const { return m_pTime; }
    QSlider* PositionSlider() const { return m_pSlider; }
    QWidget* Screen() const { return m_pScreen; }

  private:
    QWidget* m_pScreen = nullptr;
    CImageButton* m_pPlay = nullptr;
    CImageButton* m_pStop = nullptr;
    CImageButton* m_pGrab = nullptr;
    QLabel* m_pTime = nullptr;
    QSlider* m_pSlider = nullptr;
};
