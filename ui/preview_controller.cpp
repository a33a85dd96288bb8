/*
 * Runs the preview player behind a play button, a seek bar and a position label, as a machine with
 * three states: stopped, playing and paused. Play in the stopped state loads the selected job's
 * file, resets the bar, starts the player and then a timer that polls the position. Pausing stops
 * the timer and gives the screen a still picture. Calls from mpv are queued to this object's
 * thread and handled there. Changes of state and of the previewed row go through SetStatus and
 * SetCurrentItem, which tell the owner through the stateChanged hook.
 */
#include "ui/preview_controller.h"

#include <QAbstractButton>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QSlider>
#include <cstdio>

#include "app/log.h"
#include "app/model.h"
#include "media/tracks.h"
#include "media/bmp_file.h"
#include "media/frame_grab.h"
#include "media/probe.h"
#include "platform/temp_folder.h"
#include "ui/preview_screen.h"

namespace {

// 25,000,000 units are 2.5 seconds.
constexpr int64_t kUnitsPerSecond = 10'000'000;  // positions are 100 ns units
constexpr const char* kNotRenderedText = "Can't play this file. Please install appropriate decoder.";
constexpr const char* kCantSeekText = "Can't be seeked!";
constexpr const char* kZeroTimeText = "00:00:00";

}  // namespace

// The default showMessage is filled in here, so later code calls that hook without a check, while
// the other hooks are tested before use. The seek bar counts percent of the duration, not time.
// The timer gets its interval here but starts only with playback.
CPreviewController::CPreviewController(CPreviewScreen* screen, QAbstractButton* play, QLabel* position,
                                       QSlider* seekBar, Hooks hooks, QObject* parent)
    : QObject(parent),
      m_screen(screen),
      m_play(play),
      m_position(position),
      m_seekBar(seekBar),
      m_hooks(std::move(hooks)),
      m_player(this) {
    m_timer.setInterval(kTimerInterval);
    connect(&m_timer, &QTimer::timeout, this, [this] { ReadMediaPosition(); });
    if (!m_hooks.showMessage) {
        m_hooks.showMessage = [this](const QString& text) {
            QWidget* parent = m_screen ? m_screen->window() : nullptr;
            QMessageBox::warning(parent, parent ? parent->windowTitle() : QString(), text);
        };
    }
    if (m_seekBar) {
        m_seekBar->setRange(0, 100);
        m_seekBar->setTickInterval(5);
        m_seekBar->setPageStep(5);
        ConnectSeekBar();
    }
    if (m_position) m_position->setText(kZeroTimeText);
}

CPreviewController::~CPreviewController() {
    m_timer.stop();
    // Closes mpv's way into this object before anything of it goes.
    m_player.Release();
}

void CPreviewController::ConnectSeekBar() {
    QSlider* bar = m_seekBar;
    // A drag reports every move and its end; a click in the groove, a key or
    // the wheel is one move that ends at once.
    connect(bar, &QSlider::sliderMoved, this, [this](int) { HandleTrackbar(kThumbTrack); });
    connect(bar, &QSlider::sliderReleased, this, [this] { HandleTrackbar(kEndTrack); });
    // A drag can raise this signal too, so it is ignored while the thumb is held; sliderMoved
    // already covers that case. Qt emits it after moving sliderPosition but before value follows,
    // which is why HandleTrackbar reads sliderPosition.
    connect(bar, &QAbstractSlider::actionTriggered, this, [this](int) {
        if (!m_seekBar || m_seekBar->isSliderDown()) return;
        HandleTrackbar(kThumbTrack);
        HandleTrackbar(kEndTrack);
    });
}

// ---------------------------------------------------------------------------
// mpv's callbacks: post to the UI thread and return.

void CPreviewController::PostEventDrain() {
    // The queued call returns at once and runs later in the event loop of this object's thread.
    // Calls still waiting when the object is destroyed are dropped by Qt.
    QMetaObject::invokeMethod(
        this, [this] { OnGraphNotify(); }, Qt::QueuedConnection);
}

void CPreviewController::PostRepaint() {
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_screen) m_screen->OnFrameReady();
        },
        Qt::QueuedConnection);
}

