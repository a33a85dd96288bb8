// Decoding the picture of a video stream that shows at a given time: seek to
// the keyframe before it, then decode forward to the exact picture. One
// reader keeps its decoder open, so several pictures of the same stream cost
// one decoder set-up.
#pragma once

#include <atomic>

#include "app/image.h"
#include "engine/av_ptr.h"
#include "engine/orientation.h"

namespace media {

// Scales a decoded picture to w x h packed RGB (w or h <= 0: the picture's
// own size); empty when that fails.
Image ScaleToImage(const AVFrame* frame, int w, int h);

// Scales a decoded picture into w x h packed RGB keeping the shape it is
// shown with (its sample aspect counted): centred, with black bands left and
// right (a picture narrower than the box, such as a portrait video) or above
// and below. Empty when that fails.
Image FitToImage(const AVFrame* frame, int w, int h);

class FrameReader {
public:
    // The caller keeps `fmt` open for the reader's whole life; `where` names
    // the caller in the log lines.
    FrameReader(AVFormatContext* fmt, int index, const char* where);

    // Opens the stream's decoder with `threads` decoding threads (0 = the
    // library's choice). 0 on success, else a negative library code. When
    // the pictures are only wanted at up to min_width x min_height, a decoder
    // that can decode at a reduced size does so (never below that size).
    int Open(int threads = 1, int min_width = 0, int min_height = 0);

    // Decodes the picture showing `seconds` after the stream's first
    // timestamp (negative = 0; past the end = the last picture), turned
    // upright as the stream's display matrix asks. On success *out refers to
    // it until the next call and 0 is returned. A time a
    // little after the previous one is reached by decoding on from there
    // instead of seeking back to the keyframe before it.
    int DecodeAt(double seconds, const AVFrame** out);
    // The keyframe at or before `seconds` instead: one seek and one picture
    // decoded, for a screen that follows a dragged slider. Same return.
    int DecodeKeyframeAt(double seconds, const AVFrame** out);

    // While *cancel is true, DecodeAt gives up between packets with
    // AVERROR_EXIT. The flag outlives the reader.
    void SetCancel(const std::atomic<bool>* cancel) { m_cancel = cancel; }

    // Pictures well before the wanted time are decoded without the loop
    // filter: quicker, at the cost of slightly rougher pictures right after
    // a long way decoded on. For screens that follow a slider.
    void SetFastSkip(bool on) { m_bFastSkip = on; }

private:
    // Positions the file at a keyframe at or before target (stream time
    // base); *have_packet is set when pkt holds the first packet to decode.
    void SeekBefore(int64_t target, bool* have_packet);
    // Whether the decoder's position can be carried on to `target`.
    bool CanResume(int64_t target) const;
    int Decode(double seconds, bool keyframe, const AVFrame** out);

    AVFormatContext* m_fmt;
    int m_index;
    const char* m_where;
    av::CodecContextPtr m_dec;
    av::PacketPtr m_pkt;
    av::FramePtr m_frame;
    av::FramePtr m_best;  // the picture found last (m_bHave)
    av::FramePtr m_next;  // the picture after it, already decoded (m_bHaveNext)
    bool m_bHave = false;
    bool m_bHaveNext = false;
    int64_t m_bestPts = AV_NOPTS_VALUE;
    bool m_bPacketPending = false;  // m_pkt holds a packet not yet given to the decoder
    bool m_bContinuable = false;    // the decoder stands right after m_best (or m_next)
    const std::atomic<bool>* m_cancel = nullptr;
    bool m_bFastSkip = false;
    engine::UprightTurner m_turner;
};

}  // namespace media
