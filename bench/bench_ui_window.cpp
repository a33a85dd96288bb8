// Window responsiveness benchmark (offscreen).
//
//   bench_ui_window     1. adds 50 short generated files to the main window's
//                          job list and prints the longest time the event
//                          loop went without a turn while they were added;
//                       2. converts a 60 s 720 x 480 29.97 fps MPEG-2 + AC-3
//                          DVD-like clip with "Start now" and prints the
//                          longest gap between two calls of the engine's
//                          event pump, the number of calls and the wall time.
//
// The clip is the engine benchmark's, generated once into the cache folder
// ($TAVELO_BENCH_CACHE, or $TMPDIR/tavelo-bench-cache).
#include <sys/stat.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/settings.h"
#include "bench/bench_common.h"
#include "tools/mkmedia/mkmedia.h"
#include "ui/batch_driver.h"
#include "ui/event_pump.h"
#include "ui/information_dlg.h"
#include "ui/job_list.h"
#include "ui/main_dlg.h"

namespace {

// Records the longest interval between two ticks of a 2 ms timer: how long
// the event loop was kept from running.
struct LoopWatch {
    QTimer timer;
    QElapsedTimer clock;
    qint64 last = -1, longest = 0;
    LoopWatch() {
        timer.setInterval(2);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            qint64 now = clock.elapsed();
            if (last >= 0 && now - last > longest) longest = now - last;
            last = now;
        });
    }
    void Start() {
        clock.start();
        last = -1;
        longest = 0;
        timer.start();
    }
    void Stop() { timer.stop(); }
};

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    mkmedia::TempDir work("bench-ui");
    SetSettingsFilePath(work.path() + "/Settings.ini");

    // 1. Fifty files.
    QStringList files;
    for (int i = 0; i < 50; ++i) {
        mkmedia::MediaRecipe r = mkmedia::preset("avi_mpeg4_pcm");
        r.duration = 1.0;
        std::string path = work.path() + "/clip" + std::to_string(i) + ".avi";
        if (!mkmedia::make_media(r, path).ok) return 1;
        files << QString::fromStdString(path);
    }
    CMainDlg dlg;
    dlg.Settings().strOutputFolder = work.path() + "/out/";
    dlg.Prompts().message = [](QWidget*, const QString& text) { std::fprintf(stderr, "%s\n", qPrintable(text)); };
    dlg.show();
    LoopWatch watch;
    watch.Start();
    auto t0 = std::chrono::steady_clock::now();
    dlg.AddFiles(files);
    double addSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    watch.Stop();
    std::printf("add 50 files: %.2f s, %d rows, longest event-loop wait %lld ms\n", addSeconds,
                dlg.JobList()->count(), static_cast<long long>(watch.longest));

    // 2. The DVD-like clip through "Start now".
    // Made here rather than in a child: this process already runs the
    // toolkit's threads.
    const mkmedia::MediaRecipe recipe = bench::dvd_clip();
    const std::string clip = bench::cache_folder() + "/" + bench::kDvdClip;
    if (bench::file_size(clip) == 0) {
        std::string part = clip + ".part";
        mkmedia::Result r = mkmedia::make_media(recipe, part);
        if (!r.ok || std::rename(part.c_str(), clip.c_str()) != 0) {
            std::fprintf(stderr, "bench_ui_window: cannot make the clip: %s\n", r.error.c_str());
            return 1;
        }
    }
    CMainDlg batchDlg;
    batchDlg.Settings().strOutputFolder = work.path() + "/dvd-out/";
    batchDlg.show();
    batchDlg.AddFiles({QString::fromStdString(clip)});
    batchDlg.Batch()->showInformation = [](CInformationDlg&) { return int(CInformationDlg::kClosed); };
    watch.Start();
    t0 = std::chrono::steady_clock::now();
    batchDlg.OnBtnStartconvert();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    watch.Stop();
    std::printf("60 s DVD-like clip from the window: %.1f s wall, %lld pump calls, longest gap between two "
                "pumps %.1f ms, longest event-loop wait %lld ms, outcome: %s\n",
                seconds, static_cast<long long>(PumpCalls()), MaxPumpGapMicroseconds() / 1000.0,
                static_cast<long long>(watch.longest), qPrintable(batchDlg.Batch()->LastHeading()));
    return 0;
}
