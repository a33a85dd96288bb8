// Engine benchmark.
//
//   bench_engine [--rounds N] [--mpeg2]
//                                converts a 60 s 1280 × 720 H.264 + AAC clip
//                                and a 20 s 1920 × 1080 H.264 High-profile
//                                clip with B-frames (with --mpeg2 first a 60 s
//                                720 × 480 MPEG-2 + AC-3 clip with the default
//                                profile's vector) to 320 × 240 29.97 fps
//                                768 kbit/s, threaded and on one thread in
//                                turn, N times (default 3), each conversion in
//                                a child process; prints medians of the wall
//                                times, of their ratio, of the busiest
//                                thread's share of the CPU time (per-thread
//                                CPU clocks) and of the peak memory.
//   bench_engine [--rounds N] --source FILE
//                                the same figures for FILE alone, with the
//                                320 × 240 29.97 fps 768 kbit/s vector.
//   bench_engine --less-work [--rounds N] [--seconds S] [--psp-size]
//                                the steps that spare work on large sources:
//                                a 1080p H.264 High clip with B-frames, a
//                                1080i MPEG-2 clip and a 1080p MJPEG clip
//                                (S seconds each, default 20) to 320 × 240
//                                25 fps, threaded, with every step left out
//                                (as before them), with each step alone and
//                                with all of them (loop_filter, lowres,
//                                halving, fields); medians of N rounds of
//                                wall and CPU time, and the luma PSNR and
//                                SSIM of the output against the source scaled
//                                with a Lanczos filter (pad bands left out);
//                                --psp-size: to 480 × 272 instead.
//   bench_engine --repeat N      runs N conversions of a short clip in one
//                                process and prints the resident memory at the
//                                start and the end (default N = 200).
//
// The long clips are generated once into a cache folder ($TAVELO_BENCH_CACHE,
// or $TMPDIR/tavelo-bench-cache) by a child process.
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include "bench/bench_common.h"
#include "engine/engine.h"
#include "engine/engine_state.h"
#include "tools/mkmedia/mkmedia.h"

namespace {

EngineProgress g_last{};
bool g_quiet = false;  // the conversions' messages are not shown
void on_progress(const EngineProgress* p, void*) { g_last = *p; }

int run(const std::vector<std::string>& args) {
    std::vector<std::string> all{"tavelo-engine"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& s : all) argv.push_back(s.data());
    argv.push_back(nullptr);
    return engine_main(static_cast<int>(all.size()), argv.data());
}

std::vector<std::string> profile_vector(const std::string& in, const std::string& out) {
    return {"-ss", "0.00", "-i", in, "-title", "Bench", "-f", "psp", "-bitexact", "-r", "14.985000", "-s", "400X192",
            "-vol", "100", "-b", "450", "-ac", "2", "-ar", "24000", "-ab", "48", "-ss", "0.00", out};
}

int thread_count() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') ++n;
        closedir(d);
    }
    return n;
}

long resident_kb() {
    FILE* f = fopen("/proc/self/statm", "r");
    if (!f) return -1;
    long size = 0, resident = 0;
    if (fscanf(f, "%ld %ld", &size, &resident) != 2) resident = -1;
    fclose(f);
    return resident < 0 ? -1 : resident * (sysconf(_SC_PAGESIZE) / 1024);
}

double cpu_seconds() {
    struct rusage ru {};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6 + ru.ru_stime.tv_sec + ru.ru_stime.tv_usec / 1e6;
}

