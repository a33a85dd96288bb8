// Frame grabs on a thread of their own, for windows that show the picture at
// a chosen time and must not wait for the decoder (the movie editor's two
// screens). One worker serves one file and one picture size; it keeps the
// file and its decoder open between requests.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "app/image.h"

namespace media {

// What a window needs to know about a file before it asks for pictures.
struct GrabSourceFacts {
    int nStatus = 0;          // 0, or the negative library code of opening the file
    bool bVideo = false;      // it has a picture stream
    bool bDecoder = false;    // ... and a decoder for it
    bool bSeekable = false;   // pictures at any time can be reached by seeking
};
GrabSourceFacts ProbeGrabSource(const std::string& path);

class FrameGrabWorker {
public:
    struct Result {
        uint64_t nRequest = 0;  // the number Request returned
        double dSeconds = 0.0;  // the time asked for
        Image image;            // width x height RGB; empty on failure
        int nStatus = 0;        // 0, or a negative library code
        bool bKeyframe = false; // the picture of the keyframe at or before the time (RequestKeyframe)
    };
    // Called on the worker thread with every finished picture; the receiver
    // hands the result over to its own thread.
    using Callback = std::function<void(Result)>;

    FrameGrabWorker(std::string path, int width, int height, Callback done);
    // Abandons the picture being decoded and drops a waiting request; no
    // callback runs after the destructor has returned.
    ~FrameGrabWorker();
    FrameGrabWorker(const FrameGrabWorker&) = delete;
    FrameGrabWorker& operator=(const FrameGrabWorker&) = delete;

    // Asks for the picture showing at `seconds`. A request still waiting is
    // replaced (its callback never runs); one being decoded is finished
    // first. Returns the new request's number (1, 2, ...).
    uint64_t Request(double seconds);
    // The same for the keyframe at or before `seconds`: one seek and one
    // picture, quick enough to follow a dragged thumb.
    uint64_t RequestKeyframe(double seconds);

    // Decodes toward `seconds` without reporting a picture, so that a
    // request for a nearby time later finds the decoder already there (the
    // editor calls it while a thumb is dragged). Gives way at once to any
    // newer request or prefetch.
    void Prefetch(double seconds);

private:
    void Run();

    const std::string m_strPath;
    const int m_nWidth;
    const int m_nHeight;
    const Callback m_done;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    struct Pending {
        uint64_t nId = 0;
        double dSeconds = 0.0;
        bool bKeyframe = false;
    };
    uint64_t Ask(double seconds, bool keyframe);
    std::optional<Pending> m_pending;                      // guarded by m_mutex
    std::optional<double> m_prefetch;                      // guarded by m_mutex
    bool m_bPrefetching = false;                           // guarded by m_mutex
    std::atomic<bool> m_bInterrupt{false};  // stops the decoding under way (a prefetch, or all at the end)
    uint64_t m_nLastRequest = 0;                           // guarded by m_mutex
    std::atomic<bool> m_bStop{false};
    std::thread m_thread;  // last: starts after everything above exists
};

}  // namespace media
