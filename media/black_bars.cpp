#include "media/black_bars.h"

#include <algorithm>
#include <climits>
#include <set>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "app/log.h"
#include "engine/av_ptr.h"
#include "engine/orientation.h"
#include "media/media_file.h"

namespace media {
namespace {

// A black row or column averages at most this (video black is 16; the
// noise and ringing of a coded bar stay well below it)...
constexpr int kBlackAverage = 24;
// ...and has no sample above this.
constexpr int kBlackPeak = 56;
// Bands narrower than this are an encoder's edge, not bars.
constexpr int kMinBand = 4;
// Packets read after a seek while waiting for a keyframe's picture.
constexpr int kMaxPacketsPerPoint = 600;

bool LineIsBlack(const uint8_t* p, int count, ptrdiff_t step) {
    if (count <= 0) return true;
    int64_t sum = 0;
    for (int i = 0; i < count; ++i, p += step) {
        const int v = *p;
        if (v > kBlackPeak) return false;
        sum += v;
    }
    return sum <= int64_t{kBlackAverage} * count;
}

bool RowIsBlack(const LumaPicture& pic, int y, int x0, int x1) {
    return LineIsBlack(pic.data + static_cast<ptrdiff_t>(y) * pic.linesize + x0, x1 - x0, 1);
}

bool ColumnIsBlack(const LumaPicture& pic, int x, int y0, int y1) {
    return LineIsBlack(pic.data + static_cast<ptrdiff_t>(y0) * pic.linesize + x, y1 - y0, pic.linesize);
}

// The picture's luma as 8-bit samples: plane 0 itself for 8-bit planar
// formats, else a grey copy made by the scaler into *grey.
bool LumaOf(const AVFrame* f, av::FramePtr* grey, av::SwsPtr* sws, LumaPicture* out) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(f->format));
    if (!d || f->width <= 0 || f->height <= 0) return false;
    const bool planar_yuv = !(d->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL |
                                          AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_BITSTREAM)) &&
                            d->nb_components >= 1 && d->comp[0].plane == 0 && d->comp[0].step == 1 &&
                            d->comp[0].depth == 8 && d->comp[0].offset == 0 && d->comp[0].shift == 0;
    if (planar_yuv) {
        *out = {f->data[0], f->linesize[0], f->width, f->height};
        return true;
    }
    // Grey in the video range, so the limits read the same as for YUV.
    sws->reset(sws_getContext(f->width, f->height, static_cast<AVPixelFormat>(f->format), f->width, f->height,
                              AV_PIX_FMT_YUV420P, SWS_POINT, nullptr, nullptr, nullptr));
    if (!*sws) return false;
    *grey = av::make_frame();
    if (!*grey) return false;
    (*grey)->format = AV_PIX_FMT_YUV420P;
    (*grey)->width = f->width;
    (*grey)->height = f->height;
    if (av_frame_get_buffer(grey->get(), 0) < 0) return false;
    if (sws_scale(sws->get(), f->data, f->linesize, 0, f->height, (*grey)->data, (*grey)->linesize) !=
        f->height)
        return false;
    *out = {(*grey)->data[0], (*grey)->linesize[0], f->width, f->height};
    return true;
}

int FirstVideoStream(const AVFormatContext* fmt) {
    for (unsigned i = 0; i < fmt->nb_streams; ++i)
        if (IsVideoStream(fmt->streams[i])) return static_cast<int>(i);
    return -1;
}

}  // namespace

BarScan ScanBlackBars(const LumaPicture& pic) {
    BarScan scan;
    if (!pic.data || pic.width <= 0 || pic.height <= 0) return scan;
    const int w = pic.width, h = pic.height;
    int top = 0;
    while (top < h && RowIsBlack(pic, top, 0, w)) ++top;
    if (top == h) return scan;  // black throughout
    int bottom = 0;
    while (bottom < h - top && RowIsBlack(pic, h - 1 - bottom, 0, w)) ++bottom;
    // Columns only over the rows that hold picture: the bars above and below
    // would otherwise darken every column.
    const int y0 = top, y1 = h - bottom;
    int left = 0;
    while (left < w && ColumnIsBlack(pic, left, y0, y1)) ++left;
    int right = 0;
    while (right < w - left && ColumnIsBlack(pic, w - 1 - right, y0, y1)) ++right;
    scan.bContent = true;
    scan.bands = {top, bottom, left, right};
    return scan;
}

CropBands CombineBarScans(const std::vector<BarScan>& scans, int width, int height) {
    CropBands b{INT_MAX, INT_MAX, INT_MAX, INT_MAX};
    int content = 0;
    for (const BarScan& s : scans) {
        if (!s.bContent) continue;
        ++content;
        b.nTop = std::min(b.nTop, s.bands.nTop);
        b.nBottom = std::min(b.nBottom, s.bands.nBottom);
        b.nLeft = std::min(b.nLeft, s.bands.nLeft);
        b.nRight = std::min(b.nRight, s.bands.nRight);
    }
    if (content < kMinContentPictures || width <= 0 || height <= 0) return {};
    // Even counts (the chroma of 4:2:0 pictures is cut in pairs), rounded
    // towards keeping picture.
    auto band = [](int v) { return v < kMinBand ? 0 : v / 2 * 2; };
    b = {band(b.nTop), band(b.nBottom), band(b.nLeft), band(b.nRight)};
    // What is left must still be a picture: an axis keeping less than a
    // quarter of it is not cropped.
    if (height - b.nTop - b.nBottom < std::max(16, height / 4)) b.nTop = b.nBottom = 0;
    if (width - b.nLeft - b.nRight < std::max(16, width / 4)) b.nLeft = b.nRight = 0;
    return b;
}