// CPU time of every thread of this process, sampled while a conversion runs:
// the decoder's own threads come and go with the run, so their clocks are
// read until they end (the last few milliseconds of a thread may be missed).
class ThreadClocks {
public:
    void start() {
        stop_ = false;
        sampler_ = std::thread([this] {
            sampler_tid_ = static_cast<pid_t>(syscall(SYS_gettid));
            while (!stop_.load()) {
                sample();
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
    }
    void finish() {
        stop_ = true;
        sampler_.join();
        sample();
    }
    // Per thread: name and CPU seconds, the sampler left out.
    std::vector<std::pair<std::string, double>> threads() const {
        std::vector<std::pair<std::string, double>> out;
        for (const auto& [tid, t] : seen_)
            if (tid != sampler_tid_) out.emplace_back(t.name, t.seconds);
        std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
        return out;
    }

private:
    struct Seen {
        std::string name;
        double seconds = 0.0;
    };
    void sample() {
        DIR* d = opendir("/proc/self/task");
        if (!d) return;
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] == '.') continue;
            const pid_t tid = static_cast<pid_t>(atoi(e->d_name));
            // The thread's own CPU clock (what pthread_getcpuclockid gives
            // for threads we did not start ourselves).
            const clockid_t clock = static_cast<clockid_t>((~static_cast<unsigned>(tid) << 3) | 6);
            timespec ts{};
            if (clock_gettime(clock, &ts) != 0) continue;
            Seen& s = seen_[tid];
            {  // read every time: a thread names itself after it has started
                char path[64], name[32] = "";
                snprintf(path, sizeof path, "/proc/self/task/%d/comm", tid);
                if (FILE* f = fopen(path, "r")) {
                    if (fgets(name, sizeof name, f)) name[strcspn(name, "\n")] = 0;
                    fclose(f);
                }
                if (name[0]) s.name = name;
            }
            s.seconds = std::max(s.seconds, ts.tv_sec + ts.tv_nsec / 1e9);
        }
        closedir(d);
    }
    std::thread sampler_;
    std::atomic<bool> stop_{false};
    pid_t sampler_tid_ = 0;
    std::map<pid_t, Seen> seen_;
};

struct Timing {
    int result = 0;
    double wall = 0.0, cpu = 0.0;
    double peak_mb = 0.0;     // the converting child's peak resident memory
    double busiest = 0.0;     // the busiest thread's share of the CPU time
    std::string threads;      // "name cpu-seconds" of the busiest threads
};

// One conversion, threaded or on one thread, in a child process of its own:
// its peak memory is the conversion's alone.
Timing convert_once(const std::vector<std::string>& args, bool single) {
    Timing t;
    int fds[2];
    if (pipe(fds) != 0) return t;
    const pid_t pid = fork();
    if (pid < 0) return t;
    if (pid == 0) {
        close(fds[0]);
        if (single) setenv("TAVELO_ENGINE_SINGLE_THREAD", "1", 1);
        if (g_quiet) {
            const int null = open("/dev/null", O_WRONLY);
            if (null >= 0) dup2(null, 2);
        }
        ThreadClocks clocks;
        clocks.start();
        const double cpu0 = cpu_seconds();
        const auto t0 = std::chrono::steady_clock::now();
        Timing c;
        c.result = run(args);
        c.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        clocks.finish();
        c.cpu = cpu_seconds() - cpu0;
        double total = 0.0, top = 0.0;
        std::string list;
        int shown = 0;
        for (const auto& [name, sec] : clocks.threads()) {
            total += sec;
            top = std::max(top, sec);
            if (sec >= 0.05 && shown++ < 10) {
                char item[96];
                snprintf(item, sizeof item, "%s%s %.2f", list.empty() ? "" : ", ", name.c_str(), sec);
                list += item;
            }
        }
        char text[2048];
        const int n = snprintf(text, sizeof text, "%d %.6f %.6f %.6f\n%s\n", c.result, c.wall, c.cpu,
                               total > 0 ? top / total : 0.0, list.c_str());
        if (write(fds[1], text, static_cast<size_t>(std::min<int>(n, sizeof text - 1))) < 0) _exit(1);
        _exit(0);
    }
    close(fds[1]);
    std::string text;
    char buf[1024];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    struct rusage ru {};
    wait4(pid, &status, 0, &ru);
    t.peak_mb = ru.ru_maxrss / 1024.0;
    const size_t nl = text.find('\n');
    if (nl == std::string::npos ||
        sscanf(text.c_str(), "%d %lf %lf %lf", &t.result, &t.wall, &t.cpu, &t.busiest) != 4)
        t.result = -1;
    else
        t.threads = text.substr(nl + 1, text.find('\n', nl + 1) - nl - 1);
    return t;
}

