// What the benchmarks share: the cache folder of their long clips, the clips
// every engine benchmark converts, and the median of a round's figures.
#pragma once

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/mkmedia/mkmedia.h"

namespace bench {

// $TAVELO_BENCH_CACHE, or $TMPDIR/tavelo-bench-cache (made when missing).
inline std::string cache_folder() {
    if (const char* c = getenv("TAVELO_BENCH_CACHE"); c && *c) return c;
    const char* tmp = getenv("TMPDIR");
    std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/tavelo-bench-cache";
    mkdir(dir.c_str(), 0700);
    return dir;
}

inline off_t file_size(const std::string& path) {
    struct stat sb {};
    return stat(path.c_str(), &sb) == 0 ? sb.st_size : 0;
}

// Generates the clip unless it is there, in a child process (its memory and
// threads are not the benchmark's), under a temporary name first.
inline bool make_clip(const mkmedia::MediaRecipe& recipe, const std::string& path) {
    if (file_size(path) > 0) return true;
    fprintf(stderr, "generating %s ...\n", path.c_str());
    const pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        const std::string part = path + ".part";
        const mkmedia::Result r = mkmedia::make_media(recipe, part);
        if (!r.ok) {
            fprintf(stderr, "mkmedia: %s\n", r.error.c_str());
            _exit(1);
        }
        _exit(rename(part.c_str(), path.c_str()) == 0 ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && file_size(path) > 0;
}

inline double median(std::vector<double> v) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// 60 s of DVD-like material: 720 × 480 29.97 fps MPEG-2 with B-frames and
// AC-3 stereo in a VOB.
constexpr const char* kDvdClip = "bench_mpeg2_ac3_60s.mpg";
inline mkmedia::MediaRecipe dvd_clip() {
    mkmedia::MediaRecipe r;
    r.container = "vob";
    r.video_codec = "mpeg2video";
    r.width = 720;
    r.height = 480;
    r.frame_rate = {30000, 1001};
    r.sample_aspect = {8, 9};
    r.video_bit_rate = 4000000;
    r.gop_size = 15;
    r.max_b_frames = 2;
    r.audio_codec = "ac3";
    r.sample_rate = 48000;
    r.channels = 2;
    r.audio_bit_rate = 192000;
    r.duration = 60.0;
    return r;
}

// 60 s of 1280 × 720 29.97 fps H.264 and AAC stereo in an MP4.
constexpr const char* kHdClip = "bench_h264_720p_60s.mp4";
inline mkmedia::MediaRecipe hd_clip() {
    mkmedia::MediaRecipe r;
    r.container = "mp4";
    r.video_codec = "libx264";
    r.width = 1280;
    r.height = 720;
    r.frame_rate = {30000, 1001};
    r.video_bit_rate = 4000000;
    r.gop_size = 60;
    r.audio_codec = "aac";
    r.sample_rate = 48000;
    r.channels = 2;
    r.audio_bit_rate = 128000;
    r.duration = 60.0;
    return r;
}

}  // namespace bench
