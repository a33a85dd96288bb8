// Turning pictures upright (phone videos).
//
//   bench_orientation [W H [N]]  turns N pictures (default 300) of W × H
//                                (default 1920 × 1080) YUV 4:2:0 for every
//                                quarter turn and mirroring, and prints the
//                                time per picture and the share of one frame
//                                time at 29.97 fps.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/orientation.h"

int main(int argc, char** argv) {
    const int w = argc > 2 ? atoi(argv[1]) : 1920;
    const int h = argc > 2 ? atoi(argv[2]) : 1080;
    const int n = argc > 3 ? atoi(argv[3]) : 300;
    if (w <= 0 || h <= 0 || n <= 0) {
        fprintf(stderr, "usage: bench_orientation [W H [N]]\n");
        return 2;
    }
    av::FramePtr pic = av::make_frame();
    pic->format = AV_PIX_FMT_YUV420P;
    pic->width = w;
    pic->height = h;
    if (av_frame_get_buffer(pic.get(), 0) < 0) return 1;
    for (int p = 0; p < 3; ++p)
        memset(pic->data[p], 100 + 20 * p, static_cast<size_t>(pic->linesize[p]) * (p ? h / 2 : h));

    printf("%d x %d YUV 4:2:0, %d pictures\n", w, h, n);
    for (int mirror = 0; mirror < 2; ++mirror) {
        for (int rotation = 0; rotation < 360; rotation += 90) {
            engine::UprightTurner turner(engine::Orientation{rotation, mirror != 0});
            const auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < n; ++i) {
                if (!turner.turn(pic.get())) {
                    fprintf(stderr, "turn %d%s failed\n", rotation, mirror ? " mirrored" : "");
                    return 1;
                }
            }
            const double ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / n;
            printf("turn %3d%-9s %7.3f ms per picture, %5.1f %% of a frame time\n", rotation,
                   mirror ? " mirrored" : "", ms, ms / (1001.0 / 30.0) * 100.0);
        }
    }
    return 0;
}
