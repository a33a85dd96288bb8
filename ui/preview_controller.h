// What the preview controls do: Play/Pause, Stop, the seek bar, the running
// position text, the end of the file, the screen's picture while nothing
// plays, and the previewed job following its row through deletes and moves.
// The controls themselves belong to the main window; this class is handed
// them and drives them. Everything runs on the UI thread.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "app/model.h"
#include "media/preview_player.h"

class CPreviewScreen;
class QAbstractButton;
class QLabel;
class QSlider;

// m_PreviewStatus values.
enum PreviewStatus : int32_t {
    kPreviewStopped = 0,  // stopped, or nothing loaded
    kPreviewPaused = 1,
    kPreviewPlaying = 2,
};

class CPreviewController : public QObject, private media::PreviewHost {
  public:
    // What the controller asks of the main window.
    struct Hooks {
        // The first selected row of the job list, -1 when none is selected.
        std::function<int()> firstSelectedRow;
        // The source path of a job (from the job table), "" when out of range.
        std::function<std::string(int row)> jobPath;
        // The audio stream and subtitles of a job; the empty choice when unset.
        std::function<TrackChoice(int row)> jobTracks;
        // Shows a modal message box with the text; default: a warning box.
        std::function<void(const QString& text)> showMessage;
        // Switches the Play/Pause button: true shows "Pause" (bitmap 144),
        // false "Play" (bitmap 145). Default: tooltip, accessible name and
        // the "bitmap" property of the play button given to the constructor.
        std::function<void(bool showPause)> showPlayButton;
        // Told after m_PreviewStatus or the previewed row changed.
        std::function<void()> stateChanged;
    };

    // Seek-bar scroll codes that matter here.
    static constexpr int kThumbTrack = 5;
    static constexpr int kEndTrack = 8;
    static constexpr int kTimerInterval = 100;  // ms

    // None of the widgets is owned; they must outlive the controller or see
    // ReleasePreview() first. play may be null when showPlayButton is given.
    CPreviewController(CPreviewScreen* screen, QAbstractButton* play, QLabel* position, QSlider* seekBar,
                       Hooks hooks, QObject* parent = nullptr);
    ~CPreviewController() override;

    // mpv's audio output ("" = mpv's choice, "null" = silent, for tests).
    void SetAudioOutput(const std::string& ao) { m_player.SetAudioOutput(ao); }

    // Commands.
    void OnBtnPlayPreview();
    void OnBtnPausePreview();
    void OnBtnStopPreview();
    // The position timer.
    void ReadMediaPosition();
    // Seek-bar changes (kThumbTrack while moving, kEndTrack when done).
    void HandleTrackbar(int code);
    // mpv's events (posted by its wakeup callback).
    void OnGraphNotify();
    // Background picture after a stop and at start-up.
    void DrawPreviewScreenBackground();
    // Stops (if needed) and releases the player. Safe at any time.
    void ReleasePreview();

    // The job list's bookkeeping: a row was deleted (rowsBefore: the count
    // before the delete); rows i and j swapped places.
    void OnRowDeleted(int row, int rowsBefore);
    void OnRowsSwapped(int i, int j);

    int32_t PreviewStatus() const { return m_PreviewStatus; }
    int CurrentItem() const { return m_nCurrentItem; }
    void SetCurrentItem(int item);
    const std::string& PreviewFile() const { return m_strPreviewFile; }
    // The current position in 100-ns units; nothing when no file is loaded
    // or the player cannot tell.
    std::optional<int64_t> CurrentPosition();
    int64_t StreamDuration() const { return m_llDuration; }
    bool Seekable() const { return m_bSeekable; }
    bool TimerRunning() const { return m_timer.isActive(); }

    media::PreviewPlayer& Player() { return m_player; }

    // The name of the paused-frame snapshot in the private temporary folder.
    static constexpr const char* kPauseSnapshotName = "pause.bmp";
    static constexpr const char* kBackgroundName = "ScreenBackground.bmp";

  private:
    // media::PreviewHost: called on mpv's threads; only post.
    void PostEventDrain() override;
    void PostRepaint() override;

    bool PreparePreview();
    void ResetSeekBar();
    void StartPreview();
    void PausePreview();
    void StopPreview();
    void UpdatePosition(int64_t position);
    void TakePauseSnapshot();
    void SetStatus(int32_t status);
    void Changed();
    void ShowPlayButton(bool showPause);
    void SetSeekBar(int percent);
    void ConnectSeekBar();

    QPointer<CPreviewScreen> m_screen;
    QPointer<QAbstractButton> m_play;
    QPointer<QLabel> m_position;
    QPointer<QSlider> m_seekBar;
    Hooks m_hooks;
    QTimer m_timer;
    media::PreviewPlayer m_player;

    int32_t m_PreviewStatus = kPreviewStopped;
    int m_nCurrentItem = -1;
    std::string m_strPreviewFile;
    int32_t m_bVideo = 0;
    int32_t m_nPreviewWidth = 0;
    int32_t m_nPreviewHeight = 0;
    int64_t m_llDuration = 0;  // 100-ns units; 0 when the player reports none
    bool m_bSeekable = false;
    // State of the player before a seek-bar drag began.
    bool m_bSeekStart = true;
    media::PlayerState m_savedState = media::PlayerState::stopped;
    // A paused picture is due once mpv has got to where it was sent.
    bool m_bSnapshotWanted = false;
};