// ---------------------------------------------------------------------------

void CPreviewController::SetStatus(int32_t status) {
    m_PreviewStatus = status;
    // Live video is switched on only while playing a file with a picture. Pausing or stopping
    // switches it off, and the button handlers then give the screen a still picture or the
    // background.
    if (m_screen) m_screen->SetShowVideo(status == kPreviewPlaying && m_bVideo);
    Changed();
}

void CPreviewController::SetCurrentItem(int item) {
    m_nCurrentItem = item;
    Changed();
}

void CPreviewController::Changed() {
    if (m_hooks.stateChanged) m_hooks.stateChanged();
}

// showPause tells what the button offers next: true while playing, false when paused or stopped. A
// showPlayButton hook replaces the handling of m_play completely.
void CPreviewController::ShowPlayButton(bool showPause) {
    if (m_hooks.showPlayButton) {
        m_hooks.showPlayButton(showPause);
        return;
    }
    if (!m_play) return;
    const QString tip = showPause ? QStringLiteral("Pause") : QStringLiteral("Play");
    m_play->setToolTip(tip);
    m_play->setAccessibleName(tip);
    m_play->setProperty("bitmap", showPause ? 144 : 145);
}

// setValue raises neither sliderMoved nor actionTriggered here, so moving the bar from the timer
// does not start a seek.
void CPreviewController::SetSeekBar(int percent) {
    // The user's hand on the thumb wins over the timer.
    if (m_seekBar && !m_seekBar->isSliderDown()) m_seekBar->setValue(percent);
}

// Loads the file of the first selected row and finds out whether it has a picture and can be
// seeked. It returns false only when the player cannot open the file; sound without a picture
// still counts as success. The old preview is released first, which also puts the status back to
// stopped before the new row is set.
bool CPreviewController::PreparePreview() {
    ReleasePreview();
    m_bSeekable = false;
    SetCurrentItem(m_hooks.firstSelectedRow ? m_hooks.firstSelectedRow() : -1);
    m_strPreviewFile = m_hooks.jobPath ? m_hooks.jobPath(m_nCurrentItem) : std::string();
    LogMessage(kLogDebug, "Current preview item %d", m_nCurrentItem);

    // The preview plays the audio and shows the subtitles the job converts.
    const TrackChoice tracks = m_hooks.jobTracks ? m_hooks.jobTracks(m_nCurrentItem) : TrackChoice{};
    // The file is probed only if the job names an audio stream or subtitles. The player object is
    // reused for the next preview, so the other branch sets the tracks and the encoding again
    // instead of keeping those of the previous job.
    if (tracks.nAudioStream >= 0 || tracks.HasSubtitles()) {
        const media::MediaTracks offered = media::ProbeTracks(m_strPreviewFile);
        m_player.SetTracks(media::PlayerTrackId(offered, tracks.nAudioStream, true),
                           media::PlayerTrackId(offered, tracks.nSubtitleStream, false), tracks.strSubtitleFile);
        // The subtitle file in the encoding the conversion reads it in.
        std::string encoding = tracks.strSubtitleEncoding;
        // An encoding chosen in the job wins. Otherwise the one found for the same subtitle path
        // is taken, and without a subtitle file the player gets an empty encoding.
        for (const media::SubtitleFile& f : offered.files)
            if (encoding.empty() && f.strPath == tracks.strSubtitleFile) encoding = f.strEncoding;
        m_player.SetSubtitleEncoding(tracks.strSubtitleFile.empty() ? "" : encoding);
    } else {
        m_player.SetTracks(0, 0, "");
        m_player.SetSubtitleEncoding("");
    }
    const int ret = m_player.Open(m_strPreviewFile, "PreparePreview");
    if (ret == media::kPlayerVideoNotRendered) m_hooks.showMessage(kNotRenderedText);
    if (ret == media::kPlayerFailed) {
        // Nothing would play: say so instead of showing a running preview.
        m_hooks.showMessage(kNotRenderedText);
        SetCurrentItem(-1);
        return false;
    }

    // Cleared before GetFileInfo fills them through the pointers, so values from the previous file
    // cannot survive a failed call.
    m_bVideo = 0;
    m_nPreviewWidth = m_nPreviewHeight = 0;
    const int hr = media::GetFileInfo(m_strPreviewFile, nullptr, nullptr, &m_bVideo, nullptr,
                                      &m_nPreviewWidth, &m_nPreviewHeight, nullptr);
    LogMessage(hr < 0 ? kLogWarn : kLogDebug, "HRESULT hr=%d, %s", hr, "GetFileInfo in PreparePreview");
    // A picture the player cannot render counts as none, whatever the file information says. The
    // early return then leaves m_bSeekable false, and ResetSeekBar asks the player about it.
    if (ret == media::kPlayerVideoNotRendered) m_bVideo = 0;
    if (!m_bVideo) return true;

    if (m_screen) m_screen->SetPlayer(&m_player);
    m_bSeekable = m_player.CanSeekAbsolute("PreparePreview");
    if (m_seekBar) m_seekBar->setEnabled(m_bSeekable);
    if (!m_bSeekable && m_position) m_position->setText(kCantSeekText);
    return true;
}

