#include "subtitle_burn.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

extern "C" {
#include <ass/ass.h>
#include <libavutil/imgutils.h>
}

#include "messages.h"
#include "subtitle_text.h"
#include "transcode_internal.h"

namespace engine {

namespace {

struct AssLibraryDeleter {
    void operator()(ASS_Library* l) const { ass_library_done(l); }
};
struct AssRendererDeleter {
    void operator()(ASS_Renderer* r) const { ass_renderer_done(r); }
};
struct AssTrackDeleter {
    void operator()(ASS_Track* t) const { ass_free_track(t); }
};

constexpr AVRational kMs{1, 1000};
constexpr int64_t kOpenEnd = INT64_MAX;
// Subtitles are read this far ahead of the picture being drawn.
constexpr int64_t kReadAheadMs = 1000;
// A text cue whose length nobody states stays this long.
constexpr int64_t kDefaultCueMs = 5000;

// One picture subtitle, scaled to the output: luma, chroma and opacity per
// output pixel of its rectangle.
struct Overlay {
    int64_t start_ms = 0, end_ms = kOpenEnd;
    int x = 0, y = 0, w = 0, h = 0;
    std::vector<uint8_t> yp, up, vp, ap;
};

void quiet(int, const char*, va_list, void*) {}

// BT.601, studio range.
void rgb_to_yuv(int r, int g, int b, uint8_t* y, uint8_t* u, uint8_t* v) {
    *y = static_cast<uint8_t>(std::clamp((16 * 256 + 66 * r + 129 * g + 25 * b + 128) >> 8, 16, 235));
    *u = static_cast<uint8_t>(std::clamp((128 * 256 - 38 * r - 74 * g + 112 * b + 128) >> 8, 16, 240));
    *v = static_cast<uint8_t>(std::clamp((128 * 256 + 112 * r - 94 * g - 18 * b + 128) >> 8, 16, 240));
}

inline uint8_t mix(uint8_t under, uint8_t over, int alpha) {
    return static_cast<uint8_t>((under * (255 - alpha) + over * alpha + 127) / 255);
}

}  // namespace

class SubtitleBurner {
  public:
    std::string reason;   // set when the subtitles were given up
    bool from_file = false;
    double offset = 0.0;  // seconds from the output start to the subtitle clock
    int out_w = 0, out_h = 0;
    int inner_x = 0, inner_y = 0, inner_w = 0, inner_h = 0;  // the picture inside the pad bands
    int canvas_w = 0, canvas_h = 0;  // coordinate space of picture subtitles

    std::unique_ptr<SubtitleText> text;  // a file's text, read by `fmt`
    av::InputFormatPtr fmt;
    int stream = -1;
    AVRational tb{1, 1000};
    av::CodecContextPtr dec;
    av::PacketPtr pkt;
    bool eof = false;
    int64_t read_ms = INT64_MIN;  // subtitle clock of the last packet read
    bool picture = false;
    int cues = 0;

    std::unique_ptr<ASS_Library, AssLibraryDeleter> library;
    std::unique_ptr<ASS_Renderer, AssRendererDeleter> renderer;
    std::unique_ptr<ASS_Track, AssTrackDeleter> track;

    std::vector<Overlay> overlays;
    av::FramePtr canvas;

    void give_up(const std::string& why) {
        if (reason.empty()) reason = why;
        overlays.clear();
    }

