/*
 * Explains in words why a file will not play, returning the first cause found. Checks run from the
 * file system, through opening the container, to a decoder lookup for each audio or video stream.
 * The caller's status is used only when none of these finds a cause.
 */
#include "media/playback_problem.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
}

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "media/media_file.h"
#include "media/probe.h"

namespace media {
namespace {

std::string CodecName(const AVCodecParameters* par) {
    if (par->codec_id != AV_CODEC_ID_NONE) {
        if (const AVCodecDescriptor* d = avcodec_descriptor_get(par->codec_id)) return std::string("codec ") + d->name;
    }
    if (par->codec_tag != 0) {
        std::string tag;
        // The tag's first character sits in the lowest byte: 0x31637661 reads "avc1". Unprintable
        // bytes become '?', keeping the message readable.
        for (int i = 0; i < 4; ++i) {
            const unsigned char c = static_cast<unsigned char>((par->codec_tag >> (8 * i)) & 0xFF);
            tag += std::isprint(c) ? static_cast<char>(c) : '?';
        }
        return "codec tag " + tag;
    }
    return "an unknown codec";
}

}  // namespace

std::string PlayBackProblem(const std::string& path, int status) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return std::strerror(errno);
    if (S_ISDIR(st.st_mode)) return "it is a folder";
    if (st.st_size == 0) return "the file is empty";

    av::InputFormatPtr fmt;
    const int ret = OpenMediaFile(path, "PlayBackProblem", &fmt);
    if (ret < 0) {
        char text[AV_ERROR_MAX_STRING_SIZE] = {};
        av_strerror(ret, text, sizeof text);
        return std::string("the FFmpeg libraries cannot read it (") + text + ")";
    }
    std::string missing;
    bool any = false;
    for (unsigned i = 0; i < fmt->nb_streams; ++i) {
        const AVStream* s = fmt->streams[i];
        const bool video = IsVideoStream(s);
        if (!video && !IsAudioStream(s)) continue;
        any = true;
        const AVCodecID id = s->codecpar->codec_id;
        // A stream with no codec id counts as missing without a lookup, and CodecName then falls
        // back to its tag.
        if (id != AV_CODEC_ID_NONE && avcodec_find_decoder(id)) continue;
        if (!missing.empty()) missing += " and ";
        missing += std::string(video ? "its video stream (" : "its audio stream (") + CodecName(s->codecpar) + ")";
    }
    if (!missing.empty()) return "the installed FFmpeg libraries have no decoder for " + missing;
    if (!any) return "it holds no video or audio stream";
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    // Only negative values are FFmpeg errors, so a status of 0 or more is reported as invalid
    // data.
    av_strerror(status < 0 ? status : AVERROR_INVALIDDATA, text, sizeof text);
    return text;
}

}  // namespace media
