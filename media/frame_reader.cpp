#include "media/frame_reader.h"

#include "engine/av_fields.h"
#include "engine/tone_map.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/log.h"
#include "media/media_file.h"

namespace media {
namespace {

// Packets skipped after a seek while waiting for a keyframe before the
// decoder is fed anyway (containers that flag no keyframes).
constexpr int kMaxSkippedPackets = 2000;
// Seeks tried for a keyframe before the wanted time, each stepping back
// twice as far (1 s, 2 s, 4 s, ...).
constexpr int kMaxSeekAttempts = 12;
// Times beyond this (about 30 years) mean "the end".
constexpr double kMaxGrabSeconds = 1.0e9;
// Unreferenced pictures are skipped up to this long before the wanted time.
constexpr int64_t kSkipMarginUs = 250000;
// Without a keyframe index, a later time is decoded on to (instead of sought)
// when it lies at most this far ahead.
constexpr int64_t kResumeWithoutIndexUs = 1000000;

}  // namespace

Image ScaleToImage(const AVFrame* frame, int w, int h) {
    if (w <= 0 || h <= 0) {
        w = frame->width;
        h = frame->height;
    }
    if (frame->width <= 0 || frame->height <= 0 || w <= 0 || h <= 0 || frame->format < 0) return {};
    // HDR pictures are shown as the converter writes them: tone mapped to
    // SDR, at the size asked for.
    av::FramePtr sdr;
    if (engine::needs_tone_mapping(frame) && (sdr = engine::tone_map_once(frame, w, h))) frame = sdr.get();
    av::SwsPtr sws(sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), w,
                                  h, AV_PIX_FMT_RGB24, SWS_BICUBIC, nullptr, nullptr, nullptr));
    if (!sws) return {};
    // The picture's own matrix (BT.709 for HD), as the converter reads it:
    // the list picture and the editor show the colours the PSP will.
    if (engine::hd_matrix(frame)) {
        const bool full = av::raw_value(frame->color_range) == AVCOL_RANGE_JPEG ||
                          frame->format == AV_PIX_FMT_YUVJ420P || frame->format == AV_PIX_FMT_YUVJ422P ||
                          frame->format == AV_PIX_FMT_YUVJ444P;
        sws_setColorspaceDetails(sws.get(), sws_getCoefficients(SWS_CS_ITU709), full ? 1 : 0,
                                 sws_getCoefficients(SWS_CS_ITU601), 1, 0, 1 << 16, 1 << 16);
    }
    av::FramePtr rgb = av::make_frame();
    if (!rgb) return {};
    rgb->format = AV_PIX_FMT_RGB24;
    rgb->width = w;
    rgb->height = h;
    if (av_frame_get_buffer(rgb.get(), 0) < 0) return {};
    if (sws_scale(sws.get(), frame->data, frame->linesize, 0, frame->height, rgb->data, rgb->linesize) != h)
        return {};
    Image img;
    img.width = w;
    img.height = h;
    img.rgb.resize(static_cast<size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y)
        std::memcpy(img.rgb.data() + static_cast<size_t>(y) * w * 3,
                    rgb->data[0] + static_cast<size_t>(y) * rgb->linesize[0], static_cast<size_t>(w) * 3);
    return img;
}

