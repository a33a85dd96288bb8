// Preview benchmark: the preview player as the preview screen drives it,
// without widgets. For a 720 x 480 MPEG-2 source and a 1280 x 720 H.264
// source it prints
//   - CPU use (all threads of the process: mpv's decoders and output plus the
//     UI-thread rendering at the preview size) while playing, in % of one core;
//   - the time from a seek-bar release (pause, seek, run) to the first new
//     picture drawn at the preview size (median and worst of several seeks);
//   - the time the paused-frame snapshot takes (mpv's picture or a frame
//     grab, written as BMP);
//   - the time Release() holds the UI thread while playing.
// Audio goes to mpv's null output (no sound device is assumed).
//
//   bench_preview [--seconds N]   play N seconds per source (default 8)
//
// The clips are generated once into $TAVELO_BENCH_CACHE or
// $TMPDIR/tavelo-bench-cache.
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "app/log.h"
#include "bench/bench_common.h"
#include "media/bmp_file.h"
#include "media/frame_grab.h"
#include "media/preview_player.h"
#include "tools/mkmedia/mkmedia.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kScreenW = 287, kScreenH = 184;  // 191 x 113 dialog units
constexpr int64_t kSecond = 10'000'000;

double ms_since(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

double cpu_seconds() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// The UI thread's side: mpv's posts wake it; it drains events and renders
// new pictures into a screen-sized buffer, as the preview screen does.
struct Loop : media::PreviewHost {
    std::mutex mutex;
    std::condition_variable cv;
    bool drain = false, repaint = false;
    media::PreviewPlayer* player = nullptr;
    std::vector<uint8_t> pixels = std::vector<uint8_t>(static_cast<size_t>(kScreenW) * 4 * kScreenH + 64);
    int seekDone = 0;

    void PostEventDrain() override {
        std::lock_guard<std::mutex> lock(mutex);
        drain = true;
        cv.notify_one();
    }
    void PostRepaint() override {
        std::lock_guard<std::mutex> lock(mutex);
        repaint = true;
        cv.notify_one();
    }
    // Runs the loop until `until` holds or ms milliseconds have passed.
    template <class Pred>
    bool RunFor(double ms, Pred until) {
        const auto end = Clock::now() + std::chrono::microseconds(static_cast<int64_t>(ms * 1000));
        while (Clock::now() < end) {
            bool d = false, r = false;
            {
                std::unique_lock<std::mutex> lock(mutex);
                cv.wait_until(lock, end, [&] { return drain || repaint; });
                std::swap(d, drain);
                std::swap(r, repaint);
            }
            if (d)
                player->DrainEvents([this](media::PlayerEvent ev) {
                    if (ev == media::PlayerEvent::seekDone) ++seekDone;
                });
            if (r && player->FrameWaiting()) player->Render(pixels.data(), kScreenW, kScreenH, kScreenW * 4);
            if (until()) return true;
        }
        return until();
    }
};

void bench_source(const char* label, const std::string& path, double seconds) {
    Loop loop;
    media::PreviewPlayer player(&loop);
    loop.player = &player;
    player.SetAudioOutput("null");
    if (player.Open(path, "bench") != media::kPlayerOk) {
        printf("%s: could not open %s\n", label, path.c_str());
        return;
    }
    int64_t duration = 0;
    player.GetDuration(&duration, "bench");

    // Playing.
    player.Run("bench");
    loop.RunFor(500, [] { return false; });  // past the start-up
    const int64_t frames0 = player.FramesRendered();
    const double cpu0 = cpu_seconds();
    const auto wall0 = Clock::now();
    loop.RunFor(seconds * 1000, [] { return false; });
    const double wall = ms_since(wall0) / 1000;
    const double cpu = cpu_seconds() - cpu0;
    const int64_t frames = player.FramesRendered() - frames0;

    // Seek-bar releases while playing: pause, seek, run; then wait for the
    // first picture drawn after mpv has played from the new place.
    std::vector<double> seekMs;
    const int percents[] = {50, 10, 80, 30, 65, 20, 90, 40};
    for (int p : percents) {
        const auto t0 = Clock::now();
        player.Pause("bench");
        player.SeekTo(duration * p / 100, "bench");
        player.Run("bench");
        const int done = loop.seekDone;
        int64_t frame = -1;
        const bool ok = loop.RunFor(3000, [&] {
            if (loop.seekDone == done) return false;
            if (frame < 0) frame = player.FramesRendered();
            return player.FramesRendered() > frame;
        });
        if (ok) seekMs.push_back(ms_since(t0));
        loop.RunFor(300, [] { return false; });
    }

    // The paused-frame snapshot: mpv's picture once it has got to the place
    // (the usual way), and the frame grab from the file (the fallback).
    std::vector<double> snapMs, grabMs;
    const std::string bmp = bench::cache_folder() + "/pause-bench.bmp";
    player.Pause("bench");
    for (int p : {25, 55, 85}) {
        player.SeekTo(duration * p / 100, "bench");
        loop.RunFor(3000, [&] { return !player.SeekPending(); });
        auto t0 = Clock::now();
        media::WriteBmpFile(bmp, player.CurrentPicture("bench"));
        snapMs.push_back(ms_since(t0));
        t0 = Clock::now();
        const media::Image img =
            media::GrabFrame(path, static_cast<double>(duration * p / 100) / kSecond, 0, 0);
        media::WriteBmpFile(bmp, img);
        grabMs.push_back(ms_since(t0));
    }
    remove(bmp.c_str());
    player.Run("bench");
    loop.RunFor(300, [] { return false; });

    // Release while playing.
    const auto r0 = Clock::now();
    player.Release();
    const double releaseMs = ms_since(r0);
    const auto j0 = Clock::now();
    media::PreviewPlayer::WaitForReleases();
    const double teardownMs = ms_since(j0);

    printf("%s\n", label);
    printf("  playing at %dx%d: CPU %.0f %% of one core over %.1f s, %.1f pictures/s drawn\n", kScreenW,
           kScreenH, 100.0 * cpu / wall, wall, static_cast<double>(frames) / wall);
    printf("  seek-bar release to new picture: median %.0f ms, worst %.0f ms (%zu seeks)\n", bench::median(seekMs),
           seekMs.empty() ? 0.0 : *std::max_element(seekMs.begin(), seekMs.end()), seekMs.size());
    printf("  paused-frame snapshot: median %.0f ms from mpv's picture, %.0f ms by frame grab\n",
           bench::median(snapMs), bench::median(grabMs));
    printf("  release while playing: UI thread %.1f ms (core torn down on its worker in %.0f ms more)\n",
           releaseMs, teardownMs);
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 8;
    for (int i = 1; i < argc; ++i) {
        if (!strcmp(argv[i], "--seconds") && i + 1 < argc) seconds = atof(argv[++i]);
    }
    SetLogFilter([](int) { return true; });  // the per-call log lines are not measured

    mkmedia::MediaRecipe mpeg2;
    mpeg2.container = "mpeg";
    mpeg2.video_codec = "mpeg2video";
    mpeg2.width = 720;
    mpeg2.height = 480;
    mpeg2.frame_rate = {30000, 1001};
    mpeg2.sample_aspect = {8, 9};
    mpeg2.video_bit_rate = 6'000'000;
    mpeg2.gop_size = 15;
    mpeg2.max_b_frames = 2;
    mpeg2.audio_codec = "mp2";
    mpeg2.sample_rate = 48000;
    mpeg2.audio_bit_rate = 192000;
    mpeg2.duration = 20;

    mkmedia::MediaRecipe h264;
    h264.container = "mp4";
    h264.video_codec = "libx264";
    h264.width = 1280;
    h264.height = 720;
    h264.frame_rate = {25, 1};
    h264.video_bit_rate = 4'000'000;
    h264.gop_size = 50;
    h264.max_b_frames = 2;
    h264.video_options = {{"preset", "veryfast"}};
    h264.audio_codec = "aac";
    h264.sample_rate = 48000;
    h264.audio_bit_rate = 128000;
    h264.duration = 20;

    const std::string dir = bench::cache_folder();
    const std::string mpeg2Path = dir + "/preview-720x480-mpeg2.mpg";
    const std::string h264Path = dir + "/preview-1280x720-h264.mp4";
    if (!bench::make_clip(mpeg2, mpeg2Path) || !bench::make_clip(h264, h264Path)) return 1;

    bench_source("720x480 29.97 fps MPEG-2 6 Mbit/s, MP2 (GOP 15)", mpeg2Path, seconds);
    bench_source("1280x720 25 fps H.264 4 Mbit/s, AAC (GOP 50)", h264Path, seconds);
    return 0;
}
