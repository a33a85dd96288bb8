#include "convert/output_check.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
}

#include "app/model.h"
#include "engine/av_ptr.h"

namespace {

// Whole seconds, rounded: a file of 2.98 s ends at 00:00:03.
std::string TimeText(double seconds) {
    return FormatTimeText(static_cast<int64_t>(seconds > 0 ? seconds + 0.5 : 0));
}

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
    char text[512];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    return text;
}

// What a regular file at path looks like: "" when it is there and not
// empty, else the reason.
std::string FileState(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return "the file is missing";
    if (!S_ISREG(st.st_mode)) return "it is not a regular file";
    if (st.st_size == 0) return "the file is empty";
    return {};
}

double Seconds(int64_t value, AVRational tb) {
    if (value == AV_NOPTS_VALUE || value <= 0 || tb.den == 0) return 0.0;
    return static_cast<double>(value) * av_q2d(tb);
}

// The length the file holds: the container's duration, or the longest
// stream when the container does not say.
double FileLength(const AVFormatContext* ic) {
    double length = Seconds(ic->duration, AV_TIME_BASE_Q);
    for (unsigned i = 0; i < ic->nb_streams; ++i)
        length = std::max(length, Seconds(ic->streams[i]->duration, ic->streams[i]->time_base));
    return length;
}

// The stream's frame rate as the container records it (from its sample
// timing table), without decoding.
double StreamFramerate(const AVStream* st) {
    if (st->avg_frame_rate.num > 0 && st->avg_frame_rate.den > 0) return av_q2d(st->avg_frame_rate);
    if (st->r_frame_rate.num > 0 && st->r_frame_rate.den > 0) return av_q2d(st->r_frame_rate);
    if (st->nb_frames > 0) {
        const double length = Seconds(st->duration, st->time_base);
        if (length > 0) return static_cast<double>(st->nb_frames) / length;
    }
    return 0.0;
}

// Reads big-endian 16 bits.
int Be16(const unsigned char* p) { return (p[0] << 8) | p[1]; }

}  // namespace

