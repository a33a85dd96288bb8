// Helpers of the probe tests: generated inputs, stream merging, header
// patches and reading the frame index back from a grabbed picture.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/image.h"
#include "app/log.h"
#include "engine/av_ptr.h"
#include "tools/mkmedia/mkmedia.h"

namespace probe_test {

// Generates a file from a recipe; empty string (and the reason in *error) on failure.
inline std::string Make(const mkmedia::TempDir& dir, const std::string& name, const mkmedia::MediaRecipe& recipe,
                        std::string* error) {
    const std::string path = dir.file(name);
    const mkmedia::Result r = mkmedia::make_media(recipe, path);
    if (!r.ok) {
        *error = r.error;
        return {};
    }
    return path;
}

// Copies every stream of every input into one output file (stream copy),
// every timestamp moved by offset_seconds. Used for files whose streams
// differ in length and for files whose clock starts late.
// Streams of input number cover_input become attached pictures (cover art).
inline bool MergeFiles(const std::vector<std::string>& inputs, const std::string& out_path,
                       double offset_seconds = 0.0, int cover_input = -1) {
    std::vector<av::InputFormatPtr> ins;
    AVFormatContext* raw_out = nullptr;
    if (avformat_alloc_output_context2(&raw_out, nullptr, nullptr, out_path.c_str()) < 0) return false;
    av::OutputFormatPtr out(raw_out);
    std::vector<std::vector<int>> maps;
    for (const std::string& p : inputs) {
        AVFormatContext* raw = nullptr;
        if (avformat_open_input(&raw, p.c_str(), nullptr, nullptr) < 0) return false;
        ins.emplace_back(raw);
        if (avformat_find_stream_info(raw, nullptr) < 0) return false;
        std::vector<int> map;
        for (unsigned i = 0; i < raw->nb_streams; ++i) {
            AVStream* os = avformat_new_stream(out.get(), nullptr);
            if (!os || avcodec_parameters_copy(os->codecpar, raw->streams[i]->codecpar) < 0) return false;
            os->codecpar->codec_tag = 0;
            os->time_base = raw->streams[i]->time_base;
            if (static_cast<int>(ins.size()) - 1 == cover_input) os->disposition = AV_DISPOSITION_ATTACHED_PIC;
            map.push_back(os->index);
        }
        maps.push_back(map);
    }
    if (avio_open(&out->pb, out_path.c_str(), AVIO_FLAG_WRITE) < 0) return false;
    if (avformat_write_header(out.get(), nullptr) < 0) return false;
    av::PacketPtr pkt = av::make_packet();
    for (size_t f = 0; f < ins.size(); ++f) {
        bool cover_done = false;
        while (!cover_done && av_read_frame(ins[f].get(), pkt.get()) >= 0) {
            cover_done = static_cast<int>(f) == cover_input;  // one picture
            AVStream* is = ins[f]->streams[pkt->stream_index];
            const int oi = maps[f][pkt->stream_index];
            const int64_t shift = std::llround(offset_seconds / av_q2d(is->time_base));
            if (pkt->pts != AV_NOPTS_VALUE) pkt->pts += shift;
            if (pkt->dts != AV_NOPTS_VALUE) pkt->dts += shift;
            av_packet_rescale_ts(pkt.get(), is->time_base, out->streams[oi]->time_base);
            pkt->stream_index = oi;
            pkt->pos = -1;
            if (av_interleaved_write_frame(out.get(), pkt.get()) < 0) return false;
        }
    }
    return av_write_trailer(out.get()) >= 0;
}

inline std::vector<char> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool WriteAll(const std::string& path, const std::vector<char>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// Overwrites bytes inside the n-th (from 0) "strf" chunk of an AVI file:
// `offset` counts from the start of the chunk's data.
inline bool PatchAviStrf(const std::string& path, int n, size_t offset, const char* bytes, size_t len) {
    std::vector<char> data = ReadAll(path);
    size_t at = 0;
    for (int seen = 0;; ++seen) {
        const auto it = std::search(data.begin() + at, data.end(), "strf", "strf" + 4);
        if (it == data.end()) return false;
        at = static_cast<size_t>(it - data.begin());
        if (seen == n) break;
        at += 4;
    }
    const size_t start = at + 8 + offset;
    if (start + len > data.size()) return false;
    std::memcpy(data.data() + start, bytes, len);
    return WriteAll(path, data);
}

// The frame index that mkmedia wrote into a picture, read from an RGB grab.
inline int FrameIndexOf(const media::Image& img) {
    if (img.empty()) return -1;
    std::vector<uint8_t> luma(static_cast<size_t>(img.width) * img.height);
    for (size_t i = 0; i < luma.size(); ++i) {
        const uint8_t* p = img.rgb.data() + 3 * i;
        luma[i] = static_cast<uint8_t>((77 * p[0] + 150 * p[1] + 29 * p[2]) >> 8);
    }
    return mkmedia::read_frame_index(luma.data(), img.width, img.width, img.height);
}

// Collects the diagnostic log lines while it exists.
class LogCapture {
  public:
    LogCapture() {
        lines().clear();
        SetLogWriter([](int, const char* text) { lines().emplace_back(text); });
    }
    ~LogCapture() { SetLogWriter(nullptr); }
    static std::vector<std::string>& lines() {
        static std::vector<std::string> l;
        return l;
    }
    bool has(const std::string& text) const {
        for (const std::string& l : lines())
            if (l.find(text) != std::string::npos) return true;
        return false;
    }
};

// A minute of small AVI (MPEG-4 video, MP2 sound) whose frames show their
// own index, for the preview's play and seek tests.
inline mkmedia::MediaRecipe SixtySecondClip() {
    mkmedia::MediaRecipe r;
    r.container = "avi";
    r.video_codec = "mpeg4";
    r.width = 160;
    r.height = 120;
    r.audio_codec = "mp2";
    r.duration = 60;
    return r;
}

}  // namespace probe_test
