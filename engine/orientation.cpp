/*
 * Works out how a stored picture must be turned and mirrored, and does it with library filters. A
 * stream's display matrix is reduced to a quarter turn plus an optional mirror, which
 * upright_steps translates into at most two filters. UprightTurner links these between a buffer
 * source and a sink, then passes pictures through one at a time. Its graph, the remembered size
 * and format and the failure flag together decide whether a picture uses the existing graph,
 * causes a new one or is refused at once.
 */
#include "orientation.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/display.h>
}

#include "filter_source.h"

namespace engine {

Orientation orientation_of_matrix(const int32_t matrix[9]) {
    Orientation o;
    if (!matrix) return o;
    // A mirroring matrix has a negative determinant. Mirroring its result
    // back leaves a plain turn, so the picture is turned first and mirrored
    // after.
    const double a = matrix[0] / 65536.0, b = matrix[1] / 65536.0;
    const double c = matrix[3] / 65536.0, d = matrix[4] / 65536.0;
    int32_t turn[9];
    memcpy(turn, matrix, sizeof turn);
    // Example: a = -1, d = 1, b = c = 0 gives -1, so mirror is set; flipping negates a, and what
    // remains is the identity with no turn.
    if (a * d - b * c < 0) {
        o.mirror = true;
        av_display_matrix_flip(turn, 1, 0);
    }
    // The library measures the angle counterclockwise; players turn the
    // picture the other way round by that much.
    const double ccw = av_display_rotation_get(turn);
    if (!std::isfinite(ccw)) return Orientation{};
    // An angle of 90 gives -1, and the remainder keeps that sign, so 4 is added: 3 quarters, or
    // 270 degrees clockwise. An angle of -50 rounds to one quarter, 90.
    long quarter = std::lround(-ccw / 90.0) % 4;
    if (quarter < 0) quarter += 4;
    o.rotation = static_cast<int>(quarter) * 90;
    return o;
}

Orientation stream_orientation(const AVStream* st) {
    if (!st) return {};
    size_t size = 0;
    const uint8_t* data = av_stream_get_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, &size);
    if (!data || size < 9 * sizeof(int32_t)) return {};
    int32_t matrix[9];
    memcpy(matrix, data, sizeof matrix);
    return orientation_of_matrix(matrix);
}

int upright_steps(Orientation o, TurnStep steps[2]) {
    // transpose directions: clock = turn right; cclock = turn left;
    // cclock_flip = plain transposition (turn left, then upside down);
    // clock_flip = the other diagonal.
    switch (o.rotation) {
    case 90:
        // A right turn equals a transposition followed by a left-right mirror. A further mirror
        // cancels that one, so a single transposition does both jobs.
        steps[0] = {"transpose", o.mirror ? "dir=cclock_flip" : "dir=clock"};
        return 1;
    case 180:
        if (o.mirror) {
            steps[0] = {"vflip", nullptr};
            return 1;
        }
        steps[0] = {"hflip", nullptr};
        steps[1] = {"vflip", nullptr};
        return 2;
    case 270:
        steps[0] = {"transpose", o.mirror ? "dir=clock_flip" : "dir=cclock"};
        return 1;
    default:
        if (!o.mirror) return 0;
        steps[0] = {"hflip", nullptr};
        return 1;
    }
}

void upright_size(Orientation o, int* width, int* height) {
    if (o.swaps_sides()) std::swap(*width, *height);
}

AVRational upright_sample_aspect(Orientation o, AVRational sar) {
    // An unknown ratio such as 0:1 is passed through, as swapping it would put zero in the
    // denominator. A known 4:3 becomes 3:4.
    if (!o.swaps_sides() || sar.num <= 0 || sar.den <= 0) return sar;
    return AVRational{sar.den, sar.num};
}

void UprightTurner::set_orientation(Orientation o) {
    if (o == orientation_) return;
    orientation_ = o;
    graph_.reset();
    src_ = sink_ = nullptr;
    failed_ = false;
}

bool UprightTurner::build(const AVFrame* in) {
    graph_.reset(avfilter_graph_alloc());
    src_ = sink_ = nullptr;
    // Stored before anything can fail, so that turn() recognises the next picture of the same kind
    // and does not repeat a hopeless build.
    w_ = in->width;
    h_ = in->height;
    fmt_ = in->format;
    if (!graph_) return false;
    AVFilterGraph* g = graph_.get();
    g->nb_threads = 1;
    const std::string args = buffer_source_args(in);
    TurnStep steps[2];
    const int n = upright_steps(orientation_, steps);
    bool ok = avfilter_graph_create_filter(&src_, avfilter_get_by_name("buffer"), "in", args.c_str(), nullptr, g) >= 0 &&
              avfilter_graph_create_filter(&sink_, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr, g) >= 0;
    AVFilterContext* last = src_;
    for (int i = 0; ok && i < n; ++i) {
        AVFilterContext* f = nullptr;
        const AVFilter* filter = avfilter_get_by_name(steps[i].filter);
        ok = filter && avfilter_graph_create_filter(&f, filter, steps[i].filter, steps[i].args, nullptr, g) >= 0 &&
             avfilter_link(last, 0, f, 0) >= 0;
        last = f;
    }
    ok = ok && avfilter_link(last, 0, sink_, 0) >= 0 && avfilter_graph_config(g, nullptr) >= 0;
    if (!ok) {
        graph_.reset();
        src_ = sink_ = nullptr;
    }
    return ok;
}

const AVFrame* UprightTurner::turn(const AVFrame* in) {
    if (!in || orientation_.upright()) return in;
    const bool changed = in->width != w_ || in->height != h_ || in->format != fmt_;
    if (!changed && failed_) return nullptr;
    if (!graph_ || changed) {
        failed_ = !build(in);
        if (failed_) return nullptr;
    }
    if (!out_) out_ = av::make_frame();
    if (!out_) return nullptr;
    // Releases the picture handed out by the previous call, which is why callers may use it only
    // until they call again.
    av_frame_unref(out_.get());
    // With KEEP_REF the source takes its own reference and leaves `in` as it is.
    if (av_buffersrc_add_frame_flags(src_, const_cast<AVFrame*>(in), AV_BUFFERSRC_FLAG_KEEP_REF) < 0 ||
        av_buffersink_get_frame(sink_, out_.get()) < 0) {
        // failed_ stays false here, unlike after a failed build, so the next picture gets a new
        // graph even at the same size and format.
        graph_.reset();  // start afresh with the next picture
        src_ = sink_ = nullptr;
        return nullptr;
    }
    // Fields of an interlaced picture do not survive a quarter turn.
    if (orientation_.swaps_sides()) out_->interlaced_frame = 0;
    return out_.get();
}

bool keep_display_matrix(const AVStream* from, AVStream* to) {
    size_t size = 0;
    const uint8_t* data = av_stream_get_side_data(from, AV_PKT_DATA_DISPLAYMATRIX, &size);
    // Having no matrix to copy counts as success.
    if (!data || size == 0) return true;
    uint8_t* copy = av_stream_new_side_data(to, AV_PKT_DATA_DISPLAYMATRIX, size);
    if (!copy) return false;
    memcpy(copy, data, size);
    return true;
}

}  // namespace engine