    bool set_up_text(const AVFormatContext* source);
    void take_packet(const AVPacket* p);
    void take_picture(const AVSubtitle& sub, int64_t start_ms, int64_t end_ms);
    void read_until(int64_t until_ms);
    const AVFrame* draw(const AVFrame* pic, int64_t now_ms);
    AVFrame* canvas_from(const AVFrame* pic);
};

void SubtitleBurnerDeleter::operator()(SubtitleBurner* b) const { delete b; }

bool SubtitleBurner::set_up_text(const AVFormatContext* source) {
    library.reset(ass_library_init());
    if (!library) {
        give_up("the text renderer could not start");
        return false;
    }
    ass_set_message_cb(library.get(), &quiet, nullptr);
    // Fonts the source carries (attachments of a Matroska file).
    if (source) {
        for (unsigned i = 0; i < source->nb_streams; ++i) {
            const AVStream* st = source->streams[i];
            if (st->codecpar->codec_type != AVMEDIA_TYPE_ATTACHMENT || st->codecpar->extradata_size <= 0) continue;
            const AVDictionaryEntry* name = av_dict_get(st->metadata, "filename", nullptr, 0);
            ass_add_font(library.get(), name && name->value ? name->value : "attachment",
                         reinterpret_cast<const char*>(st->codecpar->extradata), st->codecpar->extradata_size);
        }
    }
    renderer.reset(ass_renderer_init(library.get()));
    track.reset(ass_new_track(library.get()));
    if (!renderer || !track) {
        give_up("the text renderer could not start");
        return false;
    }
    ass_set_frame_size(renderer.get(), out_w, out_h);
    ass_set_storage_size(renderer.get(), canvas_w, canvas_h);
    // Letterbox bands are margins the text may use.
    ass_set_margins(renderer.get(), inner_y, out_h - inner_y - inner_h, inner_x, out_w - inner_x - inner_w);
    ass_set_use_margins(renderer.get(), 1);
    ass_set_fonts(renderer.get(), nullptr, "sans-serif", ASS_FONTPROVIDER_AUTODETECT, nullptr, 1);
    if (dec->subtitle_header && dec->subtitle_header_size > 0)
        ass_process_codec_private(track.get(), reinterpret_cast<char*>(dec->subtitle_header),
                                  dec->subtitle_header_size);
    return true;
}

void SubtitleBurner::take_picture(const AVSubtitle& sub, int64_t start_ms, int64_t end_ms) {
    // A new picture ends the ones before it.
    for (Overlay& o : overlays)
        if (o.end_ms > start_ms) o.end_ms = start_ms;
    for (unsigned r = 0; r < sub.num_rects; ++r) {
        const AVSubtitleRect* rect = sub.rects[r];
        if (rect->type != SUBTITLE_BITMAP || rect->w <= 0 || rect->h <= 0 || !rect->data[0]) continue;
        if (!rect->data[1] || rect->nb_colors <= 0) {
            give_up("the picture subtitles have no palette");
            return;
        }
        const uint32_t* palette = reinterpret_cast<const uint32_t*>(rect->data[1]);
        bool visible = false;
        for (int c = 0; c < rect->nb_colors; ++c) visible |= (palette[c] >> 24) != 0;
        if (!visible) {
            give_up("the palette of the picture subtitles is fully transparent");
            return;
        }
        // The rectangle in output pixels.
        const double sx = static_cast<double>(inner_w) / canvas_w, sy = static_cast<double>(inner_h) / canvas_h;
        const int x0 = std::max(0, inner_x + static_cast<int>(std::floor(rect->x * sx)));
        const int y0 = std::max(0, inner_y + static_cast<int>(std::floor(rect->y * sy)));
        const int x1 = std::min(out_w, inner_x + static_cast<int>(std::ceil((rect->x + rect->w) * sx)));
        const int y1 = std::min(out_h, inner_y + static_cast<int>(std::ceil((rect->y + rect->h) * sy)));
        if (x1 <= x0 || y1 <= y0) continue;
        Overlay o;
        o.start_ms = start_ms;
        o.end_ms = end_ms;
        o.x = x0;
        o.y = y0;
        o.w = x1 - x0;
        o.h = y1 - y0;
        const size_t n = static_cast<size_t>(o.w) * o.h;
        o.yp.resize(n);
        o.up.resize(n);
        o.vp.resize(n);
        o.ap.resize(n);
        // Each output pixel averages the source pixels it covers.
        for (int y = 0; y < o.h; ++y) {
            int ry0 = static_cast<int>(std::floor((y0 + y - inner_y) / sy)) - rect->y;
            int ry1 = static_cast<int>(std::ceil((y0 + y + 1 - inner_y) / sy)) - rect->y;
            ry0 = std::clamp(ry0, 0, rect->h - 1);
            ry1 = std::clamp(ry1, ry0 + 1, rect->h);
            for (int x = 0; x < o.w; ++x) {
                int rx0 = static_cast<int>(std::floor((x0 + x - inner_x) / sx)) - rect->x;
                int rx1 = static_cast<int>(std::ceil((x0 + x + 1 - inner_x) / sx)) - rect->x;
                rx0 = std::clamp(rx0, 0, rect->w - 1);
                rx1 = std::clamp(rx1, rx0 + 1, rect->w);
                int64_t sa = 0, sr = 0, sg = 0, sb = 0, count = 0;
                for (int ry = ry0; ry < ry1; ++ry) {
                    const uint8_t* row = rect->data[0] + static_cast<ptrdiff_t>(ry) * rect->linesize[0];
                    for (int rx = rx0; rx < rx1; ++rx, ++count) {
                        const int index = row[rx];
                        if (index >= rect->nb_colors) continue;
                        const uint32_t c = palette[index];
                        const int a = c >> 24;
                        sa += a;
                        sr += ((c >> 16) & 0xff) * a;
                        sg += ((c >> 8) & 0xff) * a;
                        sb += (c & 0xff) * a;
                    }
                }
                const size_t at = static_cast<size_t>(y) * o.w + x;
                o.ap[at] = static_cast<uint8_t>(count ? sa / count : 0);
                if (sa > 0)
                    rgb_to_yuv(static_cast<int>(sr / sa), static_cast<int>(sg / sa), static_cast<int>(sb / sa),
                               &o.yp[at], &o.up[at], &o.vp[at]);
            }
        }
        overlays.push_back(std::move(o));
    }
}

void SubtitleBurner::take_packet(const AVPacket* p) {
    int64_t pts = p->pts != AV_NOPTS_VALUE ? p->pts : p->dts;
    if (pts == AV_NOPTS_VALUE || (from_file && p->duration < 0)) {
        if (from_file) give_up("the subtitle file has broken timing");
        return;
    }
    const int64_t start_ms = av_rescale_q(pts, tb, kMs);
    read_ms = start_ms;
    const int64_t length_ms = p->duration > 0 ? av_rescale_q(p->duration, tb, kMs) : -1;
    av::SubtitlePtr sub(new AVSubtitle{});
    int got = 0;
    AVPacket* packet = const_cast<AVPacket*>(p);  // the library takes a non-const packet
    if (avcodec_decode_subtitle2(dec.get(), sub.get(), &got, packet) < 0) {
        if (from_file) give_up("the subtitle file cannot be decoded");
        return;
    }
    if (!got) return;
    const int64_t begin = start_ms + sub->start_display_time;
    if (picture) {
        int64_t end = kOpenEnd;
        if (sub->end_display_time > sub->start_display_time && sub->end_display_time != UINT32_MAX)
            end = start_ms + sub->end_display_time;
        else if (length_ms > 0)
            end = start_ms + length_ms;
        take_picture(*sub, begin, end);
        ++cues;
        return;
    }
    int64_t length = length_ms;
    if (length < 0 && sub->end_display_time > sub->start_display_time && sub->end_display_time != UINT32_MAX)
        length = sub->end_display_time - sub->start_display_time;
    if (length < 0) length = kDefaultCueMs;
    for (unsigned r = 0; r < sub->num_rects; ++r) {
        const AVSubtitleRect* rect = sub->rects[r];
        if (!rect->ass) continue;
        ass_process_chunk(track.get(), rect->ass, static_cast<int>(strlen(rect->ass)), begin, length);
        ++cues;
    }
}

void SubtitleBurner::read_until(int64_t until_ms) {
    while (!eof && reason.empty() && read_ms <= until_ms) {
        if (av_read_frame(fmt.get(), pkt.get()) < 0) {
            eof = true;
            break;
        }
        if (pkt->stream_index == stream) take_packet(pkt.get());
        av_packet_unref(pkt.get());
    }
}

AVFrame* SubtitleBurner::canvas_from(const AVFrame* pic) {
    if (!canvas || canvas->width != pic->width || canvas->height != pic->height) {
        canvas = av::make_frame();
        if (!canvas) return nullptr;
        canvas->width = pic->width;
        canvas->height = pic->height;
        canvas->format = AV_PIX_FMT_YUV420P;
        if (av_frame_get_buffer(canvas.get(), 0) < 0) {
            canvas.reset();
            return nullptr;
        }
    } else if (av_frame_make_writable(canvas.get()) < 0) {
        return nullptr;
    }
    av_image_copy(canvas->data, canvas->linesize, const_cast<const uint8_t**>(pic->data), pic->linesize,
                  AV_PIX_FMT_YUV420P, pic->width, pic->height);
    return canvas.get();
}

namespace {

// One libass image: a single colour with a coverage bitmap.
void blend_ass_image(AVFrame* f, const ASS_Image* img) {
    const int opacity = 255 - static_cast<int>(img->color & 0xff);
    if (opacity <= 0) return;
    uint8_t cy, cu, cv;
    rgb_to_yuv(static_cast<int>(img->color >> 24), static_cast<int>((img->color >> 16) & 0xff),
               static_cast<int>((img->color >> 8) & 0xff), &cy, &cu, &cv);
    const int x0 = std::max(0, img->dst_x), y0 = std::max(0, img->dst_y);
    const int x1 = std::min(f->width, img->dst_x + img->w), y1 = std::min(f->height, img->dst_y + img->h);
    if (x1 <= x0 || y1 <= y0) return;
    auto alpha = [&](int x, int y) -> int {
        if (x < x0 || x >= x1 || y < y0 || y >= y1) return 0;
        return img->bitmap[static_cast<ptrdiff_t>(y - img->dst_y) * img->stride + (x - img->dst_x)] * opacity / 255;
    };
    for (int y = y0; y < y1; ++y) {
        uint8_t* row = f->data[0] + static_cast<ptrdiff_t>(y) * f->linesize[0];
        for (int x = x0; x < x1; ++x)
            if (const int a = alpha(x, y)) row[x] = mix(row[x], cy, a);
    }
    for (int cyi = y0 / 2; cyi <= (y1 - 1) / 2; ++cyi) {
        uint8_t* urow = f->data[1] + static_cast<ptrdiff_t>(cyi) * f->linesize[1];
        uint8_t* vrow = f->data[2] + static_cast<ptrdiff_t>(cyi) * f->linesize[2];
        for (int cxi = x0 / 2; cxi <= (x1 - 1) / 2; ++cxi) {
            const int a = (alpha(2 * cxi, 2 * cyi) + alpha(2 * cxi + 1, 2 * cyi) + alpha(2 * cxi, 2 * cyi + 1) +
                           alpha(2 * cxi + 1, 2 * cyi + 1) + 2) / 4;
            if (!a) continue;
            urow[cxi] = mix(urow[cxi], cu, a);
            vrow[cxi] = mix(vrow[cxi], cv, a);
        }
    }
}

void blend_overlay(AVFrame* f, const Overlay& o) {
    const int x1 = std::min(f->width, o.x + o.w), y1 = std::min(f->height, o.y + o.h);
    for (int y = o.y; y < y1; ++y) {
        uint8_t* row = f->data[0] + static_cast<ptrdiff_t>(y) * f->linesize[0];
        const size_t base = static_cast<size_t>(y - o.y) * o.w;
        for (int x = o.x; x < x1; ++x)
            if (const int a = o.ap[base + (x - o.x)]) row[x] = mix(row[x], o.yp[base + (x - o.x)], a);
    }
    for (int cyi = o.y / 2; cyi <= (y1 - 1) / 2; ++cyi) {
        uint8_t* urow = f->data[1] + static_cast<ptrdiff_t>(cyi) * f->linesize[1];
        uint8_t* vrow = f->data[2] + static_cast<ptrdiff_t>(cyi) * f->linesize[2];
        for (int cxi = o.x / 2; cxi <= (x1 - 1) / 2; ++cxi) {
            int sa = 0, su = 0, sv = 0;
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx) {
                    const int x = 2 * cxi + dx, y = 2 * cyi + dy;
                    if (x < o.x || x >= x1 || y < o.y || y >= y1) continue;
                    const size_t at = static_cast<size_t>(y - o.y) * o.w + (x - o.x);
                    sa += o.ap[at];
                    su += o.up[at] * o.ap[at];
                    sv += o.vp[at] * o.ap[at];
                }
            if (!sa) continue;
            const int a = (sa + 2) / 4;
            urow[cxi] = mix(urow[cxi], static_cast<uint8_t>(su / sa), a);
            vrow[cxi] = mix(vrow[cxi], static_cast<uint8_t>(sv / sa), a);
        }
    }
}

}  // namespace

