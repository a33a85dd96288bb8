// Looking for combing in a sample of a stream's first pictures.
#include "combing.h"

#include <cstdio>
#include <cstdlib>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

#include "av_ptr.h"
#include "engine_log.h"
#include "filter_source.h"

namespace engine {
namespace {

int metadata_int(const AVFrame* f, const char* key) {
    const AVDictionaryEntry* e = av_dict_get(f->metadata, key, nullptr, 0);
    return e ? std::atoi(e->value) : 0;
}

// The detector's running counts, as the last picture out of it carries them.
// Its multiple-picture judgement is the steadier one; the single-picture
// one stands in while that has not judged anything.
void read_counts(const AVFrame* f, CombingSample* s) {
    int tff = metadata_int(f, "lavfi.idet.multiple.tff"), bff = metadata_int(f, "lavfi.idet.multiple.bff");
    int progressive = metadata_int(f, "lavfi.idet.multiple.progressive");
    if (tff + bff + progressive == 0) {
        tff = metadata_int(f, "lavfi.idet.single.tff");
        bff = metadata_int(f, "lavfi.idet.single.bff");
        progressive = metadata_int(f, "lavfi.idet.single.progressive");
    }
    s->interlaced = tff + bff;
    s->bottom_first = bff;
    s->progressive = progressive;
    s->pictures = tff + bff + progressive + metadata_int(f, "lavfi.idet.multiple.undetermined");
}

// The detector, asked for a clearer difference between a picture's two
// fields than it asks by default: compressed sharp edges moving in
// progressive pictures come near its default threshold, pictures whose
// fields were taken at two moments pass this one.
class Detector {
public:
    bool build(const AVFrame* f) {
        graph_.reset(avfilter_graph_alloc());
        if (!graph_) return false;
        graph_->nb_threads = 1;
        const std::string args = buffer_source_args(f, "1/25");
        AVFilterContext* idet = nullptr;
        if (avfilter_graph_create_filter(&src_, avfilter_get_by_name("buffer"), "in", args.c_str(), nullptr, graph_.get()) < 0 ||
            avfilter_graph_create_filter(&idet, avfilter_get_by_name("idet"), "idet", "intl_thres=1.5", nullptr, graph_.get()) < 0 ||
            avfilter_graph_create_filter(&sink_, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr,
                                         graph_.get()) < 0 ||
            avfilter_link(src_, 0, idet, 0) < 0 || avfilter_link(idet, 0, sink_, 0) < 0 ||
            avfilter_graph_config(graph_.get(), nullptr) < 0) {
            graph_.reset();
            return false;
        }
        w_ = f->width;
        h_ = f->height;
        fmt_ = f->format;
        return true;
    }
    // Hands a picture (null: the end) to the detector; false when it cannot
    // take it.
    bool add(AVFrame* f, int64_t pts, CombingSample* s) {
        if (f && (!graph_ || f->width != w_ || f->height != h_ || f->format != fmt_)) {
            if (graph_) return false;  // the picture changed: what was seen counts
            if (!build(f)) return false;
        }
        if (!graph_) return false;
        if (f) f->pts = pts;
        if (av_buffersrc_add_frame_flags(src_, f, AV_BUFFERSRC_FLAG_KEEP_REF) < 0) return false;
        av::FramePtr out = av::make_frame();
        while (out && av_buffersink_get_frame(sink_, out.get()) >= 0) {
            read_counts(out.get(), s);
            av_frame_unref(out.get());
        }
        return true;
    }

private:
    av::FilterGraphPtr graph_;
    AVFilterContext* src_ = nullptr;   // owned by the graph
    AVFilterContext* sink_ = nullptr;  // owned by the graph
    int w_ = 0, h_ = 0, fmt_ = -1;
};

}  // namespace

bool may_hide_fields(int height) { return (height >= 240 && height <= 576) || (height >= 1080 && height <= 1088); }

CombingSample sample_combing(const std::string& path, int stream, int pictures, const AVCodecParameters* known) {
    CombingSample sample;
    if (!avfilter_get_by_name("idet")) return sample;
    QuietLibraryMessages hush;
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) return sample;
    av::InputFormatPtr ic(raw);
    // The stream's description is taken as the caller found it when the
    // container names its streams in its header; others are looked into.
    const bool named = known && stream >= 0 && stream < static_cast<int>(ic->nb_streams) &&
                       ic->streams[stream]->codecpar->codec_id == known->codec_id;
    if ((!named && avformat_find_stream_info(ic.get(), nullptr) < 0) || stream < 0 ||
        stream >= static_cast<int>(ic->nb_streams))
        return sample;
    const AVCodecParameters* par = named ? known : ic->streams[stream]->codecpar;
    if (par->codec_type != AVMEDIA_TYPE_VIDEO) return sample;
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    av::CodecContextPtr dec(codec ? avcodec_alloc_context3(codec) : nullptr);
    if (!dec || avcodec_parameters_to_context(dec.get(), par) < 0) return sample;
    dec->thread_count = 1;
    // Deblocking smooths the edges of coding blocks, which the detector
    // does not look at: the rows of the two fields differ without it too.
    dec->skip_loop_filter = AVDISCARD_ALL;
    if (avcodec_open2(dec.get(), codec, nullptr) < 0) return sample;
    for (unsigned i = 0; i < ic->nb_streams; ++i)
        if (static_cast<int>(i) != stream) ic->streams[i]->discard = AVDISCARD_ALL;

    Detector detector;
    av::PacketPtr pkt = av::make_packet();
    av::FramePtr f = av::make_frame();
    if (!pkt || !f) return sample;
    int seen = 0, packets = 0;
    bool eof = false, broken = false;
    // Packets read without a picture before the sample gives up (a stream
    // whose pictures do not decode).
    const int max_packets = pictures * 8 + 64;
    while (seen < pictures && !broken && !eof && packets < max_packets) {
        if (av_read_frame(ic.get(), pkt.get()) < 0) {
            eof = true;
            avcodec_send_packet(dec.get(), nullptr);
        } else {
            ++packets;
            if (pkt->stream_index == stream) avcodec_send_packet(dec.get(), pkt.get());
            av_packet_unref(pkt.get());
        }
        while (seen < pictures && avcodec_receive_frame(dec.get(), f.get()) >= 0) {
            if (!detector.add(f.get(), seen, &sample)) broken = true;
            ++seen;
            av_frame_unref(f.get());
            if (broken) break;
        }
    }
    detector.add(nullptr, seen, &sample);
    return sample;
}

}  // namespace engine
