#include "media/frame_grab.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/log.h"
#include "app/model.h"
#include "engine/av_ptr.h"
#include "engine/orientation.h"
#include "media/bmp_file.h"
#include "media/image_ops.h"
#include "media/media_file.h"
#include "media/probe.h"
#include "platform/temp_folder.h"

extern "C" {
#include <libavutil/imgutils.h>
}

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

std::string LowerCase(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

int FirstVideoStream(const AVFormatContext* fmt) {
    for (unsigned i = 0; i < fmt->nb_streams; ++i)
        if (IsVideoStream(fmt->streams[i])) return static_cast<int>(i);
    return -1;
}

bool IsAsfContent(const AVFormatContext* fmt) {
    return fmt->iformat && fmt->iformat->name && std::strstr(fmt->iformat->name, "asf");
}

// Scales a decoded picture to w x h packed RGB.
Image ScaleToImage(const AVFrame* frame, int w, int h) {
    if (w <= 0 || h <= 0) {
        w = frame->width;
        h = frame->height;
    }
    if (frame->width <= 0 || frame->height <= 0 || w <= 0 || h <= 0 || frame->format < 0) return {};
    av::SwsPtr sws(sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), w,
                                  h, AV_PIX_FMT_RGB24, SWS_BICUBIC, nullptr, nullptr, nullptr));
    if (!sws) return {};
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