// Converts the clip threaded and on one thread, in turn, `rounds` times and
// prints the medians: wall times and their ratio, the busiest thread's share
// of the CPU time (which bounds the speed-up on more cores) and peak memory.
int bench_file(const char* label, const std::string& clip,
               std::vector<std::string> (*vector)(const std::string&, const std::string&), int rounds) {
    mkmedia::TempDir dir("bench");
    const std::string out = dir.file("M4V00001.MP4");
    std::vector<double> wall[2], cpu[2], share[2], peak[2], ratios;
    std::string threads[2];
    int failures = 0;
    for (int round = 0; round < rounds; ++round) {
        Timing pair[2];
        for (int single = 0; single < 2; ++single) {
            const Timing t = convert_once(vector(clip, out), single != 0);
            if (t.result != 2) ++failures;
            pair[single] = t;
            wall[single].push_back(t.wall);
            cpu[single].push_back(t.cpu);
            share[single].push_back(t.busiest);
            peak[single].push_back(t.peak_mb);
            threads[single] = t.threads;
        }
        if (pair[1].wall > 0) ratios.push_back(pair[0].wall / pair[1].wall);
    }
    printf("== %s (medians of %d rounds)\n", label, rounds);
    printf("threaded wall        %.3f s   cpu (user+sys) %.3f s   peak memory %.1f MB\n", bench::median(wall[0]),
           bench::median(cpu[0]), bench::median(peak[0]));
    printf("single-thread wall   %.3f s   cpu (user+sys) %.3f s   peak memory %.1f MB\n", bench::median(wall[1]),
           bench::median(cpu[1]), bench::median(peak[1]));
    printf("ratio threaded/single %.3f   (aim <= 0.53 on 2 cores)\n", bench::median(ratios));
    printf("busiest thread share  %.3f   (threaded; aim <= 0.333 on 1080p)\n", bench::median(share[0]));
    printf("threads, cpu s (last threaded run): %s\n", threads[0].c_str());
    printf("failed runs          %d\n", failures);
    fflush(stdout);
    return failures ? 1 : 0;
}

// The same for a generated clip of the cache folder.
int bench_source(const char* label, const mkmedia::MediaRecipe& recipe, const std::string& clip_name,
                 std::vector<std::string> (*vector)(const std::string&, const std::string&), int rounds) {
    const std::string clip = bench::cache_folder() + "/" + clip_name;
    if (!bench::make_clip(recipe, clip)) {
        fprintf(stderr, "could not generate %s\n", clip.c_str());
        return 1;
    }
    return bench_file(label, clip, vector, rounds);
}

std::vector<std::string> hd_vector(const std::string& in, const std::string& out) {
    return {"-ss", "0.00", "-i", in, "-title", "Bench", "-f", "psp", "-bitexact", "-r", "29.970000", "-fixaspect",
            "-s", "320X240", "-vol", "100", "-b", "768", "-ac", "2", "-ar", "24000", "-ab", "64", "-muxvb", "768",
            "-ss", "0.00", out};
}

int bench_long(int rounds, bool with_mpeg2) {
    int failed = 0;
    if (with_mpeg2) {
        failed |= bench_source("720x480 MPEG-2 + AC-3, 60 s, default profile", bench::dvd_clip(), bench::kDvdClip,
                               profile_vector, rounds);
    }
    const mkmedia::MediaRecipe hd = bench::hd_clip();
    failed |= bench_source("1280x720 H.264 + AAC, 60 s, 320X240 29.97 768 kbit/s", hd, bench::kHdClip,
                           hd_vector, rounds);
    // A phone or camera clip: 1080p High profile with B-frames.
    mkmedia::MediaRecipe fhd = hd;
    fhd.width = 1920;
    fhd.height = 1080;
    fhd.frame_rate = {25, 1};
    fhd.video_bit_rate = 8000000;
    fhd.gop_size = 50;
    fhd.max_b_frames = 3;
    fhd.video_options = {{"profile", "high"}, {"preset", "veryfast"}};
    fhd.duration = 20.0;
    failed |= bench_source("1920x1080 H.264 High with B-frames + AAC, 20 s, 320X240 29.97 768 kbit/s", fhd,
                           "bench_h264_high_1080p_20s.mp4", hd_vector, rounds);
    return failed;
}

