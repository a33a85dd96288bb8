// What the picture path's steps cost: an HDR phone clip (3840 × 2160 10-bit
// HLG HEVC) converted with and without the tone map, and an interlaced TV
// recording (720 × 576 MPEG-2, fields from different moments) with and
// without deinterlacing, each to the PSP's 480 × 272 MPEG-4. Prints wall and
// CPU time of each conversion (the machine may be busy: CPU time is the
// steadier figure) and the quality of each output: PSNR of its pictures
// against the conversion of the SDR progressive original.
//
// The interlaced recording is also converted through the motion-adaptive
// filter that taller outputs use (the 272-row output takes one field in the
// scaler).
//
//   bench_picture_path [--seconds S] [--hdr-seconds S] [--tv-seconds S] [--rounds N]
//       (default 20 s for the HDR clip, 60 s for the interlaced one;
//       --seconds sets both; 0 leaves a source out; times are the medians
//       of N rounds, default 3)
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include "bench/bench_common.h"
#include "engine/av_ptr.h"
#include "engine/engine.h"

namespace {

double cpu_seconds() {
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

int run_engine(std::vector<std::string> args) {
    args.insert(args.begin(), "tavelo-engine");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return engine_main(static_cast<int>(args.size()), argv.data());
}

// Every picture of a file's first video stream as 8-bit 4:2:0 planes.
std::vector<std::vector<uint8_t>> pictures(const std::string& path) {
    std::vector<std::vector<uint8_t>> out;
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) return out;
    av::InputFormatPtr ic(raw);
    if (avformat_find_stream_info(ic.get(), nullptr) < 0) return out;
    const int v = av_find_best_stream(ic.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (v < 0) return out;
    const AVCodec* codec = avcodec_find_decoder(ic->streams[v]->codecpar->codec_id);
    av::CodecContextPtr dec(avcodec_alloc_context3(codec));
    if (!dec || avcodec_parameters_to_context(dec.get(), ic->streams[v]->codecpar) < 0 ||
        avcodec_open2(dec.get(), codec, nullptr) < 0)
        return out;
    av::PacketPtr pkt = av::make_packet();
    av::FramePtr f = av::make_frame();
    auto take = [&]() {
        while (avcodec_receive_frame(dec.get(), f.get()) >= 0) {
            const int w = f->width, h = f->height, cw = (w + 1) / 2, ch = (h + 1) / 2;
            std::vector<uint8_t> p(static_cast<size_t>(w) * h + 2 * static_cast<size_t>(cw) * ch);
            uint8_t* dst[4] = {p.data(), p.data() + static_cast<size_t>(w) * h,
                               p.data() + static_cast<size_t>(w) * h + static_cast<size_t>(cw) * ch, nullptr};
            int ls[4] = {w, cw, cw, 0};
            av::SwsPtr sws(sws_getContext(w, h, static_cast<AVPixelFormat>(f->format), w, h, AV_PIX_FMT_YUV420P,
                                          SWS_POINT, nullptr, nullptr, nullptr));
            if (sws && sws_scale(sws.get(), f->data, f->linesize, 0, h, dst, ls) > 0) out.push_back(std::move(p));
            av_frame_unref(f.get());
        }
    };
    while (av_read_frame(ic.get(), pkt.get()) >= 0) {
        if (pkt->stream_index == v) avcodec_send_packet(dec.get(), pkt.get());
        av_packet_unref(pkt.get());
        take();
    }
    avcodec_send_packet(dec.get(), nullptr);
    take();
    return out;
}

// Mean PSNR (all three planes) of paired pictures.
double psnr(const std::string& a, const std::string& b) {
    const auto x = pictures(a), y = pictures(b);
    const size_t n = std::min(x.size(), y.size());
    if (n == 0) return 0.0;
    double total = 0;
    for (size_t i = 0; i < n; ++i) {
        if (x[i].size() != y[i].size()) return 0.0;
        double sum = 0;
        for (size_t k = 0; k < x[i].size(); ++k) {
            const double d = static_cast<double>(x[i][k]) - y[i][k];
            sum += d * d;
        }
        const double mse = sum / static_cast<double>(x[i].size());
        total += mse <= 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
    }
    return total / static_cast<double>(n);
}

struct Timed {
    double wall = 0, cpu = 0;
};

int rounds = 3;

Timed convert_once(const std::string& in, const std::string& out, const std::vector<std::string>& step) {
    std::vector<std::string> args = {"-i", in, "-f", "psp", "-bitexact", "-r", "29.970000", "-fixaspect",
                                     "-s", "480X272", "-b", "768", "-ac", "2", "-ar", "24000", "-ab", "64"};
    args.insert(args.end(), step.begin(), step.end());
    args.insert(args.end(), {"-v", "-1", "-y", out});
    const double c0 = cpu_seconds();
    const auto t0 = std::chrono::steady_clock::now();
    if (run_engine(args) != 2) fprintf(stderr, "conversion of %s failed\n", in.c_str());
    Timed t;
    t.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    t.cpu = cpu_seconds() - c0;
    return t;
}

// Medians of wall and CPU time over the rounds.
Timed convert(const std::string& in, const std::string& out, const std::vector<std::string>& step) {
    std::vector<double> wall, cpu;
    for (int r = 0; r < std::max(1, rounds); ++r) {
        const Timed t = convert_once(in, out, step);
        wall.push_back(t.wall);
        cpu.push_back(t.cpu);
    }
    std::sort(wall.begin(), wall.end());
    std::sort(cpu.begin(), cpu.end());
    return {wall[wall.size() / 2], cpu[cpu.size() / 2]};
}

void report(const char* source, const char* step, const Timed& with, const Timed& without, double q_with,
            double q_without) {
    printf("%s\n", source);
    printf("  %-28s wall %7.2f s  cpu %7.2f s  PSNR %5.1f dB\n", (std::string("with ") + step).c_str(), with.wall,
           with.cpu, q_with);
    printf("  %-28s wall %7.2f s  cpu %7.2f s  PSNR %5.1f dB\n", (std::string("without ") + step).c_str(),
           without.wall, without.cpu, q_without);
    printf("  %s adds %+.1f %% wall, %+.1f %% cpu\n", step, 100.0 * (with.wall / without.wall - 1.0),
           100.0 * (with.cpu / without.cpu - 1.0));
}

// One step's figures: `in` converted with the step and without it (`off`
// are the arguments that turn it off), each output's quality against the
// conversion of `original`. Returns the figures without the step.
Timed compare_step(const char* source, const char* step, const std::string& in, const std::string& original,
                   const std::vector<std::string>& off_args, const std::string& cache) {
    const std::string out = cache + "/bench_picture_path_out.MP4", ref = cache + "/bench_picture_path_ref.MP4",
                      off = cache + "/bench_picture_path_off.MP4";
    convert_once(original, ref, {});
    const Timed with = convert(in, out, {});
    const double q_with = psnr(out, ref);
    const Timed without = convert(in, off, off_args);
    const double q_without = psnr(off, ref);
    report(source, step, with, without, q_with, q_without);
    return without;
}

}  // namespace

int main(int argc, char** argv) {
    double hdr_seconds = 20.0, tv_seconds = 60.0;
    for (int i = 1; i + 1 < argc; ++i) {
        if (!strcmp(argv[i], "--seconds")) hdr_seconds = tv_seconds = atof(argv[i + 1]);
        if (!strcmp(argv[i], "--hdr-seconds")) hdr_seconds = atof(argv[i + 1]);
        if (!strcmp(argv[i], "--tv-seconds")) tv_seconds = atof(argv[i + 1]);
        if (!strcmp(argv[i], "--rounds")) rounds = atoi(argv[i + 1]);
    }
    const std::string cache = bench::cache_folder();

    // The HDR clip and its SDR original: colour bars, 10-bit HEVC.
    mkmedia::MediaRecipe hdr;
    hdr.container = "mp4";
    hdr.video_codec = "libx265";
    hdr.width = 3840;
    hdr.height = 2160;
    hdr.frame_rate = {25, 1};
    hdr.video_bit_rate = 20000000;
    hdr.gop_size = 50;
    hdr.color_bars = true;
    hdr.video_options = {{"preset", "ultrafast"}, {"x265-params", "log-level=error"}};
    hdr.audio_codec = "aac";
    hdr.sample_rate = 48000;
    hdr.duration = hdr_seconds;
    mkmedia::MediaRecipe sdr = hdr;
    sdr.pix_fmt = "yuv420p10le";
    hdr.hdr = mkmedia::MediaRecipe::Hdr::hlg;
    char name[128];
    snprintf(name, sizeof name, "%s/bench_hlg_2160p_%gs.mp4", cache.c_str(), hdr_seconds);
    const std::string hdr_in = name;
    snprintf(name, sizeof name, "%s/bench_sdr_2160p_%gs.mp4", cache.c_str(), hdr_seconds);
    const std::string sdr_in = name;

    // The interlaced recording and its progressive original.
    mkmedia::MediaRecipe tv = mkmedia::preset("interlaced_mpeg2");
    tv.duration = tv_seconds;
    tv.video_bit_rate = 6000000;
    tv.field_motion = true;
    mkmedia::MediaRecipe tv_progressive = tv;
    tv_progressive.interlaced = false;
    snprintf(name, sizeof name, "%s/bench_interlaced_576i_%gs.mpg", cache.c_str(), tv_seconds);
    const std::string tv_in = name;
    snprintf(name, sizeof name, "%s/bench_progressive_576p_%gs.mpg", cache.c_str(), tv_seconds);
    const std::string tv_orig = name;

    if (hdr_seconds > 0) {
        if (!bench::make_clip(hdr, hdr_in) || !bench::make_clip(sdr, sdr_in)) {
            fprintf(stderr, "the HDR clips could not be made\n");
            return 1;
        }
        snprintf(name, sizeof name, "3840x2160 10-bit HLG HEVC, %g s", hdr_seconds);
        compare_step(name, "tone mapping", hdr_in, sdr_in, {"-tonemap", "0"}, cache);
        const Timed sdr_time = convert(sdr_in, cache + "/bench_picture_path_off.MP4", {});
        printf("  the SDR original of the same size: wall %.2f s, cpu %.2f s\n", sdr_time.wall, sdr_time.cpu);
    }

    if (tv_seconds > 0) {
        if (!bench::make_clip(tv, tv_in) || !bench::make_clip(tv_progressive, tv_orig)) {
            fprintf(stderr, "the interlaced clips could not be made\n");
            return 1;
        }
        snprintf(name, sizeof name, "720x576 interlaced MPEG-2, %g s", tv_seconds);
        const Timed di_off = compare_step(name, "deinterlacing", tv_in, tv_orig, {"-deint", "off"}, cache);
        // The reference is still the progressive original's conversion.
        const std::string out = cache + "/bench_picture_path_out.MP4";
        setenv("TAVELO_ENGINE_FULL_WORK", "fields", 1);
        const Timed di_filter = convert(tv_in, out, {});
        unsetenv("TAVELO_ENGINE_FULL_WORK");
        const double qd_filter = psnr(out, cache + "/bench_picture_path_ref.MP4");
        printf("  %-28s wall %7.2f s  cpu %7.2f s  PSNR %5.1f dB (%+.1f %% wall, %+.1f %% cpu)\n",
               "through the filter (yadif)", di_filter.wall, di_filter.cpu, qd_filter,
               100.0 * (di_filter.wall / di_off.wall - 1.0), 100.0 * (di_filter.cpu / di_off.cpu - 1.0));
    }
    return 0;
}
