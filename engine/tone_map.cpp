// HDR to SDR conversion of single pictures and the filter chain the video
// path uses for whole streams.
#include "tone_map.h"

#include "av_fields.h"
#include "filter_source.h"

#include <algorithm>
#include <cstdio>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/mastering_display_metadata.h>
}

namespace engine {

// BT.2020 primaries alone are enough, even with an SDR transfer; tone_map_chain then converts the
// colours but leaves out the highlight curve.
bool needs_tone_mapping(const AVFrame* pic) {
    if (!pic) return false;
    const int transfer = av::raw_value(pic->color_trc);
    return transfer == AVCOL_TRC_SMPTE2084 || transfer == AVCOL_TRC_ARIB_STD_B67 ||
           av::raw_value(pic->color_primaries) == AVCOL_PRI_BT2020;
}

// An explicit flag wins over the size: a picture flagged with a BT.601 matrix stays false at 1080
// lines. Without a usable flag, 576 lines give false and 720 give true.
bool hd_matrix(int colorspace, int height) {
    if (colorspace == AVCOL_SPC_BT709) return true;
    // Unflagged (or flagged with a value of no meaning).
    const bool unflagged = colorspace == AVCOL_SPC_UNSPECIFIED || colorspace == AVCOL_SPC_RESERVED ||
                           colorspace < 0 || colorspace >= AVCOL_SPC_NB;
    return unflagged && height > 576;
}

// Changes only the labels, not the pixels, so it is right only for a picture already converted to
// these values.
void describe_as_sdr(AVFrame* pic) {
    if (!pic) return;
    pic->color_primaries = AVCOL_PRI_BT709;
    pic->color_trc = AVCOL_TRC_BT709;
    pic->colorspace = AVCOL_SPC_BT709;
    pic->color_range = AVCOL_RANGE_MPEG;
}

bool hd_matrix(const AVFrame* pic) { return pic && hd_matrix(av::raw_value(pic->colorspace), pic->height); }

double hdr_peak_nits(const AVFrame* pic) {
    if (const AVFrameSideData* sd = av_frame_get_side_data(pic, AV_FRAME_DATA_CONTENT_LIGHT_LEVEL)) {
        const auto* cll = reinterpret_cast<const AVContentLightMetadata*>(sd->data);
        // A MaxCLL of 0 means the level is not known, so the search goes on to the mastering
        // display.
        if (cll->MaxCLL > 0) return cll->MaxCLL;
    }
    if (const AVFrameSideData* sd = av_frame_get_side_data(pic, AV_FRAME_DATA_MASTERING_DISPLAY_METADATA)) {
        const auto* md = reinterpret_cast<const AVMasteringDisplayMetadata*>(sd->data);
        // Both parts of the fraction must be above zero, which rules out a division by zero and an
        // empty peak. For example, 10000000/10000 gives 1000 cd/m².
        if (md->has_luminance && md->max_luminance.num > 0 && md->max_luminance.den > 0)
            return av_q2d(md->max_luminance);
    }
    return 1000.0;
}

// The result depends on the picture's colour fields and side data as well as on w and h, so a
// graph built from it fits only pictures that agree in these.
std::string tone_map_chain(const AVFrame* pic, int w, int h) {
    // What the picture says of itself, with the usual meaning of an HDR
    // stream where it says nothing.
    const int primaries =
        av::raw_value(pic->color_primaries) != AVCOL_PRI_UNSPECIFIED ? av::raw_value(pic->color_primaries) : AVCOL_PRI_BT2020;
    int matrix = av::raw_value(pic->colorspace);
    // RGB is replaced too, because the chain turns the picture into YUV before zscale reads the
    // matrix. With BT.2020 primaries the choice is the BT.2020 non-constant-luminance matrix.
    if (matrix == AVCOL_SPC_UNSPECIFIED || matrix == AVCOL_SPC_RGB)
        matrix = primaries == AVCOL_PRI_BT2020 ? AVCOL_SPC_BT2020_NCL : AVCOL_SPC_BT709;
    int transfer = av::raw_value(pic->color_trc);
    if (transfer == AVCOL_TRC_UNSPECIFIED) transfer = AVCOL_TRC_BT709;
    // Only an explicit full-range flag counts as full; an unspecified range is read as limited.
    const char* range = av::raw_value(pic->color_range) == AVCOL_RANGE_JPEG ? "full" : "limited";
    // False for a picture that is here only for its BT.2020 primaries: its tone map step is left
    // out below.
    const bool hdr = transfer == AVCOL_TRC_SMPTE2084 || transfer == AVCOL_TRC_ARIB_STD_B67;
    // Linear light with 1.0 at 100 cd/m² (SDR white). The curve keeps what
    // lies below 80 % of SDR white as it is (the picture a phone shows in
    // SDR) and rolls the highlights up to the peak off into the rest, with
    // the colours' saturation kept.
    const double peak = std::max(1.0, hdr_peak_nits(pic) / 100.0);
    // In these units a peak of 1000 cd/m² becomes 10.0, while one of 60 would give 0.6 and is
    // raised to 1.0.
    char chain[768];
    // Scaling comes first so that the costly floating-point steps work on the output size. The
    // order after it matters: the curve needs linear light, and the BT.709 transfer and matrix go
    // on only after it. Without HDR the last two strings are both empty and the tonemap filter
    // drops out.
    snprintf(chain, sizeof chain,
             "scale=w=%d:h=%d:flags=bicubic,format=yuv444p16le,"
             "zscale=min=%d:tin=%d:pin=%d:rin=%s:t=linear:npl=100,format=gbrpf32le,zscale=p=bt709%s%s,"
             "zscale=t=bt709:m=bt709:r=limited:dither=none,format=yuv420p",
             w, h, matrix, transfer, primaries, range, hdr ? ",tonemap=tonemap=mobius:param=0.8:desat=0:peak=" : "",
             hdr ? std::to_string(peak).c_str() : "");
    return chain;
}

// Builds, runs and frees a whole graph for each call. The graph owns both filter contexts, so src
// and sink must not be used after it is gone.
av::FramePtr tone_map_once(const AVFrame* pic, int w, int h) {
    av::FilterGraphPtr graph(avfilter_graph_alloc());
    if (!graph || !pic || w <= 0 || h <= 0) return {};
    AVFilterGraph* g = graph.get();
    g->nb_threads = 1;
    const std::string args = buffer_source_args(pic);
    AVFilterContext* src = nullptr;
    AVFilterContext* sink = nullptr;
    AVFilterInOut* outputs = avfilter_inout_alloc();
    AVFilterInOut* inputs = avfilter_inout_alloc();
    bool ok = outputs && inputs &&
              avfilter_graph_create_filter(&src, avfilter_get_by_name("buffer"), "in", args.c_str(), nullptr, g) >= 0 &&
              avfilter_graph_create_filter(&sink, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr, g) >= 0;
    if (ok) {
        // The names look reversed because they are seen from outside the chain: the source's open
        // output feeds the chain's input "in", and the sink's open input takes its "out".
        outputs->name = av_strdup("in");
        outputs->filter_ctx = src;
        inputs->name = av_strdup("out");
        inputs->filter_ctx = sink;
        const std::string chain = tone_map_chain(pic, w, h);
        ok = avfilter_graph_parse_ptr(g, chain.c_str(), &inputs, &outputs, nullptr) >= 0 &&
             avfilter_graph_config(g, nullptr) >= 0;
    }
    // Freed on success and failure alike: the parser updates both pointers to whatever links
    // remain open, and freeing a null list does nothing.
    avfilter_inout_free(&inputs);
    avfilter_inout_free(&outputs);
    if (!ok) return {};
    // The source takes its own reference, so the caller's picture stays intact. The null frame
    // that follows signals the end of the stream, which makes the filters give out anything they
    // hold back before the sink is read.
    av::FramePtr out = av::make_frame();
    if (!out || av_buffersrc_add_frame_flags(src, const_cast<AVFrame*>(pic), AV_BUFFERSRC_FLAG_KEEP_REF) < 0 ||
        av_buffersrc_add_frame(src, nullptr) < 0 || av_buffersink_get_frame(sink, out.get()) < 0)
        return {};
    describe_as_sdr(out.get());
    return out;
}

}  // namespace engine
