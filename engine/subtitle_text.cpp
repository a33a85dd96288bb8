/*
 * Turns a subtitle file into UTF-8 text in memory and lets the demuxer read it from there. Reading
 * comes first: it checks the file, settles the encoding, converts the text and rewinds the
 * position. Opening then wraps the same object in a custom byte stream, whose read and seek
 * callbacks share that position. The stream keeps a pointer to the object, so it must neither move
 * nor be destroyed while the demuxer is open.
 */
#include "subtitle_text.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "text_encoding.h"

namespace engine {

namespace {

// Larger subtitle files are not taken for subtitles.
constexpr off_t kMaxSubtitleFile = 64 * 1024 * 1024;
constexpr int kReadBuffer = 4096;

std::string base_name(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// No control characters besides tab, line feed, carriage return and form feed.
bool control_free(const std::string& s) {
    return std::none_of(s.begin(), s.end(), [](char ch) {
        const unsigned char c = static_cast<unsigned char>(ch);
        return c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f';
    });
}

int read_text(void* opaque, uint8_t* buf, int size) {
    SubtitleText* t = static_cast<SubtitleText*>(opaque);
    const size_t left = t->text.size() - t->pos;
    // The end must be reported as AVERROR_EOF; FFmpeg does not take a return of 0 as end of file.
    if (left == 0) return AVERROR_EOF;
    const size_t n = std::min(left, static_cast<size_t>(size));
    std::memcpy(buf, t->text.data() + t->pos, n);
    t->pos += n;
    return static_cast<int>(n);
}

int64_t seek_text(void* opaque, int64_t offset, int whence) {
    SubtitleText* t = static_cast<SubtitleText*>(opaque);
    const int64_t size = static_cast<int64_t>(t->text.size());
    // AVSEEK_SIZE asks for the total size and must not move the position.
    if (whence & AVSEEK_SIZE) return size;
    int64_t at = offset;
    switch (whence & ~AVSEEK_FORCE) {
        case SEEK_SET: break;
        case SEEK_CUR: at += static_cast<int64_t>(t->pos); break;
        case SEEK_END: at += size; break;
        default: return AVERROR(EINVAL);
    }
    // A position equal to the size is valid: the next read reports the end.
    if (at < 0 || at > size) return AVERROR(EINVAL);
    t->pos = static_cast<size_t>(at);
    return at;
}

}  // namespace

std::string read_subtitle_text(const std::string& path, const std::string& encoding, SubtitleText* out) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return "the subtitle file cannot be read";
    if (info.st_size == 0) return "the subtitle file is empty";
    if (info.st_size > kMaxSubtitleFile) return "the subtitle file is too large";
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return "the subtitle file cannot be read";
    std::string bytes(static_cast<size_t>(info.st_size), '\0');
    // Keeps just the bytes really read, in case the file shrank after stat.
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
    std::fclose(f);

    std::string name = encoding;
    if (!name.empty() && !is_known_encoding(name)) return "the subtitle encoding " + name + " is not known";
    if (name.empty()) {
        // Only UTF-16 has control bytes in its text; it says so with its mark.
        const bool utf16 = bytes.rfind("\xff\xfe", 0) == 0 || bytes.rfind("\xfe\xff", 0) == 0;
        if (!utf16 && !control_free(bytes)) return "the subtitle file is not text";
        name = detect_text_encoding(bytes).name;
        if (name.empty())
            return "the encoding of " + base_name(path) + " could not be recognised; choose it in Tracks";
    }
    if (!text_to_utf8(bytes, name, &out->text)) return "the subtitle file is not in the encoding " + name;
    // Checked again after conversion, since a given encoding skips the earlier check and UTF-16
    // can be judged only once decoded.
    if (!control_free(out->text)) return "the subtitle file is not text";
    if (std::all_of(out->text.begin(), out->text.end(),
                    [](char c) { return static_cast<unsigned char>(c) <= ' '; }))
        return "the subtitle file is empty";
    out->pos = 0;
    return "";
}

int open_subtitle_text(const std::string& path, SubtitleText& text, av::InputFormatPtr* out) {
    uint8_t* buffer = static_cast<uint8_t*>(av_malloc(kReadBuffer));
    if (!buffer) return AVERROR(ENOMEM);
    text.io.reset(avio_alloc_context(buffer, kReadBuffer, 0, &text, &read_text, nullptr, &seek_text));
    if (!text.io) {
        // The buffer belongs to the I/O context only once that exists; until then it is freed
        // here.
        av_free(buffer);
        return AVERROR(ENOMEM);
    }
    AVFormatContext* ic = avformat_alloc_context();
    if (!ic) return AVERROR(ENOMEM);
    // Set before opening, so that the demuxer reads the converted text and not the file at `path`.
    ic->pb = text.io.get();
    AVDictionary* opts = nullptr;
    av_dict_set(&opts, "protocol_whitelist", "file", 0);
    const int ret = avformat_open_input(&ic, path.c_str(), nullptr, &opts);  // frees ic when it fails
    av_dict_free(&opts);
    if (ret < 0) return ret;
    // Handed over before the streams are probed, so the caller owns the context even when an error
    // is returned below.
    out->reset(ic);
    return avformat_find_stream_info(ic, nullptr);
}

}  // namespace engine