PspOutputReport CheckPspVideoFile(const std::string& path, const PspOutputExpectation& expected) {
    PspOutputReport report;
    if (std::string state = FileState(path); !state.empty()) {
        report.strReason = state;
        return report;
    }
    AVFormatContext* raw = nullptr;
    const AVInputFormat* mp4 = av_find_input_format("mp4");
    const int opened = avformat_open_input(&raw, path.c_str(), mp4, nullptr);  // frees raw on failure
    if (opened < 0) {
        char reason[AV_ERROR_MAX_STRING_SIZE] = "";
        av_strerror(opened, reason, sizeof reason);
        // A file cut short has no index at its end.
        report.strReason = opened == AVERROR_INVALIDDATA ? "the file is incomplete (it has no index)"
                                                         : std::string("the file cannot be read: ") + reason;
        return report;
    }
    av::InputFormatPtr ic(raw);
    // The index gives the streams and their lengths; the picture size needs
    // the first picture's header (a few packets are read, nothing more).
    ic->probesize = 1 << 20;
    ic->max_analyze_duration = AV_TIME_BASE;
    if (avformat_find_stream_info(ic.get(), nullptr) < 0) {
        report.strReason = "the file's streams cannot be read";
        return report;
    }
    report.dLength = FileLength(ic.get());

    const AVDictionaryEntry* brand = av_dict_get(ic->metadata, "major_brand", nullptr, 0);
    if (!brand || std::string(brand->value) != "MSNV") {
        report.strReason = Format("the file is not a PSP video (brand %s, not MSNV)", brand ? brand->value : "none");
        return report;
    }

    const AVStream* video = nullptr;
    const AVStream* audio = nullptr;
    int videos = 0, audios = 0;
    for (unsigned i = 0; i < ic->nb_streams; ++i) {
        const AVStream* st = ic->streams[i];
        if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
            ++videos;
            video = st;
        } else if (st->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
            ++audios;
            audio = st;
        }
    }
    if (videos != 1) {
        report.strReason = videos == 0 ? "the file has no video" : Format("the file has %d video streams", videos);
        return report;
    }
    if (audios != 1) {
        report.strReason = audios == 0 ? "the file has no sound" : Format("the file has %d sound streams", audios);
        return report;
    }
    const AVCodecParameters* v = video->codecpar;
    const AVCodecParameters* a = audio->codecpar;
    if (v->codec_id != AV_CODEC_ID_MPEG4) {
        report.strReason = Format("the video is %s, not MPEG-4", avcodec_get_name(v->codec_id));
        return report;
    }
    if (expected.nWidth > 0 && (v->width != expected.nWidth || v->height != expected.nHeight)) {
        report.strReason = Format("the picture is %d x %d, not %d x %d", v->width, v->height, expected.nWidth,
                                  expected.nHeight);
        return report;
    }
    const double rate = StreamFramerate(video);
    if (expected.dFramerate > 0 && std::fabs(rate - expected.dFramerate) > expected.dFramerate * 0.01) {
        report.strReason = Format("the frame rate is %.3f, not %.3f", rate, expected.dFramerate);
        return report;
    }
    if (a->codec_id != AV_CODEC_ID_AAC) {
        report.strReason = Format("the sound is %s, not AAC", avcodec_get_name(a->codec_id));
        return report;
    }
    if (a->sample_rate != 24000) {
        report.strReason = Format("the sound is at %d Hz, not 24000 Hz", a->sample_rate);
        return report;
    }
    if (expected.nChannels > 0 ? a->ch_layout.nb_channels != expected.nChannels
                               : a->ch_layout.nb_channels < 1 || a->ch_layout.nb_channels > 2) {
        report.strReason = expected.nChannels > 0 ? Format("the sound has %d channels, not %d",
                                                           a->ch_layout.nb_channels, expected.nChannels)
                                                  : Format("the sound has %d channels", a->ch_layout.nb_channels);
        return report;
    }
    if (expected.dLength > 0) {
        if (report.dLength < expected.dLength - 1.0) {
            report.strReason = "the file ends at " + TimeText(report.dLength) + " of " + TimeText(expected.dLength);
            return report;
        }
        if (report.dLength > expected.dLength + 1.0) {
            report.strReason =
                "the file is " + TimeText(report.dLength) + " long instead of " + TimeText(expected.dLength);
            return report;
        }
    }
    report.bOk = true;
    return report;
}

std::string CheckPspThumbnail(const std::string& path) {
    if (std::string state = FileState(path); !state.empty()) {
        return state == "the file is missing" ? "the thumbnail is missing" : "the thumbnail: " + state;
    }
    // The picture size stands in the JPEG's frame header; the segments
    // before it are stepped over by their lengths.
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> head(65536);
    in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<size_t>(in.gcount()));
    const std::string notJpeg = "the thumbnail is not a JPEG picture";
    if (head.size() < 4 || head[0] != 0xFF || head[1] != 0xD8) return notJpeg;
    size_t pos = 2;
    while (pos + 4 <= head.size()) {
        if (head[pos] != 0xFF) return notJpeg;
        const unsigned char marker = head[pos + 1];
        if (marker == 0xFF) {  // fill byte
            ++pos;
            continue;
        }
        const int length = Be16(&head[pos + 2]);
        if (length < 2) return notJpeg;
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (pos + 9 > head.size()) return notJpeg;
            const int height = Be16(&head[pos + 5]);
            const int width = Be16(&head[pos + 7]);
            if (width != 160 || height != 120)
                return Format("the thumbnail is %d x %d, not 160 x 120", width, height);
            return {};
        }
        if (marker == 0xD9 || marker == 0xDA) break;  // end, or picture data before any frame header
        pos += 2 + static_cast<size_t>(length);
    }
    return notJpeg;
}
