/*
 * Finds out why a file could not be used as a video and words the reason for the user.
 * ExplainOpenProblem makes its own diagnosis: it asks the file system, opens the file again
 * through OpenMediaFile, then goes through the streams, and returns at the first cause that fits.
 * The checks run from the plainest cause to the vaguest, so their order decides which message
 * appears. The status passed in matters only when all of them find nothing.
 */
#include "media/open_problem.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
}

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "media/media_file.h"
#include "media/probe.h"
#include "media/video_files.h"

namespace media {
namespace {

struct CodecWords {
    AVCodecID id;
    const char* name;
};

// The names people know codecs by; the libraries' long names for the rest.
const CodecWords kCodecWords[] = {
    {AV_CODEC_ID_HEVC, "H.265 (HEVC)"},  {AV_CODEC_ID_H264, "H.264 (AVC)"},  {AV_CODEC_ID_AV1, "AV1"},
    {AV_CODEC_ID_VP9, "VP9"},             {AV_CODEC_ID_VP8, "VP8"},            {AV_CODEC_ID_MPEG4, "MPEG-4 Visual"},
    {AV_CODEC_ID_MPEG2VIDEO, "MPEG-2"},   {AV_CODEC_ID_MPEG1VIDEO, "MPEG-1"}, {AV_CODEC_ID_VVC, "H.266 (VVC)"},
    {AV_CODEC_ID_AAC, "AAC"},             {AV_CODEC_ID_AC3, "Dolby Digital (AC-3)"},
    {AV_CODEC_ID_EAC3, "Dolby Digital Plus (E-AC-3)"},
    {AV_CODEC_ID_DTS, "DTS"},             {AV_CODEC_ID_MP3, "MP3"},            {AV_CODEC_ID_OPUS, "Opus"},
};

// Changes just the first letter, so that a system message can continue a sentence after a colon;
// later capitals stay.
std::string Lowered(std::string text) {
    if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    return text;
}

// av_strerror fills the buffer with a generic text even for a code it does not know, so the result
// can be shown in any case.
std::string LibraryText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// Whether the first bytes of the file look like any container the
// libraries know, by content alone (the name does not count).
const AVInputFormat* RecognisedFormat(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return nullptr;
    // The probing functions may read past the data they are given, so the buffer ends in zeroed
    // padding that fread is never allowed to fill.
    std::vector<unsigned char> buf(64 * 1024 + AVPROBE_PADDING_SIZE, 0);
    const size_t got = std::fread(buf.data(), 1, buf.size() - AVPROBE_PADDING_SIZE, f);
    std::fclose(f);
    if (got == 0) return nullptr;
    AVProbeData pd{};
    pd.filename = "";
    pd.buf = buf.data();
    pd.buf_size = static_cast<int>(got);
    int score = 0;
    // The 1 says that the file is already open, which limits the search to formats that read from
    // an opened file.
    const AVInputFormat* fmt = av_probe_input_format3(&pd, 1, &score);
    // A score at or below the retry mark is only a weak guess and counts as not recognised.
    return score > AVPROBE_SCORE_RETRY ? fmt : nullptr;
}

OpenProblem Make(OpenProblemKind kind, const char* headline, std::string reason) {
    return OpenProblem{kind, headline, std::move(reason)};
}

}  // namespace

// Tries the table above, then the library's own description, then the four-character tag. The
// result is worded to follow "The video is" or "The sound is", hence "of an unknown kind" as the
// last resort.
std::string CodecDisplayName(int codecId, int profile, unsigned codecTag) {
    const AVCodecID id = static_cast<AVCodecID>(codecId);
    std::string name;
    for (const CodecWords& w : kCodecWords)
        if (w.id == id) name = w.name;
    if (name.empty() && id != AV_CODEC_ID_NONE)
        if (const AVCodecDescriptor* d = avcodec_descriptor_get(id)) name = d->long_name ? d->long_name : d->name;
    if (name.empty()) {
        std::string tag;
        // The first character sits in the lowest byte: 0x31637661 reads "avc1". Unprintable bytes
        // become "?", and a tag of 0 leaves the text empty.
        for (int i = 0; i < 4 && codecTag != 0; ++i) {
            const unsigned char c = static_cast<unsigned char>((codecTag >> (8 * i)) & 0xFF);
            tag += std::isprint(c) ? static_cast<char>(c) : '?';
        }
        return tag.empty() ? std::string("of an unknown kind") : "of an unknown kind (codec tag " + tag + ")";
    }
    // The name stays without a profile when the library has no word for it; otherwise it reads
    // like "H.264 (AVC) High".
    if (profile != FF_PROFILE_UNKNOWN)
        if (const char* p = avcodec_profile_name(id, profile)) name += std::string(" ") + p;
    return name;
}

OpenProblem ExplainOpenProblem(const std::string& path, int status) {
    using K = OpenProblemKind;
    struct stat st;
    // stat follows symbolic links, so a link whose target is gone is reported as missing too.
    // Other failures, such as a folder that may not be searched, share the kind but get the
    // "unreadable" headline.
    if (::stat(path.c_str(), &st) != 0)
        return errno == ENOENT ? Make(K::kMissing, kMissingHeadline, "there is no file by this name")
                               : Make(K::kMissing, kUnreadableHeadline, Lowered(std::strerror(errno)));
    // Tested before the next line, which would also catch a folder but describe it less clearly.
    if (S_ISDIR(st.st_mode)) return Make(K::kNotVideo, kNotVideoHeadline, "it is a folder");
    // Has to come before the file is opened, since opening a named pipe could block while waiting
    // for a writer.
    if (!S_ISREG(st.st_mode)) return Make(K::kNotVideo, kNotVideoHeadline, "it is not a regular file");
    if (st.st_size == 0) return Make(K::kEmpty, kEmptyHeadline, "it holds no data (0 bytes)");

    av::InputFormatPtr fmt;
    const int ret = OpenMediaFile(path, "ExplainOpenProblem", &fmt);
    if (ret < 0) {
        // stat succeeds without read permission on the file itself, so a file the user may not
        // read is noticed only here.
        if (ret == AVERROR(EACCES) || ret == AVERROR(EPERM))
            return Make(K::kMissing, kUnreadableHeadline, Lowered(LibraryText(ret)));
        const AVInputFormat* known = RecognisedFormat(path);
        // Known content outweighs the name: such a file counts as damaged whatever its extension.
        if (known) {
            const std::string what = known->long_name ? known->long_name : known->name;
            return Make(K::kDamaged, kDamagedHeadline,
                        "it starts as " + what + ", but the FFmpeg libraries cannot read it: " +
                            Lowered(LibraryText(ret)));
        }
        // Nothing recognisable: a broken video when its name says it is
        // one, else some other kind of file.
        if (IsVideoFileName(path))
            return Make(K::kDamaged, kDamagedHeadline,
                        "the FFmpeg libraries find no video format they know in it: " + Lowered(LibraryText(ret)));
        return Make(K::kNotVideo, kNotVideoHeadline,
                    "the FFmpeg libraries find no video format they know in it: " + Lowered(LibraryText(ret)));
    }

    bool video = false, audio = false;
    // Stops at the first picture or sound stream without a decoder, so a video with playable
    // pictures is still reported when its sound cannot be decoded. Subtitles, data streams and
    // cover art are passed over.
    for (unsigned i = 0; i < fmt->nb_streams; ++i) {
        const AVStream* s = fmt->streams[i];
        const bool isVideo = IsVideoStream(s);
        if (!isVideo && !IsAudioStream(s)) continue;
        (isVideo ? video : audio) = true;
        const AVCodecParameters* par = s->codecpar;
        // Whether a decoder is found depends on how the installed libraries were built, so the
        // same file can pass on another system.
        if (par->codec_id != AV_CODEC_ID_NONE && avcodec_find_decoder(par->codec_id)) continue;
        const std::string codec = CodecDisplayName(par->codec_id, par->profile, par->codec_tag);
        return Make(K::kNoDecoder, kNoDecoderHeadline,
                    std::string(isVideo ? "The video is " : "The sound is ") + codec +
                        ", which this system's FFmpeg libraries cannot decode");
    }
    if (!video)
        return Make(K::kNotVideo, kNotVideoHeadline,
                    audio ? "it holds only sound, no pictures" : "it holds no pictures and no sound");
    // By now the file has opened, holds a video stream, and has a decoder for each picture and
    // sound stream. A "decoder not found" or "stream not found" status would contradict that, so
    // those codes, like kStatusFail, get the general sentence below.
    if (status < 0 && status != kStatusFail && status != AVERROR_DECODER_NOT_FOUND &&
        status != AVERROR_STREAM_NOT_FOUND)
        return Make(K::kDamaged, kDamagedHeadline,
                    "the FFmpeg libraries cannot read its streams: " + Lowered(LibraryText(status)));
    return Make(K::kDamaged, kDamagedHeadline,
                "the FFmpeg libraries find no length or no picture size in it");
}

}  // namespace media
