// Picture orientation: phones film with the sensor lying on its side and
// record how a player must turn the picture (the stream's display matrix).
// The engine, the probe and the frame grabs turn decoded pictures upright
// with these routines; copied streams keep the matrix as it is.
#pragma once

#include <cstdint>

#include "av_ptr.h"

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavformat/avformat.h>
}

namespace engine {

// How the stored picture is shown: turned clockwise by `rotation` degrees,
// then (with `mirror`) mirrored left to right.
struct Orientation {
    int rotation = 0;  // 0, 90, 180 or 270
    bool mirror = false;

    bool upright() const { return rotation == 0 && !mirror; }
    // The upright picture is as wide as the stored one is high.
    bool swaps_sides() const { return rotation == 90 || rotation == 270; }
    bool operator==(const Orientation&) const = default;
};

// Reads a display matrix (nine 16.16 / 2.30 fixed-point values). Turns are
// taken to the nearest quarter; a singular matrix counts as upright.
Orientation orientation_of_matrix(const int32_t matrix[9]);
// The orientation of a stream's pictures; upright without a display matrix.
Orientation stream_orientation(const AVStream* st);

// The filters that turn a stored picture upright, in order (at most two,
// each a filter name and its arguments); empty for an upright picture.
struct TurnStep {
    const char* filter;
    const char* args;  // may be null
};
int upright_steps(Orientation o, TurnStep steps[2]);

// Size and sample aspect ratio of the upright picture of a stored one.
void upright_size(Orientation o, int* width, int* height);
AVRational upright_sample_aspect(Orientation o, AVRational sar);

// Turns pictures upright with a small filter graph, built on first use and
// rebuilt when the pictures change size or format.
class UprightTurner {
public:
    explicit UprightTurner(Orientation o = {}) : orientation_(o) {}
    Orientation orientation() const { return orientation_; }
    void set_orientation(Orientation o);
    // The upright picture of `in`: `in` itself when it is already upright,
    // else a picture owned by the turner until the next call. Null when the
    // library cannot turn it (the caller decides what to do with `in`).
    const AVFrame* turn(const AVFrame* in);

private:
    bool build(const AVFrame* in);

    Orientation orientation_;
    av::FilterGraphPtr graph_;
    AVFilterContext* src_ = nullptr;   // owned by the graph
    AVFilterContext* sink_ = nullptr;  // owned by the graph
    int w_ = 0, h_ = 0, fmt_ = -1;
    bool failed_ = false;  // the graph cannot be built for this size and format
    av::FramePtr out_;
};

// Gives a copied output stream the display matrix of its source stream.
// False only when memory runs out.
bool keep_display_matrix(const AVStream* from, AVStream* to);

}  // namespace engine