int bench_repeat(int runs) {
    mkmedia::TempDir dir("bench-repeat");
    const std::string clip = dir.file("clip.avi");
    if (!bench::make_clip(mkmedia::preset("avi_mpeg4_mp3"), clip)) return 1;
    const std::string out = dir.file("M4V00001.MP4");
    const std::string thm = dir.file("M4V00001.THM");
    engine_set_progress_hook(on_progress, nullptr);
    long start_kb = 0;
    int failures = 0;
    for (int i = 0; i < runs; ++i) {
        if (run(profile_vector(clip, out)) != 2) ++failures;
        if (run({"-ss", "1.00", "-i", clip, "-r", "25", "-an", "-vframes", "1", "-s", "160X120", "-ss", "0", "-f",
                 "singlejpeg", "-v", "-1", thm}) != 2)
            ++failures;
        if (i == 0) start_kb = resident_kb();
        if ((i + 1) % 50 == 0) printf("after %3d runs: resident %ld kB\n", i + 1, resident_kb());
    }
    printf("threads at end       %d\n", thread_count());
    printf("resident at start    %ld kB\n", start_kb);
    printf("resident at end      %ld kB\n", resident_kb());
    printf("failed runs          %d\n", failures);
    return failures ? 1 : 0;
}

}  // namespace

// ---- less work on large sources --------------------------------------------

// The luma planes of a file's first video stream, each scaled to w × h with a
// Lanczos filter (0: as decoded); empty on failure.
std::vector<std::vector<uint8_t>> luma_pictures(const std::string& path, int w, int h, int* out_w, int* out_h) {
    std::vector<std::vector<uint8_t>> pictures;
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) return pictures;
    AVCodecContext* dec = nullptr;
    SwsContext* sws = nullptr;
    AVPacket* pkt = av_packet_alloc();
    AVFrame* f = av_frame_alloc();
    const int index = avformat_find_stream_info(fmt, nullptr) >= 0
                          ? av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0)
                          : -1;
    if (index >= 0) {
        const AVCodec* codec = avcodec_find_decoder(fmt->streams[index]->codecpar->codec_id);
        dec = avcodec_alloc_context3(codec);
        if (dec && avcodec_parameters_to_context(dec, fmt->streams[index]->codecpar) >= 0 &&
            avcodec_open2(dec, codec, nullptr) >= 0) {
            auto take = [&](AVFrame* p) {
                const int tw = w > 0 ? w : p->width, th = h > 0 ? h : p->height;
                sws = sws_getCachedContext(sws, p->width, p->height, static_cast<AVPixelFormat>(p->format), tw, th,
                                           AV_PIX_FMT_YUV420P, SWS_LANCZOS | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT,
                                           nullptr, nullptr, nullptr);
                if (!sws) return;
                std::vector<uint8_t> y(static_cast<size_t>(tw) * th), u(y.size() / 4 + tw), v(u.size());
                uint8_t* dst[4] = {y.data(), u.data(), v.data(), nullptr};
                int ls[4] = {tw, (tw + 1) / 2, (tw + 1) / 2, 0};
                sws_scale(sws, p->data, p->linesize, 0, p->height, dst, ls);
                *out_w = tw;
                *out_h = th;
                pictures.push_back(std::move(y));
            };
            while (av_read_frame(fmt, pkt) >= 0) {
                if (pkt->stream_index == index && avcodec_send_packet(dec, pkt) >= 0)
                    while (avcodec_receive_frame(dec, f) >= 0) take(f);
                av_packet_unref(pkt);
            }
            avcodec_send_packet(dec, nullptr);
            while (avcodec_receive_frame(dec, f) >= 0) take(f);
        }
    }
    sws_freeContext(sws);
    av_frame_free(&f);
    av_packet_free(&pkt);
    avcodec_free_context(&dec);
    avformat_close_input(&fmt);
    return pictures;
}

struct Quality {
    double psnr = 0.0, ssim = 0.0;
    int pictures = 0;
};

