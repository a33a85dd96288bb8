// Subtitles drawn onto the output pictures: text subtitles (SubRip, ASS/SSA,
// WebVTT, timed text) through libass, picture subtitles (DVD, Blu-ray) by an
// alpha blend scaled with the picture. The subtitles come from a stream of
// the input (-substream) or from a file (-subfile); each is read by its own
// reader, so the packet loop never sees them. Everything happens on the side
// that encodes the pictures, after scaling and padding.
#pragma once

#include <memory>
#include <string>

extern "C" {
#include <libavutil/frame.h>
}

namespace engine {

struct Transcode;
struct OutputStreamState;

class SubtitleBurner;
struct SubtitleBurnerDeleter {
    void operator()(SubtitleBurner* b) const;
};
using SubtitleBurnerPtr = std::unique_ptr<SubtitleBurner, SubtitleBurnerDeleter>;

// Gives the first re-encoded video output its burner when -substream or
// -subfile asked for subtitles. Subtitles that cannot be used are left out:
// the reason goes to process().subtitle_warning and the run goes on.
void set_up_subtitle_burn(Transcode& tc);

// The picture with the subtitles showing at `input_time` (seconds from the
// output start) drawn on: `pic` itself when nothing shows, else a copy the
// burner owns until its next call.
const AVFrame* burn_subtitles(OutputStreamState& o, const AVFrame* pic, double input_time);

}  // namespace engine
