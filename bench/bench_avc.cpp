// MPEG-4 against H.264 PSP files.
//
//   bench_avc [--presets a,b,...]   converts a 60 s 720 × 480 29.97 fps MPEG-2 +
//                                   AC-3 clip (DVD-like) and a 60 s 1280 × 720
//                                   H.264 + AAC clip to 480 × 272, 29.97 fps,
//                                   768 kbit/s with the converter's vectors: MPEG-4
//                                   and H.264 at each preset (default: ultrafast,
//                                   superfast, veryfast, faster, fast, medium).
//                                   Prints for each: wall time, file size, and
//                                   PSNR / SSIM of the pictures against the
//                                   source scaled to 480 × 272 (the libraries'
//                                   psnr and ssim filters), and the time and
//                                   PSNR against the MPEG-4 file.
//
// The clips are generated once into the cache folder of bench_engine
// ($TAVELO_BENCH_CACHE, or $TMPDIR/tavelo-bench-cache).
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/opt.h>
}

#include "app/model.h"
#include "bench/bench_common.h"
#include "convert/video_converter.h"
#include "engine/av_ptr.h"
#include "engine/engine.h"
#include "tools/mkmedia/mkmedia.h"

namespace {

// Times the converter on generated clips and scores what it wrote by decoding source and result
// side by side. main passes the preset list to bench_source, which makes or finds a clip, then has
// convert run once for MPEG-4 and once per preset. Each convert call times one conversion and
// hands both files to measure, where two PictureReader objects feed a libavfilter graph picture by
// picture. The scores travel back as metadata on the filtered frames and are averaged into a
// Quality. The MPEG-4 row must come first, because the other rows are printed relative to it.
constexpr int kWidth = 480, kHeight = 272;

// Reads the pictures of a file's first video stream in order.
class PictureReader {
  public:
    // Each step that fails returns early and leaves ok_ false, so the caller has to check ok()
    // before using decoder() or next(); dec_ may still be null until then.
    explicit PictureReader(const std::string& path) {
        AVFormatContext* raw = nullptr;
        // On failure avformat_open_input leaves raw null, so there is nothing to free; ic_ takes
        // ownership only after success.
        if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) return;
        ic_.reset(raw);
        if (avformat_find_stream_info(ic_.get(), nullptr) < 0) return;
        stream_ = av_find_best_stream(ic_.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (stream_ < 0) return;
        const AVCodecParameters* par = ic_->streams[stream_]->codecpar;
        const AVCodec* codec = avcodec_find_decoder(par->codec_id);
        dec_.reset(avcodec_alloc_context3(codec));
        // Copies size and pixel format from the stream into the decoder context, which is why
        // measure can describe its filter inputs before the first picture is decoded.
        if (!dec_ || avcodec_parameters_to_context(dec_.get(), par) < 0) return;
        dec_->thread_count = 1;
        if (avcodec_open2(dec_.get(), codec, nullptr) < 0) return;
        pkt_ = av::make_packet();
        ok_ = pkt_ != nullptr;
    }
    bool ok() const { return ok_; }
    const AVCodecContext* decoder() const { return dec_.get(); }
    // The next picture into frame; false at the end.
    bool next(AVFrame* frame) {
        // Pictures are taken out before another packet is put in, so the decoder has room for each
        // packet sent. One packet may give no picture (the decoder wants more input) or several,
        // which later calls then collect.
        for (;;) {
            const int got = avcodec_receive_frame(dec_.get(), frame);
            if (got == 0) return true;
            if (got == AVERROR_EOF) return false;
            // Reached after the flush when the decoder reports something other than a picture or
            // the end; without this the loop would go on reading a finished file.
            if (ended_) return false;
            if (av_read_frame(ic_.get(), pkt_.get()) < 0) {
                ended_ = true;
                // A null packet switches the decoder to draining: pictures it holds back for
                // reordering still come out on the following receive calls.
                avcodec_send_packet(dec_.get(), nullptr);
                continue;
            }
            if (pkt_->stream_index == stream_) avcodec_send_packet(dec_.get(), pkt_.get());
            // Packets of other streams, such as audio, are released here too, before pkt_ is used
            // for the next read.
            av_packet_unref(pkt_.get());
        }
    }

