// The arguments of a filter graph's "buffer" source for pictures like `pic`:
// size, pixel format, the given time base and the sample aspect (square when
// the picture states none).
#pragma once

#include <cstdio>
#include <string>

extern "C" {
#include <libavutil/frame.h>
}

namespace engine {

inline std::string buffer_source_args(const AVFrame* pic, const char* time_base = "1/1000000") {
    const AVRational sar = pic->sample_aspect_ratio.num > 0 ? pic->sample_aspect_ratio : AVRational{1, 1};
    char args[256];
    snprintf(args, sizeof args, "video_size=%dx%d:pix_fmt=%d:time_base=%s:pixel_aspect=%d/%d", pic->width,
             pic->height, pic->format, time_base, sar.num, sar.den);
    return args;
}

}  // namespace engine
