/*
 * Opens local media files with libavformat and reads basic facts from the opened context.
 * OpenMediaFile comes first; the other functions only look at what it loaded and decode nothing.
 * Length, frame rate and start time each try the most specific source first and end at 0 when
 * nothing usable is found.
 */
#include "media/media_file.h"

#include <cstdio>

#include "app/log.h"

namespace media {

int OpenMediaFile(const std::string& path, const char* where, av::InputFormatPtr* out) {
    // Drops any earlier context first, so after a failure *out is empty instead of still holding
    // the previous file.
    out->reset();
    // Only the local file protocol, also for anything the container refers
    // to; the "file:" prefix keeps a colon in the name from being read as a
    // protocol.
    AVDictionary* raw_opts = nullptr;
    av_dict_set(&raw_opts, "protocol_whitelist", "file", 0);
    av::DictPtr opts(raw_opts);
    const std::string url = "file:" + path;

    AVFormatContext* raw = nullptr;
    // The library frees the dictionary passed in and hands back one with the options it did not
    // use, so ownership is given up for the call and taken again right after it.
    raw_opts = opts.release();
    int ret = avformat_open_input(&raw, url.c_str(), nullptr, &raw_opts);
    opts.reset(raw_opts);
    LogMessage(ret < 0 ? kLogWarn : kLogDebug, "ret=%d, avformat_open_input(Filename) in %s", ret, where);
    // On failure avformat_open_input has already freed the context, so there is nothing to close
    // here.
    if (ret < 0) {
        LogMessage(kLogWarn, "%s: %s in %s", path.c_str(), av::error_text(ret).c_str(), where);
        return ret;
    }
    // From here the context closes itself if reading the stream parameters fails.
    av::InputFormatPtr fmt(raw);

    ret = avformat_find_stream_info(fmt.get(), nullptr);
    LogMessage(ret < 0 ? kLogWarn : kLogDebug, "ret=%d, avformat_find_stream_info(&lStreamCount) in %s", ret, where);
    if (ret < 0) {
        LogMessage(kLogWarn, "%s: %s in %s", path.c_str(), av::error_text(ret).c_str(), where);
        return ret;
    }
    *out = std::move(fmt);
    return 0;
}

bool IsVideoStream(const AVStream* st) {
    // Cover art is stored as a video stream, so without the second test a music file with a cover
    // would count as a video.
    return st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(st->disposition & AV_DISPOSITION_ATTACHED_PIC);
}

bool IsAudioStream(const AVStream* st) { return st->codecpar->codec_type == AVMEDIA_TYPE_AUDIO; }

double StreamLengthSeconds(const AVFormatContext* fmt, const AVStream* st) {
    // A duration of 900000 in a time base of 1/90000 is 10 seconds.
    if (st->duration != AV_NOPTS_VALUE && st->duration > 0 && st->time_base.num > 0 && st->time_base.den > 0)
        return static_cast<double>(st->duration) * av_q2d(st->time_base);
    // Matroska keeps a stream's length as a "DURATION" tag ("HH:MM:SS.nnn").
    if (const AVDictionaryEntry* tag = av_dict_get(st->metadata, "DURATION", nullptr, 0)) {
        unsigned h = 0, m = 0;
        double sec = 0.0;
        // All three fields must be read and be in range: "00:01:30.500" gives 90.5. Anything else
        // falls through to the container's duration.
        if (std::sscanf(tag->value, "%u:%u:%lf", &h, &m, &sec) == 3 && m < 60 && sec >= 0.0 && sec < 60.0) {
            const double length = h * 3600.0 + m * 60.0 + sec;
            if (length > 0.0) return length;
        }
    }
    if (fmt->duration != AV_NOPTS_VALUE && fmt->duration > 0)
        return static_cast<double>(fmt->duration) / AV_TIME_BASE;
    return 0.0;
}

double StreamFrameRate(const AVStream* st) {
    // Both parts must be positive because av_q2d divides them; 30000/1001 gives about 29.97.
    if (st->avg_frame_rate.num > 0 && st->avg_frame_rate.den > 0) return av_q2d(st->avg_frame_rate);
    if (st->r_frame_rate.num > 0 && st->r_frame_rate.den > 0) return av_q2d(st->r_frame_rate);
    return 0.0;
}

int64_t StreamStartPts(const AVFormatContext* fmt, const AVStream* st) {
    // Compared with the "no value" mark and not with zero, since a start time may be negative.
    if (st->start_time != AV_NOPTS_VALUE) return st->start_time;
    // The container counts in microseconds: 1500000 becomes 135000 in a time base of 1/90000.
    if (fmt->start_time != AV_NOPTS_VALUE && st->time_base.num > 0 && st->time_base.den > 0)
        return av_rescale_q(fmt->start_time, AV_TIME_BASE_Q, st->time_base);
    return 0;
}

}  // namespace media