Image FitToImage(const AVFrame* frame, int w, int h) {
    if (frame->width <= 0 || frame->height <= 0 || w <= 0 || h <= 0) return {};
    const AVRational sar = frame->sample_aspect_ratio.num > 0 && frame->sample_aspect_ratio.den > 0
                               ? frame->sample_aspect_ratio
                               : AVRational{1, 1};
    const double shape = static_cast<double>(frame->width) * av_q2d(sar) / frame->height;
    int iw = w, ih = h;
    if (shape * h < w)
        iw = std::clamp(static_cast<int>(std::lround(h * shape)), 1, w);  // narrower: bands left and right
    else
        ih = std::clamp(static_cast<int>(std::lround(w / shape)), 1, h);  // wider: bands above and below
    // A band of a pixel or less is only rounding.
    if (w - iw <= 1) iw = w;
    if (h - ih <= 1) ih = h;
    Image inner = ScaleToImage(frame, iw, ih);
    if (inner.empty() || (iw == w && ih == h)) return inner;
    Image out;
    out.width = w;
    out.height = h;
    out.rgb.assign(static_cast<size_t>(w) * h * 3, 0);
    const int left = (w - iw) / 2, top = (h - ih) / 2;
    for (int y = 0; y < ih; ++y)
        std::memcpy(out.rgb.data() + (static_cast<size_t>(top + y) * w + left) * 3,
                    inner.rgb.data() + static_cast<size_t>(y) * iw * 3, static_cast<size_t>(iw) * 3);
    return out;
}

FrameReader::FrameReader(AVFormatContext* fmt, int index, const char* where)
    : m_fmt(fmt), m_index(index), m_where(where), m_turner(engine::stream_orientation(fmt->streams[index])) {}

int FrameReader::Open(int threads, int min_width, int min_height) {
    AVStream* st = m_fmt->streams[m_index];
    const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
    if (!codec) {
        LogMessage(AVERROR_DECODER_NOT_FOUND < 0 ? kLogWarn : kLogDebug, "ret=%d, no decoder for %s in %s", AVERROR_DECODER_NOT_FOUND,
                   avcodec_get_name(st->codecpar->codec_id), m_where);
        return AVERROR_DECODER_NOT_FOUND;
    }
    m_dec.reset(avcodec_alloc_context3(codec));
    m_pkt = av::make_packet();
    m_frame = av::make_frame();
    m_best = av::make_frame();
    m_next = av::make_frame();
    if (!m_dec || !m_pkt || !m_frame || !m_best || !m_next) return AVERROR(ENOMEM);
    int ret = avcodec_parameters_to_context(m_dec.get(), st->codecpar);
    if (ret >= 0) {
        m_dec->pkt_timebase = st->time_base;
        m_dec->thread_count = threads;
        if (min_width > 0 && min_height > 0) {
            int lowres = 0;
            while (lowres < codec->max_lowres && (st->codecpar->width >> (lowres + 1)) >= min_width &&
                   (st->codecpar->height >> (lowres + 1)) >= min_height)
                ++lowres;
            m_dec->lowres = lowres;
        }
        ret = avcodec_open2(m_dec.get(), codec, nullptr);
    }
    LogMessage(ret < 0 ? kLogWarn : kLogDebug, "ret=%d, avcodec_open2(%s) in %s", ret, codec->name, m_where);
    if (ret < 0) m_dec.reset();
    return ret;
}

void FrameReader::SeekBefore(int64_t target, bool* have_packet) {
    AVStream* st = m_fmt->streams[m_index];
    const int64_t start = StreamStartPts(m_fmt, st);
    AVPacket* pkt = m_pkt.get();
    *have_packet = false;
    // Some containers seek by timestamp search and land on a picture that is
    // not a keyframe, or on the keyframe after the time; when the first
    // keyframe found lies past the time, step back further and try again.
    const int64_t second = av_rescale_q(AV_TIME_BASE, AV_TIME_BASE_Q, st->time_base);
    int64_t back = 0;
    for (int attempt = 0;; ++attempt) {
        const int64_t seek_ts = std::max(start, target - back);
        int ret = av_seek_frame(m_fmt, m_index, seek_ts, AVSEEK_FLAG_BACKWARD);
        LogMessage(ret < 0 ? kLogWarn : kLogDebug, "ret=%d, av_seek_frame(%.3f s) in %s", ret,
                   static_cast<double>(seek_ts - start) * av_q2d(st->time_base), m_where);
        if (ret >= 0) {
            int skipped = 0;
            while ((ret = av_read_frame(m_fmt, pkt)) >= 0) {
                if (pkt->stream_index == m_index && ((pkt->flags & AV_PKT_FLAG_KEY) || ++skipped > kMaxSkippedPackets))
                    break;
                av_packet_unref(pkt);
            }
        }
        if (ret >= 0) {
            const int64_t ts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
            if (ts == AV_NOPTS_VALUE || ts <= target) {
                *have_packet = true;
                return;
            }
            av_packet_unref(pkt);
        }
        if (seek_ts <= start || attempt + 1 >= kMaxSeekAttempts) {
            // No usable keyframe found by time: decode forward from the first
            // byte of the file.
            ret = av_seek_frame(m_fmt, -1, 0, AVSEEK_FLAG_BYTE);
            if (ret < 0) ret = avformat_seek_file(m_fmt, -1, INT64_MIN, INT64_MIN, INT64_MAX, 0);
            LogMessage(ret < 0 ? kLogWarn : kLogDebug, "ret=%d, seek to the start in %s", ret, m_where);
            return;
        }
        back = back == 0 ? second : back * 2;
    }
}