// Must run after PreparePreview, because it relies on m_bVideo and, for files with a picture, on
// the m_bSeekable found there. The bar is enabled only with a known duration above zero and a
// seekable file; a failed query leaves the duration at 0, which ReadMediaPosition checks before
// dividing.
void CPreviewController::ResetSeekBar() {
    if (m_seekBar) m_seekBar->setValue(0);
    if (m_position) m_position->setText(kZeroTimeText);
    m_llDuration = 0;
    const int ret = m_player.GetDuration(&m_llDuration, "OnBtnPlayPreview");
    if (ret < 0) m_llDuration = 0;
    if (!m_bVideo) m_bSeekable = m_player.CanSeekAbsolute("OnBtnPlayPreview");
    const bool ok = ret >= 0 && m_llDuration > 0 && m_bSeekable;
    if (m_seekBar) m_seekBar->setEnabled(ok);
    if (!ok && m_position) m_position->setText(kCantSeekText);
}

// Serves both a fresh start and resuming from pause; the callers start the timer and change the
// button.
void CPreviewController::StartPreview() {
    m_player.Run("StartPreview");
    SetStatus(kPreviewPlaying);
}

void CPreviewController::PausePreview() {
    if (m_PreviewStatus != kPreviewPlaying) return;
    m_player.Pause("PausePreview");
    SetStatus(kPreviewPaused);
}

void CPreviewController::StopPreview() {
    if (m_PreviewStatus == kPreviewStopped) return;
    m_player.Stop("StopPreview");
    SetStatus(kPreviewStopped);
}

// One button does everything: in any state but stopped the click goes on to OnBtnPausePreview,
// which pauses or resumes. A new preview needs a selected row and a successful PreparePreview,
// otherwise timer and button stay untouched.
void CPreviewController::OnBtnPlayPreview() {
    if (m_PreviewStatus != kPreviewStopped) {
        OnBtnPausePreview();
        return;
    }
    if (!m_hooks.firstSelectedRow || m_hooks.firstSelectedRow() < 0) return;
    if (!PreparePreview()) return;
    ResetSeekBar();
    LogMessage(kLogDebug, "Click preview play button in OnBtnPlayPreview");
    StartPreview();
    m_timer.start();
    ShowPlayButton(true);
}

void CPreviewController::OnBtnPausePreview() {
    LogMessage(kLogDebug, "m_PreviewStatus=%d, Click preview pause button in OnBtnPausePreview",
               m_PreviewStatus);
    if (m_PreviewStatus == kPreviewPaused) {
        StartPreview();
        m_timer.start();
        ShowPlayButton(true);
        return;
    }
    m_timer.stop();
    PausePreview();
    ShowPlayButton(false);
    // Comes after PausePreview because the status must already be paused: if the snapshot has to
    // wait for a seek, OnGraphNotify repeats it only in that state.
    TakePauseSnapshot();
}