// Decodes the picture of stream `index` showing at `seconds` after the
// stream's first timestamp. On success *out holds it and 0 is returned.
int DecodeFrameAt(AVFormatContext* fmt, int index, double seconds, const char* where, av::FramePtr* out) {
    AVStream* st = fmt->streams[index];
    const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
    if (!codec) {
        LogMessage(kLogWarn, "ret=%d, no decoder for %s in %s", AVERROR_DECODER_NOT_FOUND,
                   avcodec_get_name(st->codecpar->codec_id), where);
        return AVERROR_DECODER_NOT_FOUND;
    }
    av::CodecContextPtr dec(avcodec_alloc_context3(codec));
    if (!dec) return AVERROR(ENOMEM);
    int ret = avcodec_parameters_to_context(dec.get(), st->codecpar);
    if (ret >= 0) {
        dec->pkt_timebase = st->time_base;
        ret = avcodec_open2(dec.get(), codec, nullptr);
    }
    LogMessage(kLogWarn, "ret=%d, avcodec_open2(%s) in %s", ret, codec->name, where);
    if (ret < 0) return ret;

    const int64_t start = StreamStartPts(fmt, st);
    if (seconds < 0.0 || !std::isfinite(seconds)) seconds = 0.0;
    if (seconds > kMaxGrabSeconds) seconds = kMaxGrabSeconds;
    // The picture showing at a time started at or before it: the time to
    // whole microseconds (drops floating-point noise), then rounded down.
    const int64_t offset =
        av_rescale_q_rnd(std::llround(seconds * AV_TIME_BASE), AV_TIME_BASE_Q, st->time_base, AV_ROUND_DOWN);
    const int64_t target = start + offset;

    av::PacketPtr pkt = av::make_packet();
    av::FramePtr frame = av::make_frame();
    av::FramePtr best = av::make_frame();
    if (!pkt || !frame || !best) return AVERROR(ENOMEM);

    // Seek to the keyframe before the time. Some containers seek by
    // timestamp search and land on a picture that is not a keyframe; when
    // the next keyframe lies past the time, step back further and try again.
    bool have_packet = false;  // pkt holds the first packet to decode
    if (offset > 0) {
        const int64_t second = av_rescale_q(AV_TIME_BASE, AV_TIME_BASE_Q, st->time_base);
        int64_t back = 0;
        for (int attempt = 0;; ++attempt) {
            const int64_t seek_ts = std::max(start, target - back);
            ret = av_seek_frame(fmt, index, seek_ts, AVSEEK_FLAG_BACKWARD);
            LogMessage(kLogWarn, "ret=%d, av_seek_frame(%.3f s) in %s", ret,
                       static_cast<double>(seek_ts - start) * av_q2d(st->time_base), where);
            if (ret >= 0) {
                int skipped = 0;
                while ((ret = av_read_frame(fmt, pkt.get())) >= 0) {
                    if (pkt->stream_index == index &&
                        ((pkt->flags & AV_PKT_FLAG_KEY) || ++skipped > kMaxSkippedPackets))
                        break;
                    av_packet_unref(pkt.get());
                }
            }
            if (ret >= 0) {
                const int64_t ts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
                if (ts == AV_NOPTS_VALUE || ts <= target) {
                    have_packet = true;
                    break;
                }
                av_packet_unref(pkt.get());
            }
            if (seek_ts <= start || attempt + 1 >= kMaxSeekAttempts) {
                // No usable keyframe found by time: decode forward from the
                // first byte of the file.
                ret = av_seek_frame(fmt, -1, 0, AVSEEK_FLAG_BYTE);
                if (ret < 0) ret = avformat_seek_file(fmt, -1, INT64_MIN, INT64_MIN, INT64_MAX, 0);
                LogMessage(kLogWarn, "ret=%d, seek to the start in %s", ret, where);
                break;
            }
            back = back == 0 ? second : back * 2;
        }
        avcodec_flush_buffers(dec.get());
    }

    bool have = false;
    bool done = false;

    // Takes every picture the decoder has ready; done once the picture after
    // the wanted time shows up (or one starting exactly at it).
    auto drain = [&]() {
        while (!done && avcodec_receive_frame(dec.get(), frame.get()) == 0) {
            const int64_t pts = frame->best_effort_timestamp;
            if (pts != AV_NOPTS_VALUE && pts > target && have) {
                done = true;  // the kept picture is the one showing at the time
            } else {
                av_frame_unref(best.get());
                av_frame_move_ref(best.get(), frame.get());
                have = true;
                if (pts == AV_NOPTS_VALUE || pts >= target) done = true;
            }
            av_frame_unref(frame.get());
        }
    };

    while (!done) {
        if (!have_packet) {
            ret = av_read_frame(fmt, pkt.get());
            if (ret < 0) {
                // End of the file (or a read error): flush what the decoder holds.
                avcodec_send_packet(dec.get(), nullptr);
                drain();
                break;
            }
        }
        have_packet = false;
        if (pkt->stream_index == index) {
            const int sent = avcodec_send_packet(dec.get(), pkt.get());
            if (sent < 0 && sent != AVERROR(EAGAIN))
                LogMessage(kLogWarn, "ret=%d, avcodec_send_packet in %s", sent, where);
            drain();
        }
        av_packet_unref(pkt.get());
    }
    if (!have) {
        LogMessage(kLogWarn, "ret=%d, no picture decoded in %s", AVERROR_INVALIDDATA, where);
        return AVERROR_INVALIDDATA;
    }
    // The picture as players show it: turned as the display matrix asks.
    engine::UprightTurner turner(engine::stream_orientation(st));
    if (!turner.orientation().upright()) {
        const AVFrame* upright = turner.turn(best.get());
        LogMessage(kLogWarn, "ret=%d, picture turned by %d degrees%s in %s", upright ? 0 : AVERROR(ENOSYS),
                   turner.orientation().rotation, turner.orientation().mirror ? " and mirrored" : "", where);
        if (upright) {
            av::FramePtr copy = av::make_frame();
            if (!copy || av_frame_ref(copy.get(), upright) < 0) return AVERROR(ENOMEM);
            best = std::move(copy);
        }
    }
    *out = std::move(best);
    return 0;
}

}  // namespace

double GrabTimeSeconds(const std::string& path, bool bAsfContent, double dStreamLength) {
    const std::string lower = LowerCase(path);
    if (bAsfContent || lower.find("asf") != std::string::npos || lower.find("wmv") != std::string::npos)
        return 0.0;
    return dStreamLength * 0.1;
}

