// Engine benchmark.
//
//   bench_engine                 converts a 60 s 720 × 480 29.97 fps MPEG-2 +
//                                48 kHz stereo AC-3 clip with the default
//                                profile's vector; prints wall time, frames per
//                                second, peak memory and the share of wall time
//                                spent outside the libraries' decode, encode,
//                                scale and resample calls.
//   bench_engine --repeat N      runs N conversions of a short clip in one
//                                process and prints the resident memory at the
//                                start and the end (default N = 200).
//
// The long clip is generated once into a cache folder ($TAVELO_BENCH_CACHE, or
// $TMPDIR/tavelo-bench-cache) by a child process, so that generating it does
// not count towards the peak memory.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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

long resident_kb() {
    FILE* f = fopen("/proc/self/statm", "r");
    if (!f) return -1;
    long size = 0, resident = 0;
    if (fscanf(f, "%ld %ld", &size, &resident) != 2) resident = -1;
    fclose(f);
    return resident < 0 ? -1 : resident * (sysconf(_SC_PAGESIZE) / 1024);
}

int bench_long() {
    mkmedia::MediaRecipe recipe;
    recipe.container = "vob";
    recipe.video_codec = "mpeg2video";
    recipe.width = 720;
    recipe.height = 480;
    recipe.frame_rate = {30000, 1001};
    recipe.sample_aspect = {8, 9};
    recipe.video_bit_rate = 4000000;
    recipe.gop_size = 15;
    recipe.max_b_frames = 2;
    recipe.audio_codec = "ac3";
    recipe.sample_rate = 48000;
    recipe.channels = 2;
    recipe.audio_bit_rate = 192000;
    recipe.duration = 60.0;
    const std::string clip = cache_folder() + "/bench_mpeg2_ac3_60s.mpg";
    if (!make_clip(recipe, clip)) {
        fprintf(stderr, "could not generate %s\n", clip.c_str());
        return 1;
    }
    mkmedia::TempDir dir("bench");
    const std::string out = dir.file("M4V00001.MP4");

    engine_set_progress_hook(on_progress, nullptr);
    engine::process().profile = engine::EngineProfile{};
    const auto t0 = std::chrono::steady_clock::now();
    const int result = run(profile_vector(clip, out));
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const engine::EngineProfile p = engine::process().profile;

    struct rusage ru {};
    getrusage(RUSAGE_SELF, &ru);
    const double codec_s = (p.decode_us + p.encode_us + p.scale_us + p.resample_us) / 1e6;
    const double io_s = (p.demux_us + p.mux_us + p.probe_us + p.open_us) / 1e6;
    printf("result               %d\n", result);
    printf("frames               %lld\n", static_cast<long long>(g_last.frames));
    printf("wall seconds         %.3f\n", wall);
    printf("frames per second    %.1f\n", wall > 0 ? g_last.frames / wall : 0.0);
    printf("peak memory          %.1f MB\n", ru.ru_maxrss / 1024.0);
    printf("decode / encode      %.3f s / %.3f s\n", p.decode_us / 1e6, p.encode_us / 1e6);
    printf("scale / resample     %.3f s / %.3f s\n", p.scale_us / 1e6, p.resample_us / 1e6);
    printf("demux / mux          %.3f s / %.3f s\n", p.demux_us / 1e6, p.mux_us / 1e6);
    printf("probe / codec open, header, trailer  %.3f s / %.3f s\n", p.probe_us / 1e6, p.open_us / 1e6);
    printf("outside decode, encode, scale, resample   %.2f %%\n", wall > 0 ? 100.0 * (wall - codec_s) / wall : 0.0);
    printf("outside all library calls (also demux, mux, probe, open) %.2f %%\n",
           wall > 0 ? 100.0 * (wall - codec_s - io_s) / wall : 0.0);
    return result == 2 ? 0 : 1;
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
    printf("resident at start    %ld kB\n", start_kb);
    printf("resident at end      %ld kB\n", resident_kb());
    printf("failed runs          %d\n", failures);
    return failures ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && strcmp(argv[1], "--repeat") == 0) return bench_repeat(argc >= 3 ? atoi(argv[2]) : 200);
    return bench_long();
}
