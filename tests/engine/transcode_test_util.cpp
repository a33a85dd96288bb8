/*
 * Runs the engine inside the test process and examines the files it writes, using libavformat and
 * libavcodec. A test builds its arguments by hand or with psp_vector(), passes them to
 * run_engine(), then hands the output path to inspect_output() for stream facts and timing or to
 * decode_luma() for the brightness of one frame. The helpers here keep no state between calls. The
 * file readers report failure through what they return, an empty vector or a filled error text, so
 * callers have to look at it.
 */
#include "transcode_test_util.h"

#include <cstdio>

extern "C" {
#include <libavformat/avformat.h>
}

#include "engine/engine.h"

namespace transcode_test {

// The pointers in argv lead into the strings of the local list, so that list must be complete
// before the first is taken and must outlive the call. The closing null is not counted, as with
// the arguments of main().
int run_engine(const std::vector<std::string>& args) {
    std::vector<std::string> all{"tavelo-engine"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& s : all) argv.push_back(s.data());
    argv.push_back(nullptr);
    return engine_main(static_cast<int>(all.size()), argv.data());
}

// The start time is given twice, before the input and again among the output options. An empty
// length leaves out -t.
std::vector<std::string> psp_vector(const std::string& in, const std::string& out, const std::string& start,
                                    const std::string& length) {
    std::vector<std::string> v{"-ss", start, "-i", in, "-title", "Holiday", "-f", "psp", "-bitexact", "-r", "29.970000",
                               "-fixaspect", "-s", "320X240", "-vol", "100", "-b", "600", "-ac", "2", "-ar", "24000",
                               "-ab", "64", "-ss", start};
    if (!length.empty()) {
        v.push_back("-t");
        v.push_back(length);
    }
    v.push_back(out);
    return v;
}

// A file that cannot be opened and one without content both give an empty vector.
std::vector<uint8_t> read_file(const std::string& path) {
    std::vector<uint8_t> bytes;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return bytes;
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
    fclose(f);
    return bytes;
}

OutputInfo inspect_output(const std::string& path) {
    OutputInfo info;
    std::vector<uint8_t> head = read_file(path);
    // An MP4 file opens with a 4-byte box size, the type "ftyp" and the 4-byte major brand, hence
    // the minimum of 12 bytes.
    if (head.size() >= 12 && memcmp(head.data() + 4, "ftyp", 4) == 0)
        info.brand.assign(reinterpret_cast<const char*>(head.data() + 8), 4);
    AVFormatContext* ic = nullptr;
    if (avformat_open_input(&ic, path.c_str(), nullptr, nullptr) < 0) {
        info.error = "cannot open";
        return info;
    }
    // Not fatal: the error is noted and the fields are still filled from what is known.
    if (avformat_find_stream_info(ic, nullptr) < 0) info.error = "no stream info";
    info.format = ic->iformat->name;
    // The index is negative when there is no such stream. Its fields then keep their defaults, and
    // no packet matches it below.
    int v = av_find_best_stream(ic, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    int a = av_find_best_stream(ic, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (v >= 0) {
        const AVStream* st = ic->streams[v];
        info.video_codec = st->codecpar->codec_id;
        info.video_profile = st->codecpar->profile;
        info.width = st->codecpar->width;
        info.height = st->codecpar->height;
        info.frame_rate = st->avg_frame_rate;
    }
    if (a >= 0) {
        const AVStream* st = ic->streams[a];
        info.audio_codec = st->codecpar->codec_id;
        info.audio_profile = st->codecpar->profile;
        info.sample_rate = st->codecpar->sample_rate;
        info.channels = st->codecpar->ch_layout.nb_channels;
    }
    AVPacket* pkt = av_packet_alloc();
    bool first_video = true;
    while (av_read_frame(ic, pkt) >= 0) {
        const AVStream* st = ic->streams[pkt->stream_index];
        const int64_t ts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
        // Timestamps count units of the stream's time base: 45000 at 1/90000 is 0.5 s.
        const double start = ts == AV_NOPTS_VALUE ? 0.0 : ts * av_q2d(st->time_base);
        const double end = ts == AV_NOPTS_VALUE ? 0.0 : (ts + pkt->duration) * av_q2d(st->time_base);
        if (pkt->stream_index == v) {
            ++info.video_packets;
            // Packets come in decoding order, so with B-frames the first need not be the earliest
            // shown. The flag lets the first packet replace the default start, whatever that is.
            if (first_video || start < info.video_start) info.video_start = start;
            first_video = false;
            if (end > info.video_end) info.video_end = end;
        } else if (pkt->stream_index == a) {
            ++info.audio_packets;
            if (end > info.audio_end) info.audio_end = end;
        }
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    avformat_close_input(&ic);
    return info;
}

// Frames count from 0 in the order the decoder puts them out. If frame n is not reached, the
// result is empty and width and height stay untouched.
std::vector<uint8_t> decode_luma(const std::string& path, int n, int* width, int* height) {
    std::vector<uint8_t> rows;
    AVFormatContext* ic = nullptr;
    if (avformat_open_input(&ic, path.c_str(), nullptr, nullptr) < 0) return rows;
    avformat_find_stream_info(ic, nullptr);
    const AVCodec* codec = nullptr;
    int v = av_find_best_stream(ic, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    AVCodecContext* dec = v >= 0 && codec ? avcodec_alloc_context3(codec) : nullptr;
    if (dec && avcodec_parameters_to_context(dec, ic->streams[v]->codecpar) >= 0 &&
        avcodec_open2(dec, codec, nullptr) >= 0) {
        AVPacket* pkt = av_packet_alloc();
        AVFrame* f = av_frame_alloc();
        int seen = 0;
        bool done = false, draining = false;
        while (!done) {
            if (!draining) {
                if (av_read_frame(ic, pkt) < 0) {
                    draining = true;
                    // The null packet makes the decoder give up the frames it still holds, so the
                    // last pictures can be reached too.
                    avcodec_send_packet(dec, nullptr);
                } else {
                    if (pkt->stream_index == v) avcodec_send_packet(dec, pkt);
                    av_packet_unref(pkt);
                }
            }
            int ret;
            // Taking out every ready frame after each packet leaves the decoder free to accept the
            // next one.
            while ((ret = avcodec_receive_frame(dec, f)) >= 0) {
                if (seen++ == n && !done) {
                    *width = f->width;
                    *height = f->height;
                    rows.resize(static_cast<size_t>(f->width) * f->height);
                    // Rows are copied singly because the decoder may pad them: a 320-pixel row can
                    // occupy 384 bytes, and the result must hold width times height bytes without
                    // gaps.
                    for (int y = 0; y < f->height; ++y)
                        memcpy(rows.data() + static_cast<size_t>(y) * f->width, f->data[0] + y * f->linesize[0],
                               static_cast<size_t>(f->width));
                    done = true;
                }
                av_frame_unref(f);
            }
            // Ends the loop when n lies past the last frame.
            if (draining && ret == AVERROR_EOF) break;
        }
        av_frame_free(&f);
        av_packet_free(&pkt);
    }
    // Also reached with a null decoder when no video stream was found, which this call accepts.
    avcodec_free_context(&dec);
    avformat_close_input(&ic);
    return rows;
}

}  // namespace transcode_test
