// Release-to-picture time of the movie editor's screens: how long after a
// thumb is let go the picture at the new time is ready, on sources whose
// keyframes lie 10 s apart (every picture up to the asked one must be
// decoded). Prints figures; the aim is below 150 ms.
//   bench_frame_grab [FOLDER]   FOLDER keeps the generated sources between
//                               runs (made when missing); default: a
//                               temporary folder.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <random>
#include <thread>
#include <unistd.h>
#include <vector>

#include "media/frame_grab_worker.h"
#include "tools/mkmedia/mkmedia.h"

namespace {

using Clock = std::chrono::steady_clock;

// The editor's screens: 100 x 65 dialog units at the usual 8-point font.
constexpr int kScreenWidth = 150;
constexpr int kScreenHeight = 106;
constexpr double kDuration = 30.0;

struct Source {
    const char* name;
    const char* file;
    mkmedia::MediaRecipe recipe;
};

std::vector<Source> Sources() {
    mkmedia::MediaRecipe mpeg2;
    mpeg2.container = "vob";  // MPEG-2 program stream
    mpeg2.video_codec = "mpeg2video";
    mpeg2.width = 720;
    mpeg2.height = 480;
    mpeg2.frame_rate = {30000, 1001};
    mpeg2.gop_size = 300;  // a keyframe every 10 s
    mpeg2.max_b_frames = 2;
    mpeg2.video_bit_rate = 4000000;
    mpeg2.sample_rate = 48000;
    mpeg2.duration = kDuration;

    mkmedia::MediaRecipe h264;
    h264.container = "mp4";
    h264.video_codec = "libx264";
    h264.width = 1280;
    h264.height = 720;
    h264.frame_rate = {25, 1};
    h264.gop_size = 250;  // a keyframe every 10 s
    h264.max_b_frames = 3;
    h264.video_bit_rate = 3000000;
    h264.video_options = {{"preset", "veryfast"}, {"x264-params", "scenecut=0"}};
    h264.audio_codec = "aac";
    h264.duration = kDuration;
    return {{"MPEG-2 720x480 PS, GOP 10 s", "mpeg2.vob", mpeg2}, {"H.264 1280x720 MP4, GOP 10 s", "h264.mp4", h264}};
}

// Waits for the callbacks of a set of workers.
struct Waiter {
    std::mutex mutex;
    std::condition_variable cv;
    int done = 0;
    int failed = 0;
    void Finish(const media::FrameGrabWorker::Result& r) {
        std::lock_guard<std::mutex> lock(mutex);
        ++done;
        if (r.nStatus < 0 || r.image.empty()) ++failed;
        cv.notify_all();
    }
    void WaitFor(int n) {
        std::unique_lock<std::mutex> lock(mutex);
        cv.wait(lock, [&] { return done >= n; });
    }
};

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Processor time of the whole process (all threads), milliseconds: on a busy
// machine it says what a grab costs when wall-clock figures are inflated.
double CpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1.0e6;
}

void Report(const char* what, std::vector<double> ms, double cpu_ms) {
    std::sort(ms.begin(), ms.end());
    double sum = 0;
    for (double v : ms) sum += v;
    std::printf("  %-34s n=%2zu  mean %6.1f ms  median %6.1f  p90 %6.1f  max %6.1f  (cpu %6.1f ms each)\n", what,
                ms.size(), sum / ms.size(), ms[ms.size() / 2], ms[(ms.size() * 9) / 10], ms.back(), cpu_ms / ms.size());
}

}  // namespace

int main(int argc, char** argv) {
    double load[1] = {0};
    if (getloadavg(load, 1) == 1) std::printf("load average %.1f on %u cores\n", load[0], std::thread::hardware_concurrency());
    mkmedia::TempDir temp("bench-grab");
    const std::string folder = argc > 1 ? std::string(argv[1]) : temp.path();
    std::mt19937 rng(20061);
    std::uniform_real_distribution<double> when(0.0, kDuration - 0.5);

    for (const Source& s : Sources()) {
        const std::string path = folder + "/" + s.file;
        const auto t0 = Clock::now();
        const bool have = argc > 1 && access(path.c_str(), R_OK) == 0;
        const mkmedia::Result made = have ? mkmedia::Result{} : mkmedia::make_media(s.recipe, path);
        if (!made.ok) {
            std::printf("%s: could not make the source: %s\n", s.name, made.error.c_str());
            return 1;
        }
        std::printf("%s (made in %.1f s)\n", s.name, Ms(Clock::now() - t0) / 1000.0);

        Waiter w;
        media::FrameGrabWorker start(path, kScreenWidth, kScreenHeight, [&](media::FrameGrabWorker::Result r) { w.Finish(r); });
        media::FrameGrabWorker end(path, kScreenWidth, kScreenHeight, [&](media::FrameGrabWorker::Result r) { w.Finish(r); });
        int expected = 0;

        // The editor opening: both screens ask at once (file opened on the worker).
        auto t = Clock::now();
        start.Request(0.0);
        end.Request(kDuration - 0.5);
        expected += 2;
        w.WaitFor(expected);
        std::printf("  %-34s %6.1f ms\n", "opening, both pictures", Ms(Clock::now() - t));

        // One thumb let go at a random time: one picture.
        std::vector<double> one;
        double cpu = CpuMs();
        for (int i = 0; i < 20; ++i) {
            t = Clock::now();
            start.Request(when(rng));
            w.WaitFor(++expected);
            one.push_back(Ms(Clock::now() - t));
        }
        Report("one thumb, random time", one, CpuMs() - cpu);

        // The worst place: just before the next keyframe (9.9 s of pictures).
        std::vector<double> worst;
        cpu = CpuMs();
        for (double at : {9.9, 19.9, 29.4}) {
            t = Clock::now();
            end.Request(at);
            w.WaitFor(++expected);
            worst.push_back(Ms(Clock::now() - t));
        }
        Report("one thumb, just before a keyframe", worst, CpuMs() - cpu);

        // A thumb dragged for 0.4 s (the decoder follows it, as in the
        // editor), then let go at the time it reached.
        std::vector<double> dragged;
        double at = 5.0;
        double drag_cpu = 0.0;  // after the release only
        for (int i = 0; i < 20; ++i) {
            const double to = when(rng);
            for (int step = 1; step <= 20; ++step) {
                start.Prefetch(at + (to - at) * step / 20.0);
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            at = to;
            cpu = CpuMs();
            t = Clock::now();
            start.Request(to);
            w.WaitFor(++expected);
            dragged.push_back(Ms(Clock::now() - t));
            drag_cpu += CpuMs() - cpu;
        }
        Report("one thumb, dragged for 0.4 s", dragged, drag_cpu);

        // The band let go: both pictures, decoded side by side.
        std::vector<double> both;
        cpu = CpuMs();
        for (int i = 0; i < 10; ++i) {
            const double a = when(rng);
            t = Clock::now();
            start.Request(a);
            end.Request(std::min(a + 5.0, kDuration - 0.5));
            expected += 2;
            w.WaitFor(expected);
            both.push_back(Ms(Clock::now() - t));
        }
        Report("band, both pictures", both, CpuMs() - cpu);
        if (w.failed) std::printf("  %d grabs FAILED\n", w.failed);
    }
    return 0;
}
