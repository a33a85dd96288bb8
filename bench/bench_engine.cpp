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
//   bench_engine --repeat N      runs N conversions of a short clip in one
//                                process and prints the resident memory at the
//                                start and the end (default N = 200).
//
// The long clips are generated once into a cache folder ($TAVELO_BENCH_CACHE,
// or $TMPDIR/tavelo-bench-cache) by a child process.
#include <dirent.h>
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
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_common.h"
#include "engine/engine.h"
#include "engine/engine_state.h"
#include "tools/mkmedia/mkmedia.h"

namespace {

EngineProgress g_last{};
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

int main(int argc, char** argv) {
    if (argc >= 2 && strcmp(argv[1], "--repeat") == 0) return bench_repeat(argc >= 3 ? atoi(argv[2]) : 200);
    int rounds = 3;
    bool mpeg2 = false;
    const char* source = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) rounds = atoi(argv[++i]);
        if (strcmp(argv[i], "--mpeg2") == 0) mpeg2 = true;
        if (strcmp(argv[i], "--source") == 0 && i + 1 < argc) source = argv[++i];
    }
    if (source) return bench_file(source, source, hd_vector, rounds);
    return bench_long(rounds, mpeg2);
}