// Luma PSNR over all pictures and mean SSIM of 8 × 8 windows (every 4
// pixels) of rows [top, top + h) of each output picture against the reference.
Quality compare(const std::vector<std::vector<uint8_t>>& out, int ow, int top,
                const std::vector<std::vector<uint8_t>>& ref, int w, int h) {
    Quality q;
    const size_t n = std::min(out.size(), ref.size());
    double sq = 0.0, ssim = 0.0;
    long windows = 0;
    const double c1 = 6.5025, c2 = 58.5225;
    for (size_t k = 0; k < n; ++k) {
        const uint8_t* a = out[k].data() + static_cast<size_t>(top) * ow;
        const uint8_t* b = ref[k].data();
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const double d = double(a[y * ow + x]) - b[y * w + x];
                sq += d * d;
            }
        for (int y = 0; y + 8 <= h; y += 4)
            for (int x = 0; x + 8 <= w; x += 4) {
                double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
                for (int j = 0; j < 8; ++j)
                    for (int i = 0; i < 8; ++i) {
                        const double va = a[(y + j) * ow + x + i], vb = b[(y + j) * w + x + i];
                        sa += va, sb += vb, saa += va * va, sbb += vb * vb, sab += va * vb;
                    }
                const double ma = sa / 64, mb = sb / 64;
                const double va = saa / 64 - ma * ma, vb = sbb / 64 - mb * mb, cov = sab / 64 - ma * mb;
                ssim += ((2 * ma * mb + c1) * (2 * cov + c2)) / ((ma * ma + mb * mb + c1) * (va + vb + c2));
                ++windows;
            }
    }
    q.pictures = static_cast<int>(n);
    const double mse = n ? sq / (double(n) * w * h) : 0.0;
    q.psnr = mse > 0 ? 10.0 * std::log10(255.0 * 255.0 / mse) : 99.0;
    q.ssim = windows ? ssim / windows : 0.0;
    return q;
}

// The output size of the less-work figures, and the picture inside its pad
// bands that the 16:9 sources fill.
struct OutputSize {
    const char* size;
    int inner_w, inner_h, top;
};
constexpr OutputSize kSmallOutput{"320X240", 320, 180, 30};
constexpr OutputSize kPspOutput{"480X272", 480, 270, 0};

std::vector<std::string> quality_vector(const std::string& in, const std::string& out,
                                        const OutputSize& size = kSmallOutput) {
    return {"-ss", "0.00", "-i", in, "-title", "Bench", "-f", "psp", "-bitexact", "-r", "25", "-fixaspect",
            "-s", size.size, "-vol", "100", "-b", "768", "-ac", "2", "-ar", "24000", "-ab", "64", "-muxvb", "768",
            "-ss", "0.00", out};
}