  private:
    av::InputFormatPtr ic_;
    av::CodecContextPtr dec_;
    av::PacketPtr pkt_;
    int stream_ = -1;
    bool ok_ = false;
    bool ended_ = false;
};

// With pictures at 0 nothing was compared, and the zeros in psnr and ssim are not scores.
struct Quality {
    double psnr = 0, ssim = 0;
    int pictures = 0;
};

// PSNR and SSIM of the converted file's pictures against the source's,
// the source scaled to the output size; pictures are paired in order.
Quality measure(const std::string& source, const std::string& converted) {
    Quality q;
    PictureReader src(source), out(converted);
    if (!src.ok() || !out.ok()) return q;
    av::FilterGraphPtr graph(avfilter_graph_alloc());
    if (!graph) return q;
    char args[256];
    AVFilterContext *inMain = nullptr, *inRef = nullptr, *sink = nullptr;
    std::snprintf(args, sizeof args, "video_size=%dx%d:pix_fmt=%d:time_base=1/30:pixel_aspect=1/1",
                  out.decoder()->width, out.decoder()->height, out.decoder()->pix_fmt);
    if (avfilter_graph_create_filter(&inMain, avfilter_get_by_name("buffer"), "main", args, nullptr, graph.get()) < 0)
        return q;
    std::snprintf(args, sizeof args, "video_size=%dx%d:pix_fmt=%d:time_base=1/30:pixel_aspect=1/1",
                  src.decoder()->width, src.decoder()->height, src.decoder()->pix_fmt);
    if (avfilter_graph_create_filter(&inRef, avfilter_get_by_name("buffer"), "ref", args, nullptr, graph.get()) < 0)
        return q;
    if (avfilter_graph_create_filter(&sink, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr,
                                     graph.get()) < 0)
        return q;
    // The names are seen from the graph text: outputs lists the open ends of the two sources,
    // which feed [main] and [ref], and inputs is the sink that receives [out]. The names are made
    // with av_strdup because avfilter_inout_free releases them.
    AVFilterInOut* outputs = avfilter_inout_alloc();
    AVFilterInOut* second = avfilter_inout_alloc();
    AVFilterInOut* inputs = avfilter_inout_alloc();
    outputs->name = av_strdup("main");
    outputs->filter_ctx = inMain;
    outputs->next = second;
    second->name = av_strdup("ref");
    second->filter_ctx = inRef;
    inputs->name = av_strdup("out");
    inputs->filter_ctx = sink;
    // psnr passes its main picture on with its score attached, and ssim adds its own to the same
    // frame, so one sink delivers both. The reference is split because a filter output can feed
    // only one input.
    std::snprintf(args, sizeof args,
                  "[main]format=yuv420p[m];[ref]scale=%d:%d:flags=bicubic,format=yuv420p,split[r1][r2];"
                  "[m][r1]psnr[mp];[mp][r2]ssim[out]",
                  kWidth, kHeight);
    const int parsed = avfilter_graph_parse_ptr(graph.get(), args, &inputs, &outputs, nullptr);
    // The parser updates both pointers to whatever was left unconnected, so they are freed whether
    // or not it succeeded; freeing a list's head frees the entries linked behind it.
    avfilter_inout_free(&inputs);
    avfilter_inout_free(&outputs);
    if (parsed < 0 || avfilter_graph_config(graph.get(), nullptr) < 0) return q;

    av::FramePtr a = av::make_frame(), b = av::make_frame(), result = av::make_frame();
    double mse = 0, ssim = 0;
    int64_t index = 0;
    auto drain = [&] {
        while (av_buffersink_get_frame(sink, result.get()) >= 0) {
            const AVDictionaryEntry* m = av_dict_get(result->metadata, "lavfi.psnr.mse_avg", nullptr, 0);
            const AVDictionaryEntry* s = av_dict_get(result->metadata, "lavfi.ssim.All", nullptr, 0);
            if (m && s) {
                mse += std::atof(m->value);
                ssim += std::atof(s->value);
                ++q.pictures;
            }
            av_frame_unref(result.get());
        }
    };
    while (out.next(a.get()) && src.next(b.get())) {
        // Both filters match their inputs by timestamp. Giving the two pictures the same running
        // number pairs them by position, whatever times their files carry.
        a->pts = b->pts = index++;
        a->sample_aspect_ratio = b->sample_aspect_ratio = AVRational{1, 1};
        if (av_buffersrc_add_frame(inMain, a.get()) < 0 || av_buffersrc_add_frame(inRef, b.get()) < 0) break;
        drain();
    }
    // End of both streams: the filters give their last pictures.
    if (av_buffersrc_add_frame(inMain, nullptr) >= 0 && av_buffersrc_add_frame(inRef, nullptr) >= 0) drain();
    if (q.pictures > 0) {
        // The mean is taken over the squared error and turned into dB once, not over per-picture
        // dB values. A mean error of 6.5025 gives 65025 / 6.5025 = 10000, so 40 dB. Identical
        // pictures have no error and would divide by zero, hence the fixed 99.
        const double meanMse = mse / q.pictures;
        q.psnr = meanMse > 0 ? 10.0 * std::log10(255.0 * 255.0 / meanMse) : 99.0;
        q.ssim = ssim / q.pictures;
    }
    return q;
}

struct Row {
    std::string label;
    double seconds = 0;
    off_t bytes = 0;
    Quality quality;
};

Row convert(const std::string& clip, const std::string& out, int format, const std::string& preset) {
    Row row;
    row.label = format == kVideoFormatAvc ? "H.264 " + preset : "MPEG-4";
    CPspVideoConverter conv;
    conv.nVideoFormat = format;
    conv.strAvcPreset = preset;
    conv.SetInputFile(clip);
    conv.SetOutputFile(out);
    conv.SetSize(kWidth, kHeight);
    conv.dOutputFramerate = 29.97;
    conv.nVideoBitrate = 768;
    conv.nAudioBitrate = 64;
    conv.nChannels = 2;
    // All presets of a clip write to the same name, so a conversion that fails must not find the
    // previous preset's file there and have it measured as its own.
    std::remove(out.c_str());
    // The clock covers Convert() alone; setup before it and the decoding in measure after it do
    // not count.
    const auto t0 = std::chrono::steady_clock::now();
    const int result = conv.Convert();
    row.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // A result other than 2 is reported but the row is kept, so the table still has a line for
    // every preset.
    if (result != 2) fprintf(stderr, "%s: the engine returned %d\n", row.label.c_str(), result);
    row.bytes = bench::file_size(out);
    row.quality = measure(clip, out);
    return row;
}

void bench_source(const char* label, const mkmedia::MediaRecipe& recipe, const std::string& name,
                  const std::vector<std::string>& presets) {
    const std::string clip = bench::cache_folder() + "/" + name;
    if (!bench::make_clip(recipe, clip)) {
        fprintf(stderr, "could not generate %s\n", clip.c_str());
        return;
    }
    mkmedia::TempDir dir("bench-avc");
    std::vector<Row> rows;
    rows.push_back(convert(clip, dir.file("M4V00001.MP4"), kVideoFormatMpeg4, ""));
    for (const std::string& p : presets) rows.push_back(convert(clip, dir.file("MAQ00001.MP4"), kVideoFormatAvc, p));
    // The reference stays valid because no row is added after this point.
    const Row& base = rows.front();
    printf("== %s -> 480x272, 29.97 fps, 768 kbit/s\n", label);
    printf("%-18s %8s %7s %10s %8s %8s %8s %9s\n", "format", "time s", "x MPEG4", "size kB", "kbit/s", "PSNR dB",
           "SSIM", "dB gain");
    for (const Row& r : rows) {
        // Whole file, audio and container included, over the clips' 60 s: 5,760,000 bytes give 768
        // kbit/s.
        const double kbps = r.bytes * 8.0 / 1000.0 / 60.0;
        printf("%-18s %8.2f %7.2f %10.1f %8.0f %8.2f %8.4f %+9.2f\n", r.label.c_str(), r.seconds,
               base.seconds > 0 ? r.seconds / base.seconds : 0.0, r.bytes / 1024.0, kbps, r.quality.psnr,
               r.quality.ssim, r.quality.psnr - base.quality.psnr);
    }
    printf("pictures compared: %d\n\n", base.quality.pictures);
    fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> presets = {"ultrafast", "superfast", "veryfast", "faster", "fast", "medium"};
    if (argc >= 3 && strcmp(argv[1], "--presets") == 0) {
        presets.clear();
        std::stringstream list(argv[2]);
        // Empty names are skipped, so "fast,,medium" gives two presets, and an empty list leaves
        // just the MPEG-4 row.
        for (std::string p; std::getline(list, p, ',');)
            if (!p.empty()) presets.push_back(p);
    }
    // The last argument 0 keeps a value the user has already set in the environment.
    setenv("MJPEG_VERBOSITY", "0", 0);
    printf("default H.264 preset of the converter: %s\n\n", CPspVideoConverter::kDefaultAvcPreset);
    bench_source("720x480 MPEG-2 + AC-3, 60 s (DVD-like)", bench::dvd_clip(), bench::kDvdClip, presets);
    bench_source("1280x720 H.264 + AAC, 60 s", bench::hd_clip(), bench::kHdClip, presets);
    return 0;
}