BlackBarsResult DetectBlackBars(const std::string& path, const std::atomic<bool>* cancel) {
    BlackBarsResult result;
    av::InputFormatPtr fmt;
    result.nStatus = OpenMediaFile(path, "DetectBlackBars", &fmt);
    if (result.nStatus < 0) return result;
    const int index = FirstVideoStream(fmt.get());
    if (index < 0) {
        result.nStatus = AVERROR_STREAM_NOT_FOUND;
        return result;
    }
    AVStream* st = fmt->streams[index];
    const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
    if (!codec) {
        result.nStatus = AVERROR_DECODER_NOT_FOUND;
        return result;
    }
    av::CodecContextPtr dec(avcodec_alloc_context3(codec));
    av::PacketPtr pkt = av::make_packet();
    av::FramePtr frame = av::make_frame();
    if (!dec || !pkt || !frame) {
        result.nStatus = AVERROR(ENOMEM);
        return result;
    }
    int ret = avcodec_parameters_to_context(dec.get(), st->codecpar);
    if (ret >= 0) {
        dec->pkt_timebase = st->time_base;
        dec->thread_count = 1;
        // Keyframes only: any picture tells where the bars are, and a
        // keyframe needs no other picture decoded before it.
        dec->skip_frame = AVDISCARD_NONKEY;
        ret = avcodec_open2(dec.get(), codec, nullptr);
    }
    if (ret < 0) {
        result.nStatus = ret;
        return result;
    }
    for (unsigned i = 0; i < fmt->nb_streams; ++i)
        if (static_cast<int>(i) != index) fmt->streams[i]->discard = AVDISCARD_ALL;

    engine::UprightTurner turner(engine::stream_orientation(st));
    av::FramePtr grey;
    av::SwsPtr sws;
    std::vector<BarScan> scans;
    std::set<int64_t> seen;  // pictures already scanned (several points may seek to one keyframe)

    const int64_t start = StreamStartPts(fmt.get(), st);
    const double length = StreamLengthSeconds(fmt.get(), st);
    const bool seekable = length > 0 && fmt->pb && (fmt->pb->seekable & AVIO_SEEKABLE_NORMAL);
    const int points = seekable ? kBarSamplePoints : 1;
    int packets_left = seekable ? 0 : kMaxPacketsPerPoint * kBarSamplePoints;

    // Scans the picture in `frame` once; true when it was a new one.
    auto scan_picture = [&](const AVFrame* f) {
        const int64_t when = f->best_effort_timestamp;
        if (when != AV_NOPTS_VALUE && !seen.insert(when).second) return false;
        const AVFrame* up = turner.turn(f);
        if (!up) up = f;
        LumaPicture luma;
        if (!LumaOf(up, &grey, &sws, &luma)) return false;
        if (result.nWidth == 0) {
            result.nWidth = luma.width;
            result.nHeight = luma.height;
        }
        if (luma.width != result.nWidth || luma.height != result.nHeight) return false;  // the size changed
        scans.push_back(ScanBlackBars(luma));
        return true;
    };

    for (int point = 0; point < points; ++point) {
        if (cancel && cancel->load()) {
            result.nStatus = AVERROR_EXIT;
            return result;
        }
        if (seekable) {
            const double at = length * (point + 0.5) / points;
            const int64_t target =
                start + av_rescale_q(static_cast<int64_t>(at * AV_TIME_BASE), AV_TIME_BASE_Q, st->time_base);
            if (av_seek_frame(fmt.get(), index, target, AVSEEK_FLAG_BACKWARD) < 0) continue;
            avcodec_flush_buffers(dec.get());
            packets_left = kMaxPacketsPerPoint;
        }
        // One new picture per point; without seeking, every keyframe until
        // the packets run out.
        bool got = false;
        bool ended = false;
        while (!got && !ended && packets_left-- > 0) {
            if (cancel && cancel->load()) {
                result.nStatus = AVERROR_EXIT;
                return result;
            }
            ret = av_read_frame(fmt.get(), pkt.get());
            if (ret < 0) {
                ended = true;
                avcodec_send_packet(dec.get(), nullptr);
            } else if (pkt->stream_index != index) {
                av_packet_unref(pkt.get());
                continue;
            } else {
                ret = avcodec_send_packet(dec.get(), pkt.get());
                av_packet_unref(pkt.get());
                if (ret < 0 && ret != AVERROR(EAGAIN)) continue;
            }
            while (avcodec_receive_frame(dec.get(), frame.get()) >= 0) {
                const bool fresh = scan_picture(frame.get());
                av_frame_unref(frame.get());
                if (fresh && seekable) {
                    got = true;
                    break;
                }
            }
        }
    }
    result.nPictures = static_cast<int>(scans.size());
    result.nContentPictures = static_cast<int>(
        std::count_if(scans.begin(), scans.end(), [](const BarScan& s) { return s.bContent; }));
    result.bands = CombineBarScans(scans, result.nWidth, result.nHeight);
    LogMessage(kLogInfo, "black bars of %s: %d pictures, %d with content, crop %d:%d:%d:%d of %dx%d",
               path.c_str(), result.nPictures, result.nContentPictures, result.bands.nTop,
               result.bands.nBottom, result.bands.nLeft, result.bands.nRight, result.nWidth, result.nHeight);
    return result;
}

}  // namespace media