int bench_less_work(int rounds, double seconds, const OutputSize& size) {
    struct Source {
        const char* label;
        const char* file;
        mkmedia::MediaRecipe recipe;
        std::vector<const char*> steps;
    };
    mkmedia::MediaRecipe h264 = bench::hd_clip();
    h264.width = 1920;
    h264.height = 1080;
    h264.frame_rate = {25, 1};
    h264.video_bit_rate = 8000000;
    h264.gop_size = 50;
    h264.max_b_frames = 3;
    h264.video_options = {{"profile", "high"}, {"preset", "veryfast"}};
    h264.duration = seconds;
    mkmedia::MediaRecipe mpeg2 = h264;
    mpeg2.container = "mpegts";
    mpeg2.video_codec = "mpeg2video";
    mpeg2.interlaced = true;
    mpeg2.video_bit_rate = 15000000;
    mpeg2.gop_size = 12;
    mpeg2.max_b_frames = 2;
    mpeg2.video_options = {};
    mpeg2.audio_codec = "mp2";
    mkmedia::MediaRecipe mjpeg = h264;
    mjpeg.container = "avi";
    mjpeg.video_codec = "mjpeg";
    mjpeg.pix_fmt = "yuvj420p";
    mjpeg.video_bit_rate = 20000000;
    mjpeg.max_b_frames = 0;
    mjpeg.video_options = {};
    mjpeg.audio_codec = "pcm_s16le";
    const std::string tag = std::to_string(static_cast<int>(seconds)) + "s";
    const Source sources[] = {
        {"1920x1080 H.264 High with B-frames", "less_h264_1080p_", h264, {"loop_filter", "halving"}},
        {"1920x1080 interlaced MPEG-2", "less_mpeg2_1080i_", mpeg2, {"fields"}},
        {"1920x1080 MJPEG", "less_mjpeg_1080p_", mjpeg, {"lowres"}},
    };
    int failed = 0;
    g_quiet = true;
    av_log_set_level(AV_LOG_ERROR);  // the reference's scaler warns of the JPEG formats
    mkmedia::TempDir dir("bench-less");
    const std::string out = dir.file("M4V00001.MP4");
    for (const Source& src : sources) {
        const std::string clip = bench::cache_folder() + "/" + src.file + tag + (src.recipe.container == "avi" ? ".avi" : src.recipe.container == "mpegts" ? ".ts" : ".mp4");
        if (!bench::make_clip(src.recipe, clip)) {
            fprintf(stderr, "could not generate %s\n", clip.c_str());
            return 1;
        }
        // The reference: the source scaled to the picture inside the pad bands.
        const int iw = size.inner_w, ih = size.inner_h, top = size.top;
        int rw = 0, rh = 0;
        const auto reference = luma_pictures(clip, iw, ih, &rw, &rh);
        printf("== %s, %.0f s, to %s 25 fps (medians of %d rounds, threaded)\n", src.label, seconds, size.size,
               rounds);
        printf("%-24s %9s %9s %9s %9s %8s\n", "steps", "wall s", "cpu s", "PSNR dB", "SSIM", "cpu/full");
        fflush(stdout);  // before the children are forked
        // Every step left out, each alone, all of them. (The 1080i MPEG-2
        // source's only step is taking one field in the scaler instead of
        // the deinterlacing filter: its decoder's reduced size drifts.)
        std::vector<std::pair<std::string, std::string>> configs{{"none (as before)", "all"}};
        for (const char* step : src.steps) {
            std::string others;
            for (const char* o : {"loop_filter", "lowres", "halving", "fields"})
                if (strcmp(o, step) != 0) others += std::string(others.empty() ? "" : ",") + o;
            configs.push_back({step, others});
        }
        if (src.steps.size() != 1) configs.push_back({"all", ""});
        double full_cpu = 0.0;
        for (const auto& [name, full] : configs) {
            setenv("TAVELO_ENGINE_FULL_WORK", full.c_str(), 1);
            std::vector<double> wall, cpu;
            for (int r = 0; r < rounds; ++r) {
                unlink(out.c_str());
                const Timing t = convert_once(quality_vector(clip, out, size), false);
                if (t.result != 2) ++failed;
                wall.push_back(t.wall);
                cpu.push_back(t.cpu);
            }
            int ow = 0, oh = 0;
            const auto output = luma_pictures(out, 0, 0, &ow, &oh);
            unsetenv("TAVELO_ENGINE_FULL_WORK");
            const Quality q = ow == iw && oh == ih + 2 * top ? compare(output, ow, top, reference, iw, ih) : Quality{};
            if (name == "none (as before)") full_cpu = bench::median(cpu);
            printf("%-24s %9.3f %9.3f %9.3f %9.4f %8.3f\n", name.c_str(), bench::median(wall), bench::median(cpu),
                   q.psnr, q.ssim, full_cpu > 0 ? bench::median(cpu) / full_cpu : 0.0);
            fflush(stdout);
        }
    }
    return failed ? 1 : 0;
}

int main(int argc, char** argv) {
    if (argc >= 2 && strcmp(argv[1], "--repeat") == 0) return bench_repeat(argc >= 3 ? atoi(argv[2]) : 200);
    int rounds = 3;
    double seconds = 20.0;
    bool less_work = false;
    bool mpeg2 = false;
    bool psp_size = false;
    const char* source = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) rounds = atoi(argv[++i]);
        if (strcmp(argv[i], "--mpeg2") == 0) mpeg2 = true;
        if (strcmp(argv[i], "--source") == 0 && i + 1 < argc) source = argv[++i];
        if (strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) seconds = atof(argv[++i]);
        if (strcmp(argv[i], "--less-work") == 0) less_work = true;
        if (strcmp(argv[i], "--psp-size") == 0) psp_size = true;
    }
    if (less_work) return bench_less_work(rounds, seconds, psp_size ? kPspOutput : kSmallOutput);
    if (source) return bench_file(source, source, hd_vector, rounds);
    return bench_long(rounds, mpeg2);
}
