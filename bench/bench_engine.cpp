// Engine benchmark.
//
//   bench_engine [--rounds N]    converts a 60 s 720 × 480 29.97 fps MPEG-2 +
//                                48 kHz stereo AC-3 clip with the default
//                                profile's vector and a 60 s 1280 × 720 H.264 +
//                                AAC clip to 320 × 240 29.97 fps 768 kbit/s,
//                                each threaded and on one thread, in turn, N
//                                times (default 3); prints the best wall times,
//                                the median of the rounds' ratios, CPU time
//                                and peak memory.
//   bench_engine --repeat N      runs N conversions of a short clip in one
//                                process and prints the resident memory at the
//                                start and the end (default N = 200).
//
// The long clip is generated once into a cache folder ($TAVELO_BENCH_CACHE, or
// $TMPDIR/tavelo-bench-cache) by a child process, so that generating it does
// not count towards the peak memory.
#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/engine_state.h"
#include "tools/mkmedia/mkmedia.h"

namespace {

EngineProgress g_last{};
void on_progress(const EngineProgress* p, void*) { g_last = *p; }

bool exists(const std::string& path) {
    struct stat sb {};
    return stat(path.c_str(), &sb) == 0 && sb.st_size > 0;
}

std::string cache_folder() {
    if (const char* c = getenv("TAVELO_BENCH_CACHE"); c && *c) return c;
    const char* tmp = getenv("TMPDIR");
    std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/tavelo-bench-cache";
    mkdir(dir.c_str(), 0700);
    return dir;
}

// Generates the clip in a child process (its memory is not ours).
bool make_clip(const mkmedia::MediaRecipe& recipe, const std::string& path) {
    if (exists(path)) return true;
    fprintf(stderr, "generating %s ...\n", path.c_str());
    pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        const std::string part = path + ".part";
        mkmedia::Result r = mkmedia::make_media(recipe, part);
        if (!r.ok) {
            fprintf(stderr, "mkmedia: %s\n", r.error.c_str());
            _exit(1);
        }
        _exit(rename(part.c_str(), path.c_str()) == 0 ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && exists(path);
}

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

struct Timing {
    int result = 0;
    double wall = 0.0, cpu = 0.0;
};

// One conversion, threaded or on one thread.
Timing convert_once(const std::vector<std::string>& args, bool single) {
    if (single) setenv("TAVELO_ENGINE_SINGLE_THREAD", "1", 1);
    Timing t;
    const double cpu0 = cpu_seconds();
    const auto t0 = std::chrono::steady_clock::now();
    t.result = run(args);
    t.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    t.cpu = cpu_seconds() - cpu0;
    unsetenv("TAVELO_ENGINE_SINGLE_THREAD");
    return t;
}

// Converts the clip threaded and on one thread (best of `rounds` each) and
// prints both wall times, their ratio and the CPU time.
int bench_source(const char* label, const mkmedia::MediaRecipe& recipe, const std::string& clip_name,
                 std::vector<std::string> (*vector)(const std::string&, const std::string&), int rounds) {
    const std::string clip = cache_folder() + "/" + clip_name;
    if (!make_clip(recipe, clip)) {
        fprintf(stderr, "could not generate %s\n", clip.c_str());
        return 1;
    }
    mkmedia::TempDir dir("bench");
    const std::string out = dir.file("M4V00001.MP4");
    engine_set_progress_hook(on_progress, nullptr);
    engine::process().profile = engine::EngineProfile{};
    Timing best[2];
    std::vector<double> ratios;  // per round: a shared machine's speed drifts between rounds
    int failures = 0;
    for (int round = 0; round < rounds; ++round) {
        Timing pair[2];
        for (int single = 0; single < 2; ++single) {
            const Timing t = convert_once(vector(clip, out), single != 0);
            if (t.result != 2) ++failures;
            if (round == 0 || t.wall < best[single].wall) best[single] = t;
            pair[single] = t;
        }
        if (pair[1].wall > 0) ratios.push_back(pair[0].wall / pair[1].wall);
    }
    std::sort(ratios.begin(), ratios.end());
    const double median = ratios.empty() ? 0.0
                          : ratios.size() % 2 ? ratios[ratios.size() / 2]
                                              : (ratios[ratios.size() / 2 - 1] + ratios[ratios.size() / 2]) / 2;
    const engine::EngineProfile p = engine::process().profile;
    struct rusage ru {};
    getrusage(RUSAGE_SELF, &ru);
    printf("== %s (%d rounds)\n", label, rounds);
    printf("frames               %lld\n", static_cast<long long>(g_last.frames));
    printf("threaded wall        %.3f s   cpu (user+sys) %.3f s\n", best[0].wall, best[0].cpu);
    printf("single-thread wall   %.3f s   cpu (user+sys) %.3f s\n", best[1].wall, best[1].cpu);
    printf("ratio threaded/single %.3f   median of %zu rounds (target <= 0.60 on 2 cores); of the best walls %.3f\n",
           median, ratios.size(), best[1].wall > 0 ? best[0].wall / best[1].wall : 0.0);
    printf("peak memory          %.1f MB   (target <= 90 MB)\n", ru.ru_maxrss / 1024.0);
    printf("library time, all runs: decode %.3f s, encode %.3f s, scale %.3f s, resample %.3f s, demux %.3f s, mux %.3f s\n",
           p.decode_us / 1e6, p.encode_us / 1e6, p.scale_us / 1e6, p.resample_us / 1e6, p.demux_us / 1e6,
           p.mux_us / 1e6);
    printf("failed runs          %d\n", failures);
    return failures ? 1 : 0;
}

std::vector<std::string> hd_vector(const std::string& in, const std::string& out) {
    return {"-ss", "0.00", "-i", in, "-title", "Bench", "-f", "psp", "-bitexact", "-r", "29.970000", "-fixaspect",
            "-s", "320X240", "-vol", "100", "-b", "768", "-ac", "2", "-ar", "24000", "-ab", "64", "-muxvb", "768",
            "-ss", "0.00", out};
}

int bench_long(int rounds) {
    mkmedia::MediaRecipe sd;
    sd.container = "vob";
    sd.video_codec = "mpeg2video";
    sd.width = 720;
    sd.height = 480;
    sd.frame_rate = {30000, 1001};
    sd.sample_aspect = {8, 9};
    sd.video_bit_rate = 4000000;
    sd.gop_size = 15;
    sd.max_b_frames = 2;
    sd.audio_codec = "ac3";
    sd.sample_rate = 48000;
    sd.channels = 2;
    sd.audio_bit_rate = 192000;
    sd.duration = 60.0;
    mkmedia::MediaRecipe hd;
    hd.container = "mp4";
    hd.video_codec = "libx264";
    hd.width = 1280;
    hd.height = 720;
    hd.frame_rate = {30000, 1001};
    hd.video_bit_rate = 4000000;
    hd.gop_size = 60;
    hd.audio_codec = "aac";
    hd.sample_rate = 48000;
    hd.channels = 2;
    hd.audio_bit_rate = 128000;
    hd.duration = 60.0;
    int failed = bench_source("720x480 MPEG-2 + AC-3, 60 s, default profile", sd, "bench_mpeg2_ac3_60s.mpg",
                              profile_vector, rounds);
    failed |= bench_source("1280x720 H.264 + AAC, 60 s, 320X240 29.97 768 kbit/s", hd, "bench_h264_720p_60s.mp4",
                           hd_vector, rounds);
    return failed;
}

int bench_repeat(int runs) {
    mkmedia::TempDir dir("bench-repeat");
    const std::string clip = dir.file("clip.avi");
    if (!make_clip(mkmedia::preset("avi_mpeg4_mp3"), clip)) return 1;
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
    if (argc >= 3 && strcmp(argv[1], "--rounds") == 0) return bench_long(atoi(argv[2]));
    return bench_long(3);
}