const AVFrame* SubtitleBurner::draw(const AVFrame* pic, int64_t now_ms) {
    if (!reason.empty() || pic->format != AV_PIX_FMT_YUV420P) return pic;
    read_until(now_ms + kReadAheadMs);
    if (!reason.empty()) {
        process().subtitle_warning = reason;
        return pic;
    }
    if (picture) {
        overlays.erase(std::remove_if(overlays.begin(), overlays.end(),
                                      [&](const Overlay& o) { return o.end_ms <= now_ms; }),
                       overlays.end());
        AVFrame* out = nullptr;
        for (const Overlay& o : overlays) {
            if (o.start_ms > now_ms) continue;
            if (!out && !(out = canvas_from(pic))) return pic;
            blend_overlay(out, o);
        }
        return out ? out : pic;
    }
    int change = 0;
    const ASS_Image* img = ass_render_frame(renderer.get(), track.get(), now_ms, &change);
    if (!img) return pic;
    AVFrame* out = canvas_from(pic);
    if (!out) return pic;
    for (; img; img = img->next) blend_ass_image(out, img);
    return out;
}

namespace {

int open_reader(const std::string& path, av::InputFormatPtr* out) {
    AVDictionary* opts = nullptr;
    av_dict_set(&opts, "protocol_whitelist", "file", 0);
    AVFormatContext* ic = nullptr;
    int ret = avformat_open_input(&ic, path.c_str(), nullptr, &opts);
    av_dict_free(&opts);
    if (ret < 0) return ret;
    out->reset(ic);
    return avformat_find_stream_info(ic, nullptr);
}

}  // namespace

