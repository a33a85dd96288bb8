// The preview player: one source file played through libmpv, its pictures
// drawn by mpv's software renderer into memory the caller owns. No widgets
// here; the preview screen paints what Render() produced.
//
// Threading: every method runs on the caller's (UI) thread. mpv calls the
// host from its own threads, and the host must do nothing there but post a
// call to the UI thread: PostEventDrain() asks for DrainEvents(),
// PostRepaint() for a FrameWaiting()/Render() pass.
//
// Every mpv call is logged at level 3 as "ret=%d, <call> in <where>", where
// <where> is the routine named by the caller (for example "PausePreview").
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/image.h"

struct mpv_handle;
struct mpv_render_context;

namespace media {

class PreviewHost {
  public:
    // Both may be called from any thread, also while the UI thread is inside
    // one of the player's methods; they must only post and return.
    virtual void PostEventDrain() = 0;
    virtual void PostRepaint() = 0;

  protected:
    ~PreviewHost() = default;
};

enum class PlayerState { stopped, paused, running };

enum class PlayerEvent {
    complete,  // the end of the file was reached
    seekDone,  // playback (re)started after loading or a seek
};

// Results of Open().
inline constexpr int kPlayerOk = 0;
inline constexpr int kPlayerVideoNotRendered = 1;  // loaded, but its video cannot be decoded
inline constexpr int kPlayerFailed = -1;           // mpv could not be started or the file not loaded

class PreviewPlayer {
  public:
    // The host must outlive the player or see Release() first.
    explicit PreviewPlayer(PreviewHost* host);
    ~PreviewPlayer();
    PreviewPlayer(const PreviewPlayer&) = delete;
    PreviewPlayer& operator=(const PreviewPlayer&) = delete;

    // mpv's audio output for the next Open(): "" leaves mpv's own choice,
    // "null" plays silently (tests).
    void SetAudioOutput(const std::string& ao) { m_strAudioOutput = ao; }

    // The tracks the next Open() plays: mpv's audio and subtitle numbers
    // (from 1 among the streams of their kind; 0 leaves mpv's choice, which
    // shows no subtitles) and a subtitle file to show instead ("" none).
    void SetTracks(int audioId, int subtitleId, const std::string& subtitleFile) {
        m_nAudioId = audioId;
        m_nSubtitleId = subtitleId;
        m_strSubtitleFile = subtitleFile;
    }
    // The encoding the subtitle file is read in (an iconv name), as the
    // conversion reads it; "" leaves it to mpv.
    void SetSubtitleEncoding(const std::string& encoding) { m_strSubtitleEncoding = encoding; }

    // Starts a fresh mpv core and loads the file, cued paused at its start
    // (state stopped). Waits at most `timeout_ms` for the file to load.
    // Returns kPlayerOk, kPlayerVideoNotRendered (the rest still plays) or
    // kPlayerFailed (everything released again).
    int Open(const std::string& path, const char* where, int timeout_ms = 5000);
    bool IsOpen() const { return m_h != nullptr; }
    // The video filter the open file's pictures go through in mpv: the tone
    // map of an HDR video, "" for others.
    const std::string& VideoFilter() const { return m_strVideoFilter; }

    // Run, pause and stop. Stop pauses mpv and only marks the state: the file
    // stays loaded, so a later Run goes on from wherever it was sought to.
    int Run(const char* where);
    int Pause(const char* where);
    int Stop(const char* where);
    PlayerState GetState() const { return m_state; }

    // Absolute, frame-exact seek; positions are 100-nanosecond units. mpv
    // seeks in the background: until it has played from there (the seekDone
    // event), GetCurrentPosition reports the position sought to. A seek asked
    // for while one is under way is sent when that one is done.
    int SeekTo(int64_t position, const char* where);
    // Both return 0 and fill *value, or a negative mpv error code.
    int GetCurrentPosition(int64_t* position, const char* where);
    int GetDuration(int64_t* duration, const char* where);
    // True when the file can be sought to absolute positions.
    bool CanSeekAbsolute(const char* where);
    // mpv's end-of-file flag: playback reached the end (and paused there).
    bool EndReached() const { return m_bEndReached; }

    // Display aspect (width / height) of the video as mpv shows it; 0 when
    // unknown or there is no video.
    double DisplayAspect();

    // The picture mpv shows now at its display size (anamorphic pictures
    // scaled to their aspect), with the subtitles it shows; empty when there
    // is none. While a seek is
    // pending it is still the picture from before.
    Image CurrentPicture(const char* where);
    bool SeekPending() const { return m_bSeekPending; }

    // Reads mpv's events without waiting until none is left, calling
    // on_event for those the caller acts on. Returns how many were read.
    int DrainEvents(const std::function<void(PlayerEvent)>& on_event);

    // True when mpv has a new picture for Render(). Call after PostRepaint.
    bool FrameWaiting();
    // Draws the current picture into a w x h surface of 32-bit pixels
    // (bytes B, G, R, unused; QImage::Format_RGB32 on little-endian),
    // letterboxed to the display aspect. Returns mpv's result.
    int Render(void* pixels, int w, int h, size_t stride);
    // How many pictures Render() drew since Open (for measurements).
    int64_t FramesRendered() const { return m_nFramesRendered; }

    // Releases the file and mpv. Safe at any time and more than once. The
    // host hears nothing from mpv once this returns; the core itself is torn
    // down on a worker thread so the caller never waits for it.
    void Release();

    // Waits for the cores released so far to be torn down (program exit,
    // tests).
    static void WaitForReleases();

  private:
    struct Gate;  // what mpv's callbacks hold: the host, behind a lock

    int Command(const char* const* args, const char* text, const char* where);
    int SendSeek(int64_t position, const char* where);
    void OnPropertyChange(const char* name, bool flag, std::function<void(PlayerEvent)>* on_event);

    PreviewHost* m_host;
    std::shared_ptr<Gate> m_gate;
    mpv_handle* m_h = nullptr;
    mpv_render_context* m_rc = nullptr;
    std::string m_strAudioOutput;
    int m_nAudioId = 0;
    int m_nSubtitleId = 0;
    std::string m_strSubtitleFile;
    std::string m_strSubtitleEncoding;
    std::string m_strVideoFilter;
    PlayerState m_state = PlayerState::stopped;
    bool m_bEndReached = false;
    bool m_bSeekPending = false;  // a seek was sent and mpv has not got there yet
    bool m_bSeekQueued = false;   // another one waits for it
    int64_t m_llSeekTarget = 0;   // the newest position asked for
    std::chrono::steady_clock::time_point m_seekSentAt;
    int64_t m_nFramesRendered = 0;
};

}  // namespace media