void CPreviewController::TakePauseSnapshot() {
    // Each call begins by dropping the earlier wish, and only a seek still under way sets it
    // again.
    m_bSnapshotWanted = false;
    if (!m_bVideo) return;  // the screen keeps its picture
    if (m_player.SeekPending()) {
        // mpv still shows the picture from before the seek; OnGraphNotify
        // comes back here when it has the new one.
        m_bSnapshotWanted = true;
        return;
    }
    const std::string path = platform::TempFilePath(kPauseSnapshotName);
    if (path.empty()) return;
    std::remove(path.c_str());
    // The picture mpv shows, at its display size; without one, a grab of the
    // file at the position.
    media::Image frame = m_player.CurrentPicture("OnBtnPausePreview");
    if (frame.empty()) {
        int64_t r = 0;
        if (m_player.GetCurrentPosition(&r, "OnBtnPausePreview") < 0) return;
        // The cast keeps the fraction: position 25,000,000 asks for the picture at 2.5 seconds,
        // where whole-number division would give 2.
        frame = media::GrabFrame(m_strPreviewFile, static_cast<double>(r) / kUnitsPerSecond, m_nPreviewWidth,
                                 m_nPreviewHeight);
    }
    const bool written = !frame.empty() && media::WriteBmpFile(path, frame);
    LogMessage((written ? 0 : -1) < 0 ? kLogWarn : kLogDebug, "ret=%d, write %s in OnBtnPausePreview", written ? 0 : -1, kPauseSnapshotName);
    if (!written) return;
    const QImage picture(QString::fromStdString(path));
    if (picture.isNull() || !m_screen) return;
    double aspect = m_player.DisplayAspect();
    // Without an aspect from the player, the picture's own size decides: 720 x 480 gives 1.5. The
    // null check above rules out a height of zero.
    if (aspect <= 0) aspect = static_cast<double>(picture.width()) / picture.height();
    m_screen->SetPicture(picture, aspect);
}

// Does nothing unless a file is open. The status becomes stopped before ReadMediaPosition runs, so
// that call only refreshes bar and label and cannot enter its own end-of-file branch.
void CPreviewController::OnBtnStopPreview() {
    if (!m_player.IsOpen()) return;
    m_timer.stop();
    StopPreview();
    SetCurrentItem(-1);
    // mpv keeps the file loaded, paused: rewinding cues the first picture.
    m_player.SeekTo(0, "OnBtnStopPreview");
    ReadMediaPosition();
    ShowPlayButton(false);
    DrawPreviewScreenBackground();
}

void CPreviewController::ReadMediaPosition() {
    if (!m_player.IsOpen()) return;
    int64_t r = 0;
    if (m_player.GetCurrentPosition(&r, "ReadMediaPosition") < 0) return;
    // Multiplying first keeps the percentage in whole numbers: 150,000,000 of 600,000,000 units
    // gives 25. An unknown duration shows 0.
    SetSeekBar(m_llDuration > 0 ? static_cast<int>(r * 100 / m_llDuration) : 0);
    // mpv stops on the last picture, a little short of the duration; its
    // end-of-file flag says when it got there.
    const bool atEnd = (m_llDuration > 0 && r >= m_llDuration) || m_player.EndReached();
    // The status check lets the end be handled once. The file stays open and rewound, and
    // m_nCurrentItem is kept here, unlike in OnBtnStopPreview.
    if (atEnd && m_PreviewStatus != kPreviewStopped) {
        m_timer.stop();
        StopPreview();
        m_player.SeekTo(0, "ReadMediaPosition");
        SetSeekBar(0);
        UpdatePosition(0);
    } else {
        UpdatePosition(r);
    }
}

// A position of 0 means "ask the player", and if that fails the label keeps its text. Whole-number
// division drops part seconds, so 19,999,999 units show as one second.
void CPreviewController::UpdatePosition(int64_t r) {
    if (!m_player.IsOpen()) return;
    if (r == 0 && m_player.GetCurrentPosition(&r, "UpdatePosition") < 0) return;
    if (m_position) m_position->setText(FormatTimeText(r / kUnitsPerSecond));
}

