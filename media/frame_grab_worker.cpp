/*
 * Decodes pictures on a background thread that keeps one file open, and separately probes what a
 * file can deliver. Request and RequestKeyframe fill one waiting slot and Prefetch another; Run
 * empties them, so newer calls replace older ones instead of queueing. m_mutex guards the slots,
 * while the atomic flags m_bInterrupt and m_bStop are also read during decoding, without the lock.
 * Finished pictures go to the callback on the worker thread.
 */
#include "media/frame_grab_worker.h"

#include "app/log.h"
#include "engine/av_ptr.h"
#include "media/frame_reader.h"
#include "media/media_file.h"

namespace media {
namespace {

int FirstVideoStream(const AVFormatContext* fmt) {
    for (unsigned i = 0; i < fmt->nb_streams; ++i)
        if (IsVideoStream(fmt->streams[i])) return static_cast<int>(i);
    return -1;
}

// Decoding threads per worker: the editor runs two workers at once.
constexpr int kDecodeThreads = 2;

}  // namespace

// The facts are filled in step by step, so a file that cannot be opened leaves all three flags
// false.
GrabSourceFacts ProbeGrabSource(const std::string& path) {
    GrabSourceFacts facts;
    av::InputFormatPtr fmt;
    facts.nStatus = OpenMediaFile(path, "ProbeGrabSource", &fmt);
    if (facts.nStatus < 0) return facts;
    const int index = FirstVideoStream(fmt.get());
    facts.bVideo = index >= 0;
    if (facts.bVideo) facts.bDecoder = avcodec_find_decoder(fmt->streams[index]->codecpar->codec_id) != nullptr;
    // A seek back to the first timestamp shows whether the file can be
    // positioned by time at all (audio-only files too).
    const int seek_index = facts.bVideo ? index : -1;
    // The units differ: a stream's own time base when an index is given, AV_TIME_BASE units when
    // the seek index is -1.
    const int64_t first = facts.bVideo ? StreamStartPts(fmt.get(), fmt->streams[index])
                                       : (fmt->start_time != AV_NOPTS_VALUE ? fmt->start_time : 0);
    const bool byte_seekable = fmt->pb && (fmt->pb->seekable & AVIO_SEEKABLE_NORMAL);
    // Input that cannot be repositioned, such as a pipe, gets ESPIPE without a seek. A failed seek
    // only clears bSeekable and leaves nStatus alone.
    const int ret = byte_seekable ? av_seek_frame(fmt.get(), seek_index, first, AVSEEK_FLAG_BACKWARD) : AVERROR(ESPIPE);
    facts.bSeekable = ret >= 0;
    LogMessage(ret < 0 ? kLogWarn : kLogDebug, "ret=%d, %s", ret, "CheckCapabilities in ProbeGrabSource.");
    return facts;
}

// Returns without waiting for the file to open; a failure to open arrives later as nStatus in the
// result of a request.
FrameGrabWorker::FrameGrabWorker(std::string path, int width, int height, Callback done)
    : m_strPath(std::move(path)), m_nWidth(width), m_nHeight(height), m_done(std::move(done)),
      m_thread([this] { Run(); }) {}

FrameGrabWorker::~FrameGrabWorker() {
    {
        // Both flags are set under one lock. Run clears m_bInterrupt only after seeing m_bStop
        // false under the same lock, so this interrupt cannot be lost.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bStop = true;
        m_bInterrupt = true;
        m_pending.reset();
        m_prefetch.reset();
    }
    m_wake.notify_all();
    // Waits for a running callback too, so the callback must neither destroy the worker nor wait
    // for the thread doing so.
    m_thread.join();
}

uint64_t FrameGrabWorker::Request(double seconds) { return Ask(seconds, false); }

uint64_t FrameGrabWorker::RequestKeyframe(double seconds) { return Ask(seconds, true); }

uint64_t FrameGrabWorker::Ask(double seconds, bool keyframe) {
    uint64_t n;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Numbers start at 1; 0 is left for prefetches, which are not reported.
        n = ++m_nLastRequest;
        m_pending = Pending{n, seconds, keyframe};
        m_prefetch.reset();
        // Only a prefetch is cut short. A picture being decoded for a request is finished, so
        // steady requests still produce pictures.
        if (m_bPrefetching) m_bInterrupt = true;
    }
    m_wake.notify_one();
    return n;
}

void FrameGrabWorker::Prefetch(double seconds) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_pending) return;  // a picture is waiting to be shown: it goes first
        m_prefetch = seconds;
        if (m_bPrefetching) m_bInterrupt = true;
    }
    m_wake.notify_one();
}

void FrameGrabWorker::Run() {
    // The file is opened on this thread, so that even the first picture
    // costs the window nothing.
    av::InputFormatPtr fmt;
    int status = OpenMediaFile(m_strPath, "FrameGrabWorker", &fmt);
    // Declared after fmt so that it is destroyed first, as it holds a plain pointer to the open
    // file.
    std::optional<FrameReader> reader;
    if (status >= 0) {
        const int index = FirstVideoStream(fmt.get());
        if (index < 0) {
            status = AVERROR_STREAM_NOT_FOUND;
        } else {
            reader.emplace(fmt.get(), index, "FrameGrabWorker");
            reader->SetCancel(&m_bInterrupt);
            reader->SetFastSkip(true);
            // The size lets a decoder with reduced resolution use it: for 1920 x 1080 and a 480 x
            // 272 target, half size is allowed, but a quarter would be only 270 lines high.
            status = reader->Open(kDecodeThreads, m_nWidth, m_nHeight);
        }
    }

    for (;;) {
        Pending request;
        bool prefetch = false;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_bPrefetching = false;
            m_wake.wait(lock, [this] { return m_bStop || m_pending || m_prefetch; });
            if (m_bStop) return;
            // Cleared in the same locked section that takes the next job, so an interrupt meant
            // for the last prefetch cannot stop this one.
            m_bInterrupt = false;
            if (m_pending) {
                request = *m_pending;
                m_pending.reset();
            } else {
                request = Pending{0, *m_prefetch, false};
                m_prefetch.reset();
                prefetch = true;
                m_bPrefetching = true;
            }
        }
        const AVFrame* frame = nullptr;
        if (prefetch) {
            // The result is ignored: an interrupted prefetch that already has a picture leaves the
            // reader able to decode on from there.
            if (status >= 0) reader->DecodeAt(request.dSeconds, &frame);
            continue;
        }
        Result result;
        result.nRequest = request.nId;
        result.dSeconds = request.dSeconds;
        result.bKeyframe = request.bKeyframe;
        result.nStatus = status;
        if (status >= 0) {
            result.nStatus = request.bKeyframe ? reader->DecodeKeyframeAt(request.dSeconds, &frame)
                                               : reader->DecodeAt(request.dSeconds, &frame);
            if (result.nStatus >= 0) {
                // The frame stays with the reader and is reused by the next decode, so the result
                // gets pixels of its own.
                result.image = ScaleToImage(frame, m_nWidth, m_nHeight);
                if (result.image.empty()) result.nStatus = AVERROR(EINVAL);
            }
        }
        if (m_bStop) return;
        // Called without holding m_mutex, so the callback may itself call Request or Prefetch.
        m_done(std::move(result));
    }
}

}  // namespace media
