/*
 * Reads facts about a media file from its container and stream headers: tags, size, picture and
 * sound properties, and whether decoders exist for its streams. The paths that use the media
 * library pass GetFileSize first and go on to OpenMediaFile when it reports a size above 0.
 * ProbeMediaFile gathers the outputs of GetFileInfo into one value, and isPlayBackAble reduces the
 * status of CheckPlayBack to a yes or no. The functions keep no state between calls and open the
 * file anew, so they can be called in any order.
 */
#include "media/probe.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdlib>

extern "C" {
#include <libavutil/parseutils.h>
}

#include "app/log.h"
#include "engine/orientation.h"
#include "media/media_file.h"

namespace media {

// Gives no status: a file that cannot be opened and a file without tags both come back as the
// default SourceTags.
SourceTags ProbeSourceTags(const std::string& path) {
    SourceTags tags;
    if (GetFileSize(path) == 0) return tags;
    av::InputFormatPtr fmt;
    if (OpenMediaFile(path, "ProbeSourceTags", &fmt) < 0) return tags;
    if (const AVDictionaryEntry* e = av_dict_get(fmt->metadata, "title", nullptr, 0); e && e->value)
        tags.strTitle = e->value;
    // The container's creation time, else the first stream's that has one.
    const AVDictionaryEntry* created = av_dict_get(fmt->metadata, "creation_time", nullptr, 0);
    // Skipped when the container has an entry. Such an entry is final even if its text cannot be
    // parsed; the streams are not tried then.
    for (unsigned i = 0; !created && i < fmt->nb_streams; ++i)
        created = av_dict_get(fmt->streams[i]->metadata, "creation_time", nullptr, 0);
    int64_t us = 0;
    // av_parse_time yields microseconds since 1970, and the division drops the fraction: 1500000
    // becomes 1. Dates at or before 1970 are refused because 0 stands for "none" in the result.
    if (created && created->value && av_parse_time(&us, created->value, 0) == 0 && us > 0)
        tags.nCreationTime = us / 1000000;
    LogMessage(kLogDebug, "title=\"%s\", creation time %lld in ProbeSourceTags", tags.strTitle.c_str(),
               static_cast<long long>(tags.nCreationTime));
    return tags;
}

uint64_t GetFileSize(const std::string& path) {
    // Non-blocking so that a named pipe never stalls the probe.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    LogMessage(fd < 0 ? kLogWarn : kLogDebug, "fd=%d, %s", fd, "open in GetFileSize");
    if (fd < 0) return 0;
    struct stat st {};
    uint64_t size = 0;
    // fstat works on the open descriptor, so type and size belong to the file that was opened even
    // if the path is replaced meanwhile. A directory can be opened for reading too; S_ISREG is
    // what turns it into 0.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
        size = static_cast<uint64_t>(st.st_size);
    ::close(fd);
    return size;
}

int GetFileInfo(const std::string& path, double* dFramerate, double* dSourceLength, int32_t* bVideo,
                int32_t* bAudio, int32_t* nWidth, int32_t* nHeight, int32_t* nBitrate) {
    if (dFramerate) *dFramerate = 0.0;
    if (dSourceLength) *dSourceLength = 0.0;
    if (bVideo) *bVideo = 0;
    if (bAudio) *bAudio = 0;
    if (nWidth) *nWidth = 0;
    if (nHeight) *nHeight = 0;
    double dVideoDuration = 0.0;
    double dAudioDuration = 0.0;

    const uint64_t size = GetFileSize(path);
    if (size == 0) {
        LogMessage(kStatusFail < 0 ? kLogWarn : kLogDebug, "ret=%d, %s", kStatusFail, "file missing or empty in GetFileInfo");
        return kStatusFail;
    }

    av::InputFormatPtr fmt;
    int ret = OpenMediaFile(path, "GetFileInfo", &fmt);
    if (ret < 0) return ret;

    const unsigned lStreamCount = fmt->nb_streams;
    // Later streams overwrite earlier ones, so frame rate and durations come from the last stream
    // of their kind. With audio streams of 60 s and then 50 s, dAudioDuration ends as 50.
    for (unsigned i = 0; i < lStreamCount; ++i) {
        const AVStream* st = fmt->streams[i];
        const char* kind = IsVideoStream(st) ? "video" : IsAudioStream(st) ? "audio" : "other";
        LogMessage(kLogDebug, "ret=%d, stream %u is %s (%s) in GetFileInfo", 0, i, kind,
                   avcodec_get_name(st->codecpar->codec_id));
        if (IsVideoStream(st)) {
            if (bVideo) *bVideo = 1;
            if (dFramerate) *dFramerate = StreamFrameRate(st);
            dVideoDuration = StreamLengthSeconds(fmt.get(), st);
            // The size the user sees: upright, as players show it.
            int w = st->codecpar->width;
            int h = st->codecpar->height;
            const engine::Orientation turn = engine::stream_orientation(st);
            engine::upright_size(turn, &w, &h);
            if (turn.swaps_sides())
                LogMessage(kLogDebug, "ret=%d, video stream %u shown turned by %d degrees in GetFileInfo", 0, i,
                           turn.rotation);
            // The height may be negative and is stored by its magnitude: 640 x -480 is reported as
            // 640 x 480. A width of 0 or less counts as not stated.
            if (w > 0 && h != 0) {
                if (nWidth) *nWidth = w;
                if (nHeight) *nHeight = std::abs(h);
            } else {
                // A picture stream whose size the container does not state:
                // the size stays as an earlier stream left it.
                LogMessage(kLogWarn, "%s: video stream %u without picture size in GetFileInfo", path.c_str(), i);
            }
        } else if (IsAudioStream(st)) {
            if (bAudio) *bAudio = 1;
            dAudioDuration = StreamLengthSeconds(fmt.get(), st);
        }
    }

    const double d = dAudioDuration > dVideoDuration ? dAudioDuration : dVideoDuration;
    if (nBitrate) {
        LogMessage(kLogDebug, "double d=%f, %s", d, "max(dAudioDuration, dVideoDuration) in GetFileInfo");
        int64_t rate = 0;
        if (d > 0.0) {
            // Truncated before the multiplication: 1000000 bytes over 3 s give 333333 bytes/s and
            // so 2666664 bits/s. From 268435455 bytes/s on, the rate is pinned to INT32_MAX; the
            // largest value below that, times 8, still fits the int32_t output. A duration of 0
            // skips the division and gives rate 0.
            const double bytes_per_second = std::trunc(static_cast<double>(size) / d);
            rate = bytes_per_second >= static_cast<double>(INT32_MAX / 8)
                       ? INT32_MAX
                       : static_cast<int64_t>(bytes_per_second) * 8;
        }
        *nBitrate = static_cast<int32_t>(rate);
    }
    if (dSourceLength) *dSourceLength = d;
    return kStatusOk;
}

// GetFileInfo leaves nBitrate alone when it fails, so the zero from MediaInfo's own initialiser is
// what the caller sees then.
MediaInfo ProbeMediaFile(const std::string& path) {
    MediaInfo info;
    info.status = GetFileInfo(path, &info.dFramerate, &info.dSourceLength, &info.bVideo, &info.bAudio,
                              &info.nWidth, &info.nHeight, &info.nBitrate);
    return info;
}

int CheckPlayBack(const std::string& path) {
    // Missing, empty and non-regular files (a named pipe would block the
    // open) are never handed to the library.
    if (GetFileSize(path) == 0) {
        LogMessage(kLogWarn, "%s: no file or an empty file in isPlayBackAble", path.c_str());
        return kStatusFail;
    }
    av::InputFormatPtr fmt;
    const int ret = OpenMediaFile(path, "isPlayBackAble", &fmt);
    if (ret < 0) {
        LogMessage(kLogWarn, "%s: cannot be opened in isPlayBackAble", path.c_str());
        return ret;
    }
    int status = 0;
    // Tells "every stream has a decoder" from "there was nothing to check"; status is 0 in both
    // cases.
    bool any = false;
    for (unsigned i = 0; i < fmt->nb_streams; ++i) {
        const AVStream* st = fmt->streams[i];
        const bool video = IsVideoStream(st);
        if (!video && !IsAudioStream(st)) continue;
        any = true;
        const AVCodecID id = st->codecpar->codec_id;
        // A stream with an unidentified codec counts as one without a decoder. The loop goes on
        // after a failure so that further undecodable streams are logged as well.
        if (id != AV_CODEC_ID_NONE && avcodec_find_decoder(id)) continue;
        status = AVERROR_DECODER_NOT_FOUND;
        LogMessage(kLogWarn, "%s: no decoder for its %s stream (%s) in isPlayBackAble", path.c_str(),
                   video ? "video" : "audio", avcodec_get_name(id));
    }
    if (!any) {
        LogMessage(kLogWarn, "%s: no audio or video stream in isPlayBackAble", path.c_str());
        return AVERROR_STREAM_NOT_FOUND;
    }
    return status;
}

bool isPlayBackAble(const std::string& path) { return CheckPlayBack(path) == 0; }

}  // namespace media
