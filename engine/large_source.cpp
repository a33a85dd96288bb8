// Less work on sources much larger than the output: where the source is at
// least twice the output picture in both directions, some of what a decoder
// does for each source pixel cannot be seen once the picture is scaled down,
// and is left out. (A cheaper scaler set-up for such ratios, area averaging
// or bilinear, cost 1.2 dB and 2.8 dB of the output's quality on 1080p
// sources: the scaler stays as it is.)
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine_state.h"
#include "transcode_internal.h"

namespace engine {

// TAVELO_ENGINE_FULL_WORK names steps done in full all the same (a comma
// list of loop_filter, lowres, halving and fields; "all" for every one),
// for comparing outputs and for the benchmark.
bool lighter_step_wanted(const char* step) {
    const char* full = getenv("TAVELO_ENGINE_FULL_WORK");
    if (!full || !*full) return true;
    const std::string list = std::string(",") + full + ",";
    return list.find(",all,") == std::string::npos && list.find(std::string(",") + step + ",") == std::string::npos;
}

void lighten_decoding(const Transcode& tc, InputStreamState& i) {
    AVCodecContext* dec = i.dec;
    if (!dec || dec->codec_type != AVMEDIA_TYPE_VIDEO || dec->width <= 0 || dec->height <= 0) return;
    const EngineSettings& s = settings();
    // The smallest factor by which the source is larger than a picture made
    // from it (the part inside the pad bands).
    int largest_w = 0, largest_h = 0;
    for (int index : i.outputs) {
        const OutputStreamState& o = tc.ost[static_cast<size_t>(index)];
        if (!o.encoding_needed || !o.enc || o.enc->codec_type != AVMEDIA_TYPE_VIDEO) continue;
        largest_w = std::max(largest_w, o.enc->width - std::max(0, s.frame_padleft) - std::max(0, s.frame_padright));
        largest_h = std::max(largest_h, o.enc->height - std::max(0, s.frame_padtop) - std::max(0, s.frame_padbottom));
    }
    if (largest_w <= 0 || largest_h <= 0) return;
    const int sw = dec->width - std::max(0, s.frame_leftBand) - std::max(0, s.frame_rightBand);
    const int sh = dec->height - std::max(0, s.frame_topBand) - std::max(0, s.frame_bottomBand);
    if (sw < 2 * largest_w || sh < 2 * largest_h) return;

    // Nothing is predicted from a picture no other picture refers to, so its
    // deblocking is seen only in it, and scaled down, hardly at all.
    if ((dec->codec_id == AV_CODEC_ID_H264 || dec->codec_id == AV_CODEC_ID_HEVC) &&
        lighter_step_wanted("loop_filter") && dec->skip_loop_filter == AVDISCARD_DEFAULT)
        dec->skip_loop_filter = AVDISCARD_NONREF;

    // MJPEG decodes at half (a quarter...) the size for less, when the
    // smaller picture is still twice the output (a screen-sized output only;
    // crop bands are given in source pixels). Every picture stands alone, so
    // nothing drifts. (MPEG-2 has the mode too, but its pictures predicted
    // at the smaller size drift: 1.1 dB less on a 1080i source.)
    const bool cropped = s.frame_topBand > 0 || s.frame_bottomBand > 0 || s.frame_leftBand > 0 || s.frame_rightBand > 0;
    if (dec->codec_id == AV_CODEC_ID_MJPEG && lighter_step_wanted("lowres") &&
        dec->lowres == 0 && !cropped && largest_w <= 480 && largest_h <= 272) {
        const AVCodec* codec = avcodec_find_decoder(dec->codec_id);
        const int most = codec ? codec->max_lowres : 0;
        int k = 0;
        while (k < most && (sw >> (k + 1)) >= 2 * largest_w && (sh >> (k + 1)) >= 2 * largest_h) ++k;
        dec->lowres = k;
    }
}

}  // namespace engine