// Handles one step of a seek. The first step saves the player's state and pauses it, so playback
// does not run on under the thumb; kEndTrack restores that state and arms m_bSeekStart for the
// next seek. Each move must therefore be followed by an end at some point, or the player stays
// paused.
void CPreviewController::HandleTrackbar(int code) {
    if (!m_player.IsOpen() || !m_seekBar) return;
    const int p = m_seekBar->sliderPosition();
    if (m_bSeekStart) {
        m_savedState = m_player.GetState();
        m_bSeekStart = false;
        m_player.Pause("HandleTrackbar");
    }
    // At 25 percent of 600,000,000 units this gives 150,000,000, or 15 seconds.
    const int64_t position = m_llDuration * p / 100;
    m_player.SeekTo(position, "HandleTrackbar");
    if (code == kEndTrack) {
        switch (m_savedState) {
            case media::PlayerState::stopped:
                m_player.Stop("HandleTrackbar");
                break;
            case media::PlayerState::running:
                m_player.Run("HandleTrackbar");
                break;
            case media::PlayerState::paused:
                // Nothing to restore, since the first step already paused the player.
                break;
        }
        m_bSeekStart = true;
    }
    UpdatePosition(position);
    // The still picture has to follow the new position. If the player is still seeking,
    // TakePauseSnapshot only notes the wish and the seekDone event brings it back.
    if (m_PreviewStatus == kPreviewPaused) TakePauseSnapshot();
}

void CPreviewController::OnGraphNotify() {
    m_player.DrainEvents([this](media::PlayerEvent ev) {
        if (ev == media::PlayerEvent::complete) OnBtnStopPreview();
        // A drag can issue several seeks; the snapshot waits until none is pending. The status
        // check drops the wish's effect if the preview was resumed or stopped meanwhile.
        if (ev == media::PlayerEvent::seekDone && m_bSnapshotWanted && !m_player.SeekPending() &&
            m_PreviewStatus == kPreviewPaused)
            TakePauseSnapshot();
    });
}

// If the background cannot be loaded, this is logged and the screen is left as it is.
void CPreviewController::DrawPreviewScreenBackground() {
    const QImage picture(QString::fromStdString(GetAppFolder() + kBackgroundName));
    LogMessage((picture.isNull() ? -1 : 0) < 0 ? kLogWarn : kLogDebug, "hr=%d load screen background bmp in DrawPreviewScreenBackground!",
               picture.isNull() ? -1 : 0);
    if (!picture.isNull() && m_screen) m_screen->SetPicture(picture);
}

// The order matters: stopping still needs the open player, and the screen lets go of it before
// Release closes it. The status is set once more at the end, so the owner is told even if the
// preview was already stopped.
void CPreviewController::ReleasePreview() {
    if (m_PreviewStatus != kPreviewStopped) OnBtnStopPreview();
    m_timer.stop();
    if (m_screen) m_screen->SetPlayer(nullptr);
    m_player.Release();
    SetStatus(kPreviewStopped);
}

// Gives the position in 100 ns units, or nothing when no file is open or the player cannot tell.
std::optional<int64_t> CPreviewController::CurrentPosition() {
    int64_t r = 0;
    if (!m_player.IsOpen() || m_player.GetCurrentPosition(&r, "OnBtnGrabThumb") < 0) return std::nullopt;
    return r;
}

// Keeps m_nCurrentItem on the same job. With row 3 previewed, deleting row 1 makes it 2, deleting
// row 3 ends the preview, and deleting row 5 changes nothing. Deleting the last remaining row
// releases the player even when stopped, as a stopped preview can still hold its file open.
void CPreviewController::OnRowDeleted(int row, int rowsBefore) {
    if (rowsBefore == 1) ReleasePreview();
    if (m_PreviewStatus != kPreviewPaused && m_PreviewStatus != kPreviewPlaying) return;
    if (row == m_nCurrentItem)
        ReleasePreview();
    else if (row < m_nCurrentItem)
        SetCurrentItem(m_nCurrentItem - 1);
}

void CPreviewController::OnRowsSwapped(int i, int j) {
    if (m_PreviewStatus != kPreviewPaused && m_PreviewStatus != kPreviewPlaying) return;
    // The two cases must exclude each other: with row 2 previewed and rows 2 and 3 swapped, the
    // first sets 3, and a separate second test would match that and set it back to 2.
    if (i == m_nCurrentItem)
        SetCurrentItem(j);
    else if (j == m_nCurrentItem)
        SetCurrentItem(i);
}
