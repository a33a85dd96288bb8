// HDR to SDR: pictures in PQ or HLG (or in BT.2020 primaries) converted to
// the BT.709 SDR picture a PSP shows, through the libraries' colour filters.
// Used by the engine's video path and by the pictures the program shows.
#pragma once

#include <string>

#include "engine/av_ptr.h"

namespace engine {

// A picture in high dynamic range (PQ or HLG transfer) or in BT.2020
// primaries: it is converted to SDR BT.709 before it is encoded.
bool needs_tone_mapping(const AVFrame* pic);
// The peak brightness in cd/m² a tone map of this picture starts from: the
// stream's content light level, else its mastering display's peak, else
// 1000 (what HDR phone video and most films are graded on).
double hdr_peak_nits(const AVFrame* pic);
// The filter chain that takes such a picture, `w` x `h` after scaling, to
// 8-bit 4:2:0 BT.709 SDR in the video range.
std::string tone_map_chain(const AVFrame* pic, int w, int h);

// Pictures in the BT.709 matrix of HD video: flagged so, or unflagged and
// taller than the 576 lines of SD television (the usual convention). A PSP
// decodes its SD-sized video as BT.601, so such pictures are converted to
// that matrix when they are scaled to an SD output.
bool hd_matrix(int colorspace, int height);
bool hd_matrix(const AVFrame* pic);

// Marks a picture the tone map made as what it is: BT.709 SDR in the video
// range (the filters do not say so on every picture).
void describe_as_sdr(AVFrame* pic);

// The picture `pic` as 8-bit 4:2:0 BT.709 SDR, scaled to w x h, made by a
// filter graph of its own (for single pictures); null when that fails.
av::FramePtr tone_map_once(const AVFrame* pic, int w, int h);

}  // namespace engine
