// Subtitle burn-in benchmark.
//
//   bench_subtitles [--rounds N]   converts a 60 s 1280 × 720 H.264 + AAC clip
//                                  with the default profile's vector, once
//                                  without subtitles and once with a SubRip
//                                  file whose cues are on screen half of the
//                                  time (2 s on, 2 s off), in turn, N times
//                                  (default 2); prints the wall and processor
//                                  times of each round and what the burn-in
//                                  adds, in percent: the median of the rounds'
//                                  ratios of processor time (the machine is
//                                  shared, so wall times drift with its load).
//
// The clip is generated once into $TAVELO_BENCH_CACHE (or
// $TMPDIR/tavelo-bench-cache).
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_common.h"
#include "engine/engine.h"
#include "tools/mkmedia/mkmedia.h"

namespace {

struct Times {
    double wall = 0, cpu = 0;  // seconds
};

double cpu_seconds() {
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

Times run(const std::vector<std::string>& args) {
    std::vector<std::string> words{"tavelo-engine"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    const auto t0 = std::chrono::steady_clock::now();
    const double c0 = cpu_seconds();
    const int ret = engine_main(static_cast<int>(words.size()), argv.data());
    Times t;
    t.cpu = cpu_seconds() - c0;
    t.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (ret != 2) fprintf(stderr, "engine returned %d\n", ret);
    return t;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 2;
    for (int i = 1; i + 1 < argc; ++i)
        if (strcmp(argv[i], "--rounds") == 0) rounds = std::max(1, atoi(argv[i + 1]));

    const std::string dir = bench::cache_folder();
    const std::string clip = dir + "/subtitles_720p_60s.mp4";
    if (bench::file_size(clip) == 0) {
        mkmedia::MediaRecipe r = mkmedia::preset("mp4_h264_aac");
        r.width = 1280;
        r.height = 720;
        r.frame_rate = {25, 1};
        r.duration = 60.0;
        r.video_bit_rate = 2000000;
        fprintf(stderr, "generating %s ...\n", clip.c_str());
        const mkmedia::Result made = mkmedia::make_media(r, clip);
        if (!made.ok) {
            fprintf(stderr, "%s\n", made.error.c_str());
            return 1;
        }
    }
    const std::string subs = dir + "/subtitles_720p_60s.srt";
    std::vector<mkmedia::SubtitleCue> cues;
    for (int t = 0; t < 60; t += 4) {
        mkmedia::SubtitleCue c;
        c.start = t;
        c.end = t + 2;
        c.text = "A subtitle line of ordinary length,\\Nwith a second line below it.";
        cues.push_back(c);
    }
    if (!mkmedia::write_subtitle_file(subs, "srt", cues).ok) return 1;

    const std::string out = dir + "/subtitles_out.mp4";
    auto vector = [&](bool burn) {
        std::vector<std::string> v{"-y", "-ss", "0.00", "-i", clip, "-f", "psp", "-bitexact", "-r", "14.985000",
                                   "-s", "400X192", "-vol", "100", "-b", "450", "-ac", "2", "-ar", "24000",
                                   "-ab", "48", "-ss", "0.00", "-v", "-1"};
        if (burn) v.insert(v.end(), {"-subfile", subs});
        v.push_back(out);
        return v;
    };
    std::vector<double> ratios;
    for (int r = 0; r < rounds; ++r) {
        // Each round starts with the other one, so that neither gains from going second.
        const bool burn_first = r % 2 == 1;
        Times plain, burn;
        if (burn_first) burn = run(vector(true));
        plain = run(vector(false));
        if (!burn_first) burn = run(vector(true));
        if (!engine_last_subtitle_warning().empty()) {
            fprintf(stderr, "subtitles left out: %s\n", engine_last_subtitle_warning().c_str());
            return 1;
        }
        printf("round %d: without subtitles %.2f s (processor %.2f s), with subtitles %.2f s (processor %.2f s)\n",
               r + 1, plain.wall, plain.cpu, burn.wall, burn.cpu);
        ratios.push_back(burn.cpu / plain.cpu);
    }
    const size_t n = ratios.size();
    const double median = bench::median(ratios);
    printf("60 s 1280x720 to 400x192, subtitles on screen half of the time\n");
    printf("burn-in cost: %+.1f %% of the processor time (median of %zu rounds)\n", (median - 1.0) * 100.0, n);
    remove(out.c_str());
    return 0;
}