bool FrameReader::CanResume(int64_t target) const {
    if (!m_bContinuable || m_bestPts == AV_NOPTS_VALUE || target < m_bestPts) return false;
    const int64_t pos = m_bHaveNext ? m_next->best_effort_timestamp : m_bestPts;
    if (pos == AV_NOPTS_VALUE) return false;
    if (target <= pos) return true;
    // Decoding on is cheaper than seeking while no keyframe lies between
    // here and the time; without an index to tell, only a short way on.
    AVStream* st = m_fmt->streams[m_index];
    const int i = av_index_search_timestamp(st, target, AVSEEK_FLAG_BACKWARD);
    if (i >= 0)
        if (const AVIndexEntry* e = avformat_index_get_entry(st, i)) return e->timestamp <= pos;
    return target - pos <= av_rescale_q(kResumeWithoutIndexUs, AV_TIME_BASE_Q, st->time_base);
}

int FrameReader::DecodeAt(double seconds, const AVFrame** out) { return Decode(seconds, false, out); }

int FrameReader::DecodeKeyframeAt(double seconds, const AVFrame** out) { return Decode(seconds, true, out); }

int FrameReader::Decode(double seconds, bool keyframe, const AVFrame** out) {
    if (!m_dec) return AVERROR(EINVAL);
    AVStream* st = m_fmt->streams[m_index];
    AVCodecContext* dec = m_dec.get();
    AVPacket* pkt = m_pkt.get();
    AVFrame* frame = m_frame.get();
    AVFrame* best = m_best.get();
    AVFrame* next = m_next.get();

    const int64_t start = StreamStartPts(m_fmt, st);
    if (seconds < 0.0 || !std::isfinite(seconds)) seconds = 0.0;
    if (seconds > kMaxGrabSeconds) seconds = kMaxGrabSeconds;
    // The picture showing at a time started at or before it: the time to
    // whole microseconds (drops floating-point noise), then rounded down.
    int64_t target =
        start + av_rescale_q_rnd(std::llround(seconds * AV_TIME_BASE), AV_TIME_BASE_Q, st->time_base, AV_ROUND_DOWN);
    // Skipping stops this long before the time (a few pictures' worth).
    const int64_t skip_margin = av_rescale_q(kSkipMarginUs, AV_TIME_BASE_Q, st->time_base);

    if (keyframe || !CanResume(target)) {
        av_frame_unref(best);
        av_frame_unref(next);
        av_packet_unref(pkt);
        m_bHave = m_bHaveNext = false;
        m_bestPts = AV_NOPTS_VALUE;
        avcodec_flush_buffers(dec);
        SeekBefore(target, &m_bPacketPending);
        // The keyframe found is the picture wanted.
        if (keyframe && m_bPacketPending) {
            const int64_t ts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
            if (ts != AV_NOPTS_VALUE) target = ts;
        }
    }
    m_bContinuable = false;  // until this search ends in a known state

    bool done = false;
    // Looks at one decoded picture (in showing order): done once the picture
    // after the wanted time shows up (kept for a later time) or one starting
    // exactly at it.
    auto take = [&](AVFrame* f) {
        const int64_t pts = f->best_effort_timestamp;
        if (pts != AV_NOPTS_VALUE && pts > target && m_bHave) {
            done = true;  // the kept picture is the one showing at the time
            av_frame_move_ref(next, f);
            m_bHaveNext = true;
        } else {
            av_frame_unref(best);
            av_frame_move_ref(best, f);
            m_bHave = true;
            m_bestPts = pts;
            if (pts == AV_NOPTS_VALUE || pts >= target) done = true;
        }
    };
    auto drain = [&]() {
        while (!done && avcodec_receive_frame(dec, frame) == 0) {
            take(frame);
            av_frame_unref(frame);
        }
    };
    if (m_bHaveNext) {
        m_bHaveNext = false;
        av_frame_move_ref(frame, next);
        take(frame);
        av_frame_unref(frame);
    }
    drain();

    bool ended = false;
    while (!done) {
        if (m_cancel && m_cancel->load()) {
            m_bContinuable = m_bHave;
            return AVERROR_EXIT;
        }
        if (!m_bPacketPending) {
            if (av_read_frame(m_fmt, pkt) < 0) {
                // End of the file (or a read error): flush what the decoder holds.
                dec->skip_frame = AVDISCARD_DEFAULT;
                dec->skip_loop_filter = AVDISCARD_DEFAULT;
                avcodec_send_packet(dec, nullptr);
                drain();
                ended = true;
                break;
            }
            if (pkt->stream_index != m_index) {
                av_packet_unref(pkt);
                continue;
            }
            m_bPacketPending = true;
        }
        // Pictures no other picture refers to are skipped while they are well
        // before the time: none of them can be the one asked for. The
        // pictures they refer to are decoded without the loop filter: only
        // their last few before the time are smoothed, which is all the shown
        // picture needs to look right (it need not match the engine's bytes).
        const int64_t ts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
        const bool early = ts != AV_NOPTS_VALUE && ts < target - skip_margin;
        dec->skip_frame = early ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
        dec->skip_loop_filter = early && m_bFastSkip ? AVDISCARD_ALL : AVDISCARD_DEFAULT;
        int sent = avcodec_send_packet(dec, pkt);
        if (sent == AVERROR(EAGAIN)) {
            // Pictures are waiting to be taken first.
            drain();
            if (done) break;  // the packet stays for the next search
            sent = avcodec_send_packet(dec, pkt);
        }
        if (sent < 0) LogMessage(kLogWarn, "ret=%d, avcodec_send_packet in %s (%s)", sent, m_where, m_fmt->url);
        av_packet_unref(pkt);
        m_bPacketPending = false;
        drain();
    }
    m_bContinuable = m_bHave && !ended;
    if (!m_bHave) {
        LogMessage(kLogWarn, "ret=%d, no picture decoded in %s (%s)", AVERROR_INVALIDDATA, m_where, m_fmt->url);
        return AVERROR_INVALIDDATA;
    }
    *out = best;
    // The picture as players show it: turned as the display matrix asks.
    if (!m_turner.orientation().upright()) {
        const AVFrame* upright = m_turner.turn(best);
        LogMessage((upright ? 0 : AVERROR(ENOSYS)) < 0 ? kLogWarn : kLogDebug, "ret=%d, picture turned by %d degrees%s in %s", upright ? 0 : AVERROR(ENOSYS),
                   m_turner.orientation().rotation, m_turner.orientation().mirror ? " and mirrored" : "", m_where);
        if (upright) *out = upright;
    }
    return 0;
}

}  // namespace media
