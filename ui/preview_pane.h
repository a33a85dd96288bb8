// The preview pane of the main window: the screen, Play/Pause, Stop, Grab,
// the position text and slider, and the preview state the job list commands
// keep in step (which row is previewed, whether it plays). What the controls
// do is CPreviewController's; the pane makes the controls and keeps the
// state fields below in step with it.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <string>

#include "app/model.h"

class CImageButton;
class CPreviewController;
class CPreviewScreen;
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

    // The preview's state, kept in step with the controller.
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

    // The buttons' work (the main window's slots call these). Play with the
    // first selected row (-1 none) and the table just rebuilt: starts that
    // row's file when stopped, else pauses or resumes.
    void Play(int row, const SourceTable& jobs);
    void Stop();
    // "Grab PSP Thumb Image": while playing or paused, the previewed job's
    // THM file from the current second. `jobs` is the table just rebuilt.
    // True when the picture run was made.
    bool GrabThumb(const SourceTable& jobs);

    // The message box for "Can't play this file. ..."; default: a warning box.
    void SetMessageBox(std::function<void(const QString& text)> show);
    // mpv's audio output ("" its own choice, "null" silent).
    void SetAudioOutput(const std::string& ao);

    CImageButton* PlayButton() const { return m_pPlay; }
    CImageButton* StopButton() const { return m_pStop; }
    CImageButton* GrabButton() const { return m_pGrab; }
    QLabel* TimeText() const { return m_pTime; }
    QSlider* PositionSlider() const { return m_pSlider; }
    QWidget* Screen() const;
    CPreviewScreen* PreviewScreen() const { return m_pScreen; }
    CPreviewController* Controller() const { return m_pController.get(); }

  private:
    void Sync();       // fields from the controller
    void PushIndex();  // the previewed row to the controller

    CPreviewScreen* m_pScreen = nullptr;
    CImageButton* m_pPlay = nullptr;
    CImageButton* m_pStop = nullptr;
    CImageButton* m_pGrab = nullptr;
    QLabel* m_pTime = nullptr;
    QSlider* m_pSlider = nullptr;
    std::unique_ptr<CPreviewController> m_pController;
    std::function<void(const QString&)> m_showMessage;
    // What Play was called with, for the controller's questions during it.
    int m_nPlayRow = -1;
    const SourceTable* m_pPlayJobs = nullptr;
    bool m_bPushing = false;
};
