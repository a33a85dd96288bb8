// Decoding the picture of a video stream that shows at a given time: seek to
// the keyframe before it, then decode forward to the exact picture. One
// reader keeps its decoder open, so several pictures of the same stream cost
// one decoder set-up.
#pragma once

#include <atomic>

#include "app/image.h"
#include "engine/av_ptr.h"

namespace media {

// Scales a decoded picture to w x h packed RGB (w or h <= 0: the picture's
// own size); empty when that fails.
Image ScaleToImage(const AVFrame* frame, int w, int h);

class FrameReader {
public:
    // The caller keeps `fmt` open for the reader's whole life; `where` names
    // the caller in the log lines.
    FrameReader(AVFormatContext* fmt, int index, const char* where);

    // Opens the stream's decoder with `threads` decoding threads (0 = the
    // library's choice). 0 on success, else a negative library code.
    int Open(int threads = 1);

    // Decodes the picture showing `seconds` after the stream's first
    // timestamp (negative = 0; past the end = the last picture). On success
    // *out refers to it until the next call and 0 is returned.
    int DecodeAt(double seconds, const AVFrame** out);

    // While *cancel is true, DecodeAt gives up between packets with
    // AVERROR_EXIT. The flag outlives the reader.
    void SetCancel(const std::atomic<bool>* cancel) { m_cancel = cancel; }

private:
    // Positions the file at a keyframe at or before target (stream time
    // base); *have_packet is set when pkt holds the first packet to decode.
    void SeekBefore(int64_t target, bool* have_packet);

    AVFormatContext* m_fmt;
    int m_index;
    const char* m_where;
    av::CodecContextPtr m_dec;
    av::PacketPtr m_pkt;
    av::FramePtr m_frame;
    av::FramePtr m_best;
    const std::atomic<bool>* m_cancel = nullptr;
};

}  // namespace media