void set_up_subtitle_burn(Transcode& tc) {
    EngineSettings& s = settings();
    RunState& r = run();
    const bool want_stream = s.subtitle_stream.file_index >= 0 && s.subtitle_stream.stream_index >= 0;
    if (!want_stream && s.subtitle_file.empty()) return;
    OutputStreamState* video = nullptr;
    for (OutputStreamState& o : tc.ost)
        if (!video && o.encoding_needed && o.enc && o.enc->codec_type == AVMEDIA_TYPE_VIDEO && o.source >= 0)
            video = &o;
    if (!video) return;

    SubtitleBurnerPtr b(new SubtitleBurner);
    auto leave_out = [&](const std::string& why) {
        process().subtitle_warning = why;
        if (s.verbose >= 0) msg("Subtitles left out: %s\n", why.c_str());
    };
    if (video->enc->pix_fmt != AV_PIX_FMT_YUV420P) {
        leave_out("the subtitles cannot be drawn on this picture format");
        return;
    }
    const int file = want_stream ? s.subtitle_stream.file_index : tc.ist[video->source].file_index;
    if (file < 0 || file >= static_cast<int>(r.inputs.size())) {
        leave_out("the subtitle stream does not exist");
        return;
    }
    const InputFile& in = r.inputs[file];
    const InputFileState& fs = tc.files[file];
    b->from_file = !want_stream;
    b->offset = static_cast<double>(s.start_time - fs.ts_offset) / 1000000.0;
    if (want_stream) b->offset += static_cast<double>(fs.start_correction) / 1000000.0;
    b->out_w = video->enc->width;
    b->out_h = video->enc->height;
    const PictureGeometry& g = video->geo;
    b->inner_x = g.pad_left;
    b->inner_y = g.pad_top;
    b->inner_w = b->out_w - g.pad_left - g.pad_right;
    b->inner_h = b->out_h - g.pad_top - g.pad_bottom;
    const int src_w = std::max(1, g.iw - g.crop_left - g.crop_right);
    const int src_h = std::max(1, g.ih - g.crop_top - g.crop_bottom);
    b->pkt = av::make_packet();
    if (!b->pkt || b->inner_w <= 0 || b->inner_h <= 0) {
        leave_out("the subtitles cannot be drawn on this picture");
        return;
    }

    if (b->from_file) {
        b->text = std::make_unique<SubtitleText>();
        const std::string bad = read_subtitle_text(s.subtitle_file, s.subtitle_encoding, b->text.get());
        if (!bad.empty()) {
            leave_out(bad);
            return;
        }
        if (open_subtitle_text(s.subtitle_file, *b->text, &b->fmt) < 0) {
            leave_out("the subtitle file is not in a subtitle format");
            return;
        }
        b->stream = av_find_best_stream(b->fmt.get(), AVMEDIA_TYPE_SUBTITLE, -1, -1, nullptr, 0);
        if (b->stream < 0) {
            leave_out("the subtitle file is not in a subtitle format");
            return;
        }
    } else {
        const std::string path = !in.opened_path.empty() ? in.opened_path : in.name;
        if (open_reader(path, &b->fmt) < 0) {
            leave_out("the subtitle stream cannot be read");
            return;
        }
        b->stream = s.subtitle_stream.stream_index;
        if (b->stream >= static_cast<int>(b->fmt->nb_streams) ||
            b->fmt->streams[b->stream]->codecpar->codec_type != AVMEDIA_TYPE_SUBTITLE) {
            leave_out("the subtitle stream does not exist");
            return;
        }
    }
    for (unsigned i = 0; i < b->fmt->nb_streams; ++i)
        if (static_cast<int>(i) != b->stream) b->fmt->streams[i]->discard = AVDISCARD_ALL;
    const AVStream* st = b->fmt->streams[b->stream];
    {
        const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
        if (!codec) {
            leave_out("no decoder for the subtitles");
            return;
        }
        b->dec.reset(avcodec_alloc_context3(codec));
        if (!b->dec || avcodec_parameters_to_context(b->dec.get(), st->codecpar) < 0) {
            leave_out("the subtitles cannot be decoded");
            return;
        }
        b->dec->pkt_timebase = st->time_base;
        const int opened = avcodec_open2(b->dec.get(), codec, nullptr);
        if (opened < 0) {
            leave_out("the subtitles cannot be decoded");
            return;
        }
        const AVCodecDescriptor* d = avcodec_descriptor_get(st->codecpar->codec_id);
        b->picture = d && (d->props & AV_CODEC_PROP_BITMAP_SUB);
        b->tb = st->time_base;
    }
    b->canvas_w = b->picture && b->dec->width > 0 ? b->dec->width : src_w;
    b->canvas_h = b->picture && b->dec->height > 0 ? b->dec->height : src_h;
    if (!b->picture && !b->set_up_text(in.ctx.get())) {
        leave_out(b->reason);
        return;
    }
    if (b->from_file) {
        b->read_until(INT64_MAX);  // a file is read whole now, so that a broken one is known at once
        if (b->reason.empty() && b->cues == 0) b->give_up("the subtitle file holds no subtitles");
        if (!b->reason.empty()) {
            leave_out(b->reason);
            return;
        }
    } else if (s.start_time > 0) {
        // A cue that began shortly before the output start still shows.
        const int64_t at = s.start_time + fs.start_correction - 10 * static_cast<int64_t>(AV_TIME_BASE);
        if (at > 0) av_seek_frame(b->fmt.get(), -1, at, AVSEEK_FLAG_BACKWARD);
    }
    video->subtitles = std::move(b);
}

const AVFrame* burn_subtitles(OutputStreamState& o, const AVFrame* pic, double input_time) {
    if (!o.subtitles || !pic) return pic;
    const int64_t now_ms = std::llround((input_time + o.subtitles->offset) * 1000.0);
    return o.subtitles->draw(pic, now_ms);
}

}  // namespace engine