Image GrabFrame(const std::string& path, double seconds, int w, int h, int* status) {
    int dummy = 0;
    int& result = status ? *status : dummy;
    if (GetFileSize(path) == 0) {
        result = kStatusFail;
        return {};
    }
    av::InputFormatPtr fmt;
    result = OpenMediaFile(path, "GrabFrame", &fmt);
    if (result < 0) return {};
    const int index = FirstVideoStream(fmt.get());
    if (index < 0) {
        result = AVERROR_STREAM_NOT_FOUND;
        return {};
    }
    av::FramePtr frame;
    result = DecodeFrameAt(fmt.get(), index, seconds, "GrabFrame", &frame);
    if (result < 0) return {};
    Image img = ScaleToImage(frame.get(), w, h);
    if (img.empty()) result = AVERROR(EINVAL);
    return img;
}

std::string GrabImagePath() { return platform::TempFilePath(kGrabFileName); }

int GrabImage(const std::string& path, const std::string& bmp_path, std::string* message) {
    if (message) message->clear();
    if (bmp_path.empty()) {
        LogMessage(kLogWarn, "No temporary folder for the grab file in GrabImage.");
        return 0;
    }
    av::InputFormatPtr fmt;
    int ret = GetFileSize(path) == 0 ? kStatusFail : OpenMediaFile(path, "GrabImage", &fmt);
    LogMessage(kLogWarn, "ret=%d, %s", ret, "Set grab filename for m_pMediaDetGrab object in GrabImage.");
    ::unlink(bmp_path.c_str());
    if (ret < 0) return 0;

    LogMessage(kLogWarn, "ret=%d, %s %u", 0, "Get media stream count in GrabImage.", fmt->nb_streams);
    const int index = FirstVideoStream(fmt.get());
    if (index < 0) {
        char text[1200];
        std::snprintf(text, sizeof text, "%s is not a video media file.", path.c_str());
        LogMessage(kLogWarn, "%s", text);
        if (message) *message = text;
        return 0;
    }
    AVStream* st = fmt->streams[index];
    const double length = StreamLengthSeconds(fmt.get(), st);
    LogMessage(kLogWarn, "ret=%d, %s %.3f", 0, "Get the length of current stream in GrabImage.", length);
    const double when = GrabTimeSeconds(path, IsAsfContent(fmt.get()), length);

    av::FramePtr frame;
    ret = DecodeFrameAt(fmt.get(), index, when, "GrabImage", &frame);
    if (ret >= 0) {
        const Image img = ScaleToImage(frame.get(), kThumbWidth, kThumbHeight);
        ret = (!img.empty() && WriteBmpFile(bmp_path, img)) ? 0 : AVERROR(EIO);
    }
    LogMessage(kLogWarn, "ret=%d, %s %.3f", ret, "WriteBitmapBits in GrabImage.", when);
    return ret == 0 ? 1 : 0;
}

int GrabImage(const std::string& path, std::string* message) {
    return GrabImage(path, GrabImagePath(), message);
}

ImagePtr MakeThumbnail(const std::string& path, const std::string& grab_path, const std::string& default_path,
                       std::string* message) {
    // The result of the grab does not matter here: loading its file decides.
    GrabImage(path, grab_path, message);
    Image img = grab_path.empty() ? Image{} : ReadBmpFile(grab_path);
    if (img.empty()) {
        LogMessage(kLogWarn, "Load grab image %s false!", LowerCase(path).c_str());
        img = LoadPictureFile(default_path);
        LogMessage(kLogWarn, "Load default small preview image");
        if (img.empty()) {
            LogMessage(kLogWarn, "No default small preview image %s, plain picture used",
                       default_path.c_str());
            img = MakePlainPicture(kThumbWidth, kThumbHeight, 64, 64, 64);
        }
    }
    if (img.width != kThumbWidth || img.height != kThumbHeight)
        img = ResampleImage(img, kThumbWidth, kThumbHeight);
    return std::make_shared<const Image>(std::move(img));
}

ImagePtr MakeThumbnail(const std::string& path, std::string* message) {
    return MakeThumbnail(path, GrabImagePath(), GetAppFolder() + kDefaultThumbName, message);
}

}  // namespace media
