/*
 * Draws subtitles, from a stream of an input or from a separate file, into the pictures of the
 * first encoded video stream. set_up_subtitle_burn opens a reader and a decoder of its own and
 * attaches a SubtitleBurner to that stream only when every step has succeeded; otherwise a warning
 * is stored and the job runs without subtitles. For each picture, burn_subtitles converts the time
 * to the subtitle clock and draw reads packets slightly ahead, then blends what is due into a
 * copy. Picture subtitles are kept as scaled overlays, while text goes into a libass track that is
 * rendered when drawn. Once `reason` is set, reading and drawing stop for good.
 */
#include "subtitle_burn.h"

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <queue>
#include <utility>
#include <vector>

extern "C" {
#include <ass/ass.h>
#include <libavutil/imgutils.h>
}

#include "messages.h"
#include "subtitle_limits.h"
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
// The end of a picture subtitle that states none; it stays until the next one cuts its end_ms in
// take_picture.
constexpr int64_t kOpenEnd = INT64_MAX;
// Subtitles are read this far ahead of the picture being drawn.
constexpr int64_t kReadAheadMs = 1000;
// A text cue whose length nobody states stays this long.
constexpr int64_t kDefaultCueMs = 5000;
// Larger subtitle files are not taken for subtitles.
constexpr off_t kMaxSubtitleFile = 64 * 1024 * 1024;
// The text renderer's caches: glyphs kept, and megabytes of bitmaps.
constexpr int kGlyphCache = 2048;
constexpr int kBitmapCacheMb = 32;
// Drawing text subtitles may take this much more memory than the job
// without them...
constexpr int64_t kMaxRenderMemory = 256LL * 1024 * 1024;
// ...and no more processor time than the video lasts (after a start-up
// allowance for loading the fonts); else the rest of the job goes without.
constexpr int64_t kRenderGraceMs = 2000;
// The text renderer's work grows with the text on the screen, faster than
// the text itself; more than this cannot be read on a 480 x 272 screen. A
// cue beyond these bounds is left out.
constexpr size_t kMaxCueText = 4096;       // bytes of one cue's text
// The skip messages in take_text spell out this number and the 4096 above, so they have to be
// changed together.
constexpr size_t kMaxCuesAtOnce = 128;
constexpr size_t kMaxTextAtOnce = 8192;    // bytes of the text of the cues showing together

// One picture subtitle, scaled to the output: luma, chroma and opacity per
// output pixel of its rectangle.
struct Overlay {
    // Shown while start_ms <= now < end_ms. The position is in output pixels and never negative,
    // as take_picture clips it.
    int64_t start_ms = 0, end_ms = kOpenEnd;
    int x = 0, y = 0, w = 0, h = 0;
    // Each holds w * h values, row by row. Where the opacity is 0 the colour may be unset, and
    // blending gives it no weight.
    std::vector<uint8_t> yp, up, vp, ap;
};

// Discards libass's messages, which would otherwise be printed.
void quiet(int, const char*, va_list, void*) {}

// BT.601, studio range.
void rgb_to_yuv(int r, int g, int b, uint8_t* y, uint8_t* u, uint8_t* v) {
    *y = static_cast<uint8_t>(std::clamp((16 * 256 + 66 * r + 129 * g + 25 * b + 128) >> 8, 16, 235));
    *u = static_cast<uint8_t>(std::clamp((128 * 256 - 38 * r - 74 * g + 112 * b + 128) >> 8, 16, 240));
    *v = static_cast<uint8_t>(std::clamp((128 * 256 + 112 * r - 94 * g - 18 * b + 128) >> 8, 16, 240));
}

// Adding 127 rounds to the nearest value: 16 under 235 at alpha 128 gives (2032 + 30080 + 127) /
// 255 = 126. Alpha 0 returns `under` and 255 returns `over` exactly.
inline uint8_t mix(uint8_t under, uint8_t over, int alpha) {
    return static_cast<uint8_t>((under * (255 - alpha) + over * alpha + 127) / 255);
}

}  // namespace

// Holds everything needed to read, decode and draw one subtitle source. `picture` decides which
// half is in use: overlays for bitmap subtitles, or library, renderer and track for text. The
// geometry, the decoder and `tb` have to be set before the first packet is taken.
class SubtitleBurner {
  public:
    std::string reason;   // set when the subtitles were given up
    bool from_file = false;
    double offset = 0.0;  // seconds from the output start to the subtitle clock
    int out_w = 0, out_h = 0;
    int inner_x = 0, inner_y = 0, inner_w = 0, inner_h = 0;  // the picture inside the pad bands
    int canvas_w = 0, canvas_h = 0;  // coordinate space of picture subtitles

    av::InputFormatPtr fmt;
    int stream = -1;
    AVRational tb{1, 1000};
    av::CodecContextPtr dec;
    av::PacketPtr pkt;
    bool eof = false;
    // Starts at the lowest value so that the first read_until reads at least one packet.
    int64_t read_ms = INT64_MIN;  // subtitle clock of the last packet read
    bool picture = false;
    // Packets taken as pictures, or text rectangles handed to the track; a file that ends with 0
    // here is refused as a whole.
    int cues = 0;
    int skipped_cues = 0;             // cues of a file left out one by one
    std::string skipped_reason;       // why the first of them was
    bool skipped_timing = false;      // it was for its times
    SubtitleLimits limits;
    // The text cues taken: when each ends and its text's length, soonest end
    // first; with the total length of those still showing.
    std::priority_queue<std::pair<int64_t, size_t>, std::vector<std::pair<int64_t, size_t>>,
                        std::greater<std::pair<int64_t, size_t>>>
        showing;
    // Has to change with each push to and pop from `showing`, or the limit on text shown at once
    // drifts.
    size_t showing_text = 0;

    // What drawing the text costs: processor time of the drawing thread, and
    // what the process's memory grew by while the renderer worked (the other
    // threads' memory comes and goes outside those moments), from the first
    // picture drawn.
    int64_t first_draw_ms = INT64_MIN;
    int64_t draw_cpu_us = 0;
    int64_t render_memory = 0;

    // Members are destroyed in reverse order, so the track and the renderer go before the library
    // they were made from. Keep the library declared first.
    std::unique_ptr<ASS_Library, AssLibraryDeleter> library;
    std::unique_ptr<ASS_Renderer, AssRendererDeleter> renderer;
    std::unique_ptr<ASS_Track, AssTrackDeleter> track;

    std::vector<Overlay> overlays;
    av::FramePtr canvas;

    // The first reason given is kept. The text renderer is not freed here; draw_text does that
    // itself after its last use of it.
    void give_up(const std::string& why) {
        if (reason.empty()) reason = why;
        overlays.clear();
    }

    bool set_up_text(const AVFormatContext* source);
    void skip_cue(const std::string& why, bool timing);
    void take_text(const AVSubtitle& sub, int64_t begin, int64_t length);
    void take_packet(const AVPacket* p);
    const AVFrame* draw_text(const AVFrame* pic, int64_t now_ms);
    void take_picture(const AVSubtitle& sub, int64_t start_ms, int64_t end_ms);
    void read_until(int64_t until_ms);
    const AVFrame* draw(const AVFrame* pic, int64_t now_ms);
    AVFrame* canvas_from(const AVFrame* pic);
};

// Stands after the class because delete needs the complete type to run its destructor.
void SubtitleBurnerDeleter::operator()(SubtitleBurner* b) const { delete b; }

// Builds the libass side for text subtitles. The decoder has to be open, since its header carries
// the styles, and the output, inner and canvas sizes have to be known. It has to succeed before
// take_text runs, which writes into the track. On failure `reason` is set and false returned.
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
            // Attachments of any type are passed on, not just those marked as fonts; ones without
            // data are skipped.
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
    // Text is rendered straight at output size, while the storage size is that of the source
    // picture. The margins are the pad bands: a 480 x 204 picture at y = 34 in 480 x 272 gives 34
    // above and 272 - 34 - 204 = 34 below.
    ass_set_frame_size(renderer.get(), out_w, out_h);
    ass_set_storage_size(renderer.get(), canvas_w, canvas_h);
    // Letterbox bands are margins the text may use.
    ass_set_margins(renderer.get(), inner_y, out_h - inner_y - inner_h, inner_x, out_w - inner_x - inner_w);
    ass_set_use_margins(renderer.get(), 1);
    ass_set_fonts(renderer.get(), nullptr, "sans-serif", ASS_FONTPROVIDER_AUTODETECT, nullptr, 1);
    // The header brings the styles and PlayResY, so it has to be read before the limits are
    // derived from PlayResY and the styles clamped to them.
    if (dec->subtitle_header && dec->subtitle_header_size > 0)
        ass_process_codec_private(track.get(), reinterpret_cast<char*>(dec->subtitle_header),
                                  dec->subtitle_header_size);
    // Nothing larger than the screen, and caches of a bounded size.
    limits = subtitle_limits_for(track->PlayResY);
    clamp_subtitle_styles(track.get(), limits);
    // Events that came with the header do not pass through take_text, so their text is clamped
    // here.
    for (int i = 0; i < track->n_events; ++i) {
        ASS_Event& e = track->events[i];
        if (!e.Text) continue;
        // A style index outside the table would read past it; such an event is clamped as if it
        // used the largest font allowed.
        const ASS_Style* st = e.Style >= 0 && e.Style < track->n_styles ? &track->styles[e.Style] : nullptr;
        const std::string text = clamp_subtitle_text(e.Text, limits, st ? st->FontSize : limits.max_font);
        // The track releases Text with free, so the replacement has to come from malloc, as
        // strdup's does. If the copy fails, the event keeps its old text.
        char* copy = strdup(text.c_str());
        if (!copy) continue;
        free(e.Text);
        e.Text = copy;
    }
    ass_set_cache_limits(renderer.get(), kGlyphCache, kBitmapCacheMb);
    return true;
}

// Counts each cue left out but keeps only the first one's reason, which is the one reported to the
// user.
void SubtitleBurner::skip_cue(const std::string& why, bool timing) {
    if (skipped_cues++ == 0) {
        skipped_reason = why;
        skipped_timing = timing;
    }
}

// Passes each text rectangle of a cue to the libass track, unless it breaks one of three bounds:
// its own length, the number of cues showing, or their total text. A refused rectangle is counted
// and the next one is still tried. `begin` and `length` are in milliseconds on the subtitle clock.
void SubtitleBurner::take_text(const AVSubtitle& sub, int64_t begin, int64_t length) {
    bool had_text = false;
    for (unsigned r = 0; r < sub.num_rects; ++r) {
        const AVSubtitleRect* rect = sub.rects[r];
        if (!rect->ass || cue_text_is_empty(rect->ass)) continue;
        // Set before the bounds are checked, so a cue refused for its size is not counted a second
        // time below as having no text.
        had_text = true;
        const size_t size = strlen(rect->ass);
        if (size > kMaxCueText) {
            skip_cue("a cue's text is longer than 4096 characters", false);
            continue;
        }
        // Cues come in the order they start (the readers sort a file's).
        while (!showing.empty() && showing.top().first <= begin) {
            // A cue that ends exactly when this one begins no longer counts as showing. The
            // soonest end is on top, so the loop can stop at the first cue that lasts longer.
            showing_text -= showing.top().second;
            showing.pop();
        }
        if (showing.size() >= kMaxCuesAtOnce) {
            skip_cue("more than 128 cues show at once", false);
            continue;
        }
        // With 6000 bytes showing, a cue of 2500 would make 8500, above 8192, and is left out; one
        // of 2000 still fits.
        if (showing_text + size > kMaxTextAtOnce) {
            skip_cue("more text shows at once than the screen can hold", false);
            continue;
        }
        // The size counted is that of the text before clamping, the same number that is taken off
        // again when the cue ends.
        showing.emplace(begin + length, size);
        showing_text += size;
        // Clamping applies the same limits as the header's styles got, and the string gives
        // ass_process_chunk the writable buffer it takes.
        std::string chunk = clamp_subtitle_chunk(rect->ass, track.get(), limits);
        ass_process_chunk(track.get(), chunk.data(), static_cast<int>(chunk.size()), begin, length);
        ++cues;
    }
    if (!had_text && from_file) skip_cue("a cue has no text", false);
}

// Turns the bitmaps of one event into overlays at output size, so that drawing needs only
// blending. Colours are converted to YUV once here instead of for each picture.
void SubtitleBurner::take_picture(const AVSubtitle& sub, int64_t start_ms, int64_t end_ms) {
    // A new picture ends the ones before it.
    for (Overlay& o : overlays)
        if (o.end_ms > start_ms) o.end_ms = start_ms;
    // An event without rectangles adds nothing, so its only effect is to have ended the earlier
    // pictures; this is how a subtitle is cleared.
    for (unsigned r = 0; r < sub.num_rects; ++r) {
        const AVSubtitleRect* rect = sub.rects[r];
        if (rect->type != SUBTITLE_BITMAP || rect->w <= 0 || rect->h <= 0 || !rect->data[0]) continue;
        if (!rect->data[1] || rect->nb_colors <= 0) {
            give_up("the picture subtitles have no palette");
            return;
        }
        const uint32_t* palette = reinterpret_cast<const uint32_t*>(rect->data[1]);
        // A palette entry has its alpha in the top byte. If it is 0 for all colours nothing could
        // ever show, so the subtitles are given up with a reason instead of being drawn invisibly.
        bool visible = false;
        for (int c = 0; c < rect->nb_colors; ++c) visible |= (palette[c] >> 24) != 0;
        if (!visible) {
            give_up("the palette of the picture subtitles is fully transparent");
            return;
        }
        // The rectangle in output pixels.
        const double sx = static_cast<double>(inner_w) / canvas_w, sy = static_cast<double>(inner_h) / canvas_h;
        // Rounding outwards keeps edge pixels that are only partly covered. With a canvas 720 wide
        // scaled to 480 and no bands, x = 100 and w = 201 give 66.7 to 200.7, so columns 66 up to
        // but not including 201.
        const int x0 = std::max(0, inner_x + static_cast<int>(std::floor(rect->x * sx)));
        const int y0 = std::max(0, inner_y + static_cast<int>(std::floor(rect->y * sy)));
        const int x1 = std::min(out_w, inner_x + static_cast<int>(std::ceil((rect->x + rect->w) * sx)));
        const int y1 = std::min(out_h, inner_y + static_cast<int>(std::ceil((rect->y + rect->h) * sy)));
        // Nothing is left after clipping to the output, so there is no overlay to keep.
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
            // Maps the output row back to the range of source rows it covers. The clamps keep the
            // range inside the bitmap and at least one row high, so enlarging, where a pixel
            // covers less than one source row, still finds a value.
            int ry0 = static_cast<int>(std::floor((y0 + y - inner_y) / sy)) - rect->y;
            int ry1 = static_cast<int>(std::ceil((y0 + y + 1 - inner_y) / sy)) - rect->y;
            ry0 = std::clamp(ry0, 0, rect->h - 1);
            ry1 = std::clamp(ry1, ry0 + 1, rect->h);
            for (int x = 0; x < o.w; ++x) {
                // The same for columns: at a scale of 2/3 with rect->x = 100, output column 66
                // covers source 99 to 100.5, which becomes -1 to 1 relative to the bitmap and is
                // clamped to column 0 alone.
                int rx0 = static_cast<int>(std::floor((x0 + x - inner_x) / sx)) - rect->x;
                int rx1 = static_cast<int>(std::ceil((x0 + x + 1 - inner_x) / sx)) - rect->x;
                rx0 = std::clamp(rx0, 0, rect->w - 1);
                rx1 = std::clamp(rx1, rx0 + 1, rect->w);
                int64_t sa = 0, sr = 0, sg = 0, sb = 0, count = 0;
                for (int ry = ry0; ry < ry1; ++ry) {
                    const uint8_t* row = rect->data[0] + static_cast<ptrdiff_t>(ry) * rect->linesize[0];
                    for (int rx = rx0; rx < rx1; ++rx, ++count) {
                        const int index = row[rx];
                        // An index beyond the palette counts as a transparent pixel: it adds no
                        // colour, but the loop still raises `count`, which lowers the average
                        // opacity.
                        if (index >= rect->nb_colors) continue;
                        const uint32_t c = palette[index];
                        const int a = c >> 24;
                        sa += a;
                        // Colours are weighted by alpha so that the hidden colour of transparent
                        // pixels does not bleed into edges. One opaque white and one transparent
                        // black pixel give opacity 127 and still pure white, not grey.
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

// Times, checks and decodes one packet, then hands it to take_picture or take_text. For a file
// each cue left out is recorded through skip_cue; for a stream, packets without a time or that
// fail to decode are dropped silently.
void SubtitleBurner::take_packet(const AVPacket* p) {
    int64_t pts = p->pts != AV_NOPTS_VALUE ? p->pts : p->dts;
    if (pts == AV_NOPTS_VALUE) {
        if (from_file) skip_cue("a cue has no time", true);
        return;
    }
    const int64_t start_ms = av_rescale_q(pts, tb, kMs);
    // Set before the cue can be refused, so that read_until sees progress even when the cue is
    // skipped.
    read_ms = start_ms;
    // -1 stands for a length the packet does not state, and the code below then looks for another
    // source.
    const int64_t length_ms = p->duration > 0 ? av_rescale_q(p->duration, tb, kMs) : -1;
    // A cue of a file with impossible times is left out; the others are
    // used. (A stream's cues are taken as its container times them.)
    if (from_file) {
        // Tells three cases apart: no duration stated, a negative one (passed as -1) and a normal
        // one, which is raised to 0 at least.
        const std::string bad = bad_cue_times(start_ms, p->duration != 0,
                                              p->duration < 0 ? -1 : std::max<int64_t>(length_ms, 0));
        if (!bad.empty()) {
            skip_cue(bad, true);
            return;
        }
    }
    av::SubtitlePtr sub(new AVSubtitle{});
    int got = 0;
    AVPacket* packet = const_cast<AVPacket*>(p);  // the library takes a non-const packet
    if (avcodec_decode_subtitle2(dec.get(), sub.get(), &got, packet) < 0) {
        if (from_file) skip_cue("a cue cannot be decoded", false);
        return;
    }
    if (!got) {
        if (from_file) skip_cue("a cue has no text", false);
        return;
    }
    // The decoder's display times are milliseconds relative to the packet: a packet at 10000 with
    // 200 and 3000 shows from 10200 to 13000.
    const int64_t begin = start_ms + sub->start_display_time;
    if (picture) {
        // For pictures the decoder's end time comes first, then the packet's duration; UINT32_MAX
        // is treated as no end stated. With neither, the picture stays until the next event.
        int64_t end = kOpenEnd;
        if (sub->end_display_time > sub->start_display_time && sub->end_display_time != UINT32_MAX)
            end = start_ms + sub->end_display_time;
        else if (length_ms > 0)
            end = start_ms + length_ms;
        take_picture(*sub, begin, end);
        ++cues;
        return;
    }
    // For text the order is the other way round: the packet's duration first, then the decoder's
    // times, then the default of 5 seconds.
    int64_t length = length_ms;
    if (length < 0 && sub->end_display_time > sub->start_display_time && sub->end_display_time != UINT32_MAX)
        length = sub->end_display_time - sub->start_display_time;
    if (length < 0) length = kDefaultCueMs;
    take_text(*sub, begin, length);
}

// Reads until a packet later than `until_ms` has been taken, the source ends or the subtitles are
// given up. That later packet is already stored and waits for its start time. With INT64_MAX the
// time test always holds, so the whole source is read.
void SubtitleBurner::read_until(int64_t until_ms) {
    while (!eof && reason.empty() && read_ms <= until_ms) {
        if (av_read_frame(fmt.get(), pkt.get()) < 0) {
            // A read error is treated like the end: the cues taken so far are still shown, and
            // nothing more is read.
            eof = true;
            break;
        }
        if (pkt->stream_index == stream) take_packet(pkt.get());
        av_packet_unref(pkt.get());
    }
}

// Copies the picture into a frame owned by the burner, since the given one is const and must stay
// as it is. The result is valid until the next call, which reuses it; nullptr means that no copy
// could be made.
AVFrame* SubtitleBurner::canvas_from(const AVFrame* pic) {
    // The frame is kept between pictures of the same size. If someone still holds a reference to
    // its data, av_frame_make_writable moves it to a new buffer, so a picture handed on earlier is
    // not overwritten.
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
    // The lowest byte of a libass colour is transparency, with 0 meaning opaque, so it is inverted
    // here.
    const int opacity = 255 - static_cast<int>(img->color & 0xff);
    if (opacity <= 0) return;
    uint8_t cy, cu, cv;
    rgb_to_yuv(static_cast<int>(img->color >> 24), static_cast<int>((img->color >> 16) & 0xff),
               static_cast<int>((img->color >> 8) & 0xff), &cy, &cu, &cv);
    const int x0 = std::max(0, img->dst_x), y0 = std::max(0, img->dst_y);
    const int x1 = std::min(f->width, img->dst_x + img->w), y1 = std::min(f->height, img->dst_y + img->h);
    if (x1 <= x0 || y1 <= y0) return;
    // Returns 0 outside the clipped area, so that the chroma loop can ask for all four pixels of a
    // block at the image's edge without reading past the bitmap.
    auto alpha = [&](int x, int y) -> int {
        if (x < x0 || x >= x1 || y < y0 || y >= y1) return 0;
        return img->bitmap[static_cast<ptrdiff_t>(y - img->dst_y) * img->stride + (x - img->dst_x)] * opacity / 255;
    };
    for (int y = y0; y < y1; ++y) {
        uint8_t* row = f->data[0] + static_cast<ptrdiff_t>(y) * f->linesize[0];
        for (int x = x0; x < x1; ++x)
            if (const int a = alpha(x, y)) row[x] = mix(row[x], cy, a);
    }
    // Chroma has half the resolution in both directions. Luma rows 5 to 8 (y0 = 5, y1 = 9) touch
    // chroma rows 2 to 4, including blocks only partly covered.
    for (int cyi = y0 / 2; cyi <= (y1 - 1) / 2; ++cyi) {
        uint8_t* urow = f->data[1] + static_cast<ptrdiff_t>(cyi) * f->linesize[1];
        uint8_t* vrow = f->data[2] + static_cast<ptrdiff_t>(cyi) * f->linesize[2];
        for (int cxi = x0 / 2; cxi <= (x1 - 1) / 2; ++cxi) {
            // The average opacity of the four luma pixels, rounded by the 2: two at 200 and two at
            // 0 give 402 / 4 = 100.
            const int a = (alpha(2 * cxi, 2 * cyi) + alpha(2 * cxi + 1, 2 * cyi) + alpha(2 * cxi, 2 * cyi + 1) +
                           alpha(2 * cxi + 1, 2 * cyi + 1) + 2) / 4;
            if (!a) continue;
            urow[cxi] = mix(urow[cxi], cu, a);
            vrow[cxi] = mix(vrow[cxi], cv, a);
        }
    }
}

// Unlike a libass image, an overlay has a colour for each pixel, so chroma is averaged with
// opacity as the weight. Only the right and bottom edges are clipped, as the position is never
// negative.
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
                    // Pixels outside the overlay add nothing but still count in the division by 4
                    // below, which softens the edge.
                    if (x < o.x || x >= x1 || y < o.y || y >= y1) continue;
                    const size_t at = static_cast<size_t>(y - o.y) * o.w + (x - o.x);
                    sa += o.ap[at];
                    su += o.up[at] * o.ap[at];
                    sv += o.vp[at] * o.ap[at];
                }
            if (!sa) continue;
            // A single covered pixel with opacity 200 gives (200 + 2) / 4 = 50, blended with that
            // pixel's own colour, as su / sa cancels its weight.
            const int a = (sa + 2) / 4;
            urow[cxi] = mix(urow[cxi], static_cast<uint8_t>(su / sa), a);
            vrow[cxi] = mix(vrow[cxi], static_cast<uint8_t>(sv / sa), a);
        }
    }
}

}  // namespace

// Returns `pic` itself when there is nothing to draw, otherwise the burner's canvas, which the
// next drawn picture overwrites. Formats other than YUV420P pass through, because the blending
// assumes its three planes.
const AVFrame* SubtitleBurner::draw(const AVFrame* pic, int64_t now_ms) {
    if (!reason.empty() || pic->format != AV_PIX_FMT_YUV420P) return pic;
    read_until(now_ms + kReadAheadMs);
    // Reading can give the subtitles up, for instance over a missing palette; the warning is
    // stored here once, since later calls return at the top.
    if (!reason.empty()) {
        process().subtitle_warning = reason;
        return pic;
    }
    // The count only ever rises, so the figure set_up_subtitle_burn stored for a file is left
    // alone unless more cues have been skipped.
    if (skipped_cues > process().subtitle_cues_skipped) {
        process().subtitle_cues_skipped = skipped_cues;
        process().subtitle_cue_problem = skipped_reason;
    }
    if (picture) {
        // Overlays that have ended are dropped for good, which relies on pictures arriving in time
        // order.
        overlays.erase(std::remove_if(overlays.begin(), overlays.end(),
                                      [&](const Overlay& o) { return o.end_ms <= now_ms; }),
                       overlays.end());
        AVFrame* out = nullptr;
        for (const Overlay& o : overlays) {
            // Read ahead of its time and not due yet, so it stays in the list.
            if (o.start_ms > now_ms) continue;
            // The copy is made only when the first overlay is due, so pictures without subtitles
            // cost none. If it fails, the picture goes on without them.
            if (!out && !(out = canvas_from(pic))) return pic;
            blend_overlay(out, o);
        }
        return out ? out : pic;
    }
    return draw_text(pic, now_ms);
}

namespace {

// Counts the calling thread's processor time only, so work done by other threads is not charged to
// the subtitles.
int64_t thread_cpu_us() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// The process's resident memory, bytes (0 when it cannot be read).
int64_t resident_bytes() {
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f) return 0;
    long long total = 0, resident = 0;
    const int got = std::fscanf(f, "%lld %lld", &total, &resident);
    std::fclose(f);
    // statm gives its figures in pages; the second one is the resident size.
    return got == 2 ? resident * static_cast<int64_t>(sysconf(_SC_PAGESIZE)) : 0;
}

}  // namespace

// Renders the track at `now_ms`, blends the result and then checks what drawing has cost so far.
// When a limit is passed, the current picture is still returned with its text and only later ones
// go without.
const AVFrame* SubtitleBurner::draw_text(const AVFrame* pic, int64_t now_ms) {
    const int64_t cpu_before = thread_cpu_us();
    if (first_draw_ms == INT64_MIN) first_draw_ms = now_ms;
    const AVFrame* result = pic;
    int change = 0;
    const int64_t memory_before = resident_bytes();
    const ASS_Image* img = ass_render_frame(renderer.get(), track.get(), now_ms, &change);
    // The difference can be negative when memory is released meanwhile, so the sum follows net
    // growth.
    render_memory += resident_bytes() - memory_before;
    if (img) {
        if (AVFrame* out = canvas_from(pic)) {
            // The images are blended in list order, so later ones lie on top of earlier ones.
            for (; img; img = img->next) blend_ass_image(out, img);
            result = out;
        }
    }
    draw_cpu_us += thread_cpu_us() - cpu_before;
    // Ten seconds after the first picture drawn, the text may have used 10 + 2 = 12 seconds of
    // processor time. Negative elapsed time counts as 0, which leaves the 2 seconds.
    std::string over;
    if (render_memory > kMaxRenderMemory)
        over = "drawing them would take more than 256 MB of memory";
    else if (draw_cpu_us / 1000 > std::max<int64_t>(now_ms - first_draw_ms, 0) + kRenderGraceMs)
        over = "drawing them takes longer than the video lasts";
    if (!over.empty()) {
        // The rest of the job goes without them; the renderer's memory goes now.
        give_up(over);
        // Nothing uses these pointers again, because give_up has set `reason` and draw returns
        // early from then on. The library stays until the burner is destroyed.
        renderer.reset();
        track.reset();
        process().subtitle_warning = reason;
        if (settings().verbose >= 0) msg("Subtitles left out: %s\n", reason.c_str());
    }
    return result;
}

namespace {

// The file's bytes, when they look like text: no NUL and no control
// characters besides tab, line feed, carriage return and form feed.
std::string check_text_file(const std::string& path, bool* utf8) {
    // Returns an empty string when the file can be used, otherwise the message for the user.
    // `utf8` is meaningful only in the first case, and tells whether the decoder needs another
    // character set.
    struct stat info {};
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return "the subtitle file cannot be read";
    if (info.st_size == 0) return "the subtitle file is empty";
    if (info.st_size > kMaxSubtitleFile) return "the subtitle file is too large";
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return "the subtitle file cannot be read";
    std::vector<unsigned char> bytes(static_cast<size_t>(info.st_size));
    const size_t got = std::fread(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    bytes.resize(got);
    // Skips a UTF-8 byte order mark, so that a file holding only the mark and white space counts
    // as empty.
    size_t i = bytes.size() >= 3 && bytes[0] == 0xef && bytes[1] == 0xbb && bytes[2] == 0xbf ? 3 : 0;
    bool blank = true;
    *utf8 = true;
    for (size_t k = i; k < bytes.size(); ++k) {
        const unsigned char c = bytes[k];
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f') return "the subtitle file is not text";
        if (c > ' ') blank = false;
    }
    if (blank) return "the subtitle file is empty";
    while (i < bytes.size()) {
        const unsigned char c = bytes[i];
        // The lead byte tells how many bytes follow; -1 marks a byte that cannot start a
        // character.
        const int extra = c < 0x80 ? 0 : (c & 0xe0) == 0xc0 ? 1 : (c & 0xf0) == 0xe0 ? 2 : (c & 0xf8) == 0xf0 ? 3 : -1;
        // A sequence cut off by the end of the file is not UTF-8: in a file of 10 bytes, 0xE9 at
        // index 9 needs two more. A plain ASCII byte at the last position passes.
        if (extra < 0 || i + extra >= bytes.size() + (extra == 0 ? 1 : 0)) {
            *utf8 = false;
            break;
        }
        bool ok = true;
        for (int e = 1; e <= extra; ++e) ok &= i + e < bytes.size() && (bytes[i + e] & 0xc0) == 0x80;
        if (!ok) {
            *utf8 = false;
            break;
        }
        i += 1 + extra;
    }
    return "";
}

// Opens a demuxer limited to local files, so a file that refers to other sources cannot make it
// open a network one. Returns a negative value on failure.
int open_reader(const std::string& path, av::InputFormatPtr* out) {
    AVDictionary* opts = nullptr;
    av_dict_set(&opts, "protocol_whitelist", "file", 0);
    AVFormatContext* ic = nullptr;
    int ret = avformat_open_input(&ic, path.c_str(), nullptr, &opts);
    av_dict_free(&opts);
    if (ret < 0) return ret;
    // Ownership passes on before the streams are probed, so the context is freed with `out` even
    // if probing fails.
    out->reset(ic);
    return avformat_find_stream_info(ic, nullptr);
}

}  // namespace

// Prepares subtitle drawing if a stream or a file was asked for; a stream wins when both are set.
// Each failure goes through leave_out and returns with video->subtitles untouched, so the job
// continues with plain pictures.
void set_up_subtitle_burn(Transcode& tc) {
    EngineSettings& s = settings();
    RunState& r = run();
    const bool want_stream = s.subtitle_stream.file_index >= 0 && s.subtitle_stream.stream_index >= 0;
    if (!want_stream && s.subtitle_file.empty()) return;
    // Only a stream that is encoded can be drawn on, since a copied one never has its pictures
    // decoded for output. The first match is taken.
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
    // For a subtitle file, the input that the video comes from supplies the clock and any attached
    // fonts.
    const int file = want_stream ? s.subtitle_stream.file_index : tc.ist[video->source].file_index;
    if (file < 0 || file >= static_cast<int>(r.inputs.size())) {
        leave_out("the subtitle stream does not exist");
        return;
    }
    const InputFile& in = r.inputs[file];
    const InputFileState& fs = tc.files[file];
    b->from_file = !want_stream;
    // The settings are in microseconds. A start at 60000000 with no other correction gives an
    // offset of 60 seconds; start_correction is added only for a stream, not for a separate file.
    b->offset = static_cast<double>(s.start_time - fs.ts_offset) / 1000000.0;
    if (want_stream) b->offset += static_cast<double>(fs.start_correction) / 1000000.0;
    b->out_w = video->enc->width;
    b->out_h = video->enc->height;
    const PictureGeometry& g = video->geo;
    b->inner_x = g.pad_left;
    b->inner_y = g.pad_top;
    b->inner_w = b->out_w - g.pad_left - g.pad_right;
    b->inner_h = b->out_h - g.pad_top - g.pad_bottom;
    // At least 1, because the canvas size falls back to these and take_picture divides by it.
    const int src_w = std::max(1, g.iw - g.crop_left - g.crop_right);
    const int src_h = std::max(1, g.ih - g.crop_top - g.crop_bottom);
    b->pkt = av::make_packet();
    if (!b->pkt || b->inner_w <= 0 || b->inner_h <= 0) {
        leave_out("the subtitles cannot be drawn on this picture");
        return;
    }

    bool utf8 = true;
    if (b->from_file) {
        const std::string bad = check_text_file(s.subtitle_file, &utf8);
        if (!bad.empty()) {
            leave_out(bad);
            return;
        }
        if (open_reader(s.subtitle_file, &b->fmt) < 0) {
            leave_out("the subtitle file is not in a subtitle format");
            return;
        }
        b->stream = av_find_best_stream(b->fmt.get(), AVMEDIA_TYPE_SUBTITLE, -1, -1, nullptr, 0);
        if (b->stream < 0) {
            leave_out("the subtitle file is not in a subtitle format");
            return;
        }
    } else {
        // The input is opened a second time, so that reading subtitles ahead does not take packets
        // from the main reader.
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
        // Has to be set before the decoder opens, so that it can convert the times of its packets.
        b->dec->pkt_timebase = st->time_base;
        AVDictionary* opts = nullptr;
        // A file that is not UTF-8 is read in the common Western code page.
        if (b->from_file && !utf8) av_dict_set(&opts, "sub_charenc", "CP1252", 0);
        const int opened = avcodec_open2(b->dec.get(), codec, &opts);
        av_dict_free(&opts);
        if (opened < 0) {
            leave_out("the subtitles cannot be decoded");
            return;
        }
        const AVCodecDescriptor* d = avcodec_descriptor_get(st->codecpar->codec_id);
        // Decides between overlays and the libass track for the whole job.
        b->picture = d && (d->props & AV_CODEC_PROP_BITMAP_SUB);
        b->tb = st->time_base;
    }
    // Bitmap positions refer to the size the decoder reports. Text, or a decoder without a size,
    // uses the source picture after cropping.
    b->canvas_w = b->picture && b->dec->width > 0 ? b->dec->width : src_w;
    b->canvas_h = b->picture && b->dec->height > 0 ? b->dec->height : src_h;
    // Comes after the decoder and the canvas size are ready and before any packet is read, as
    // take_text needs the track.
    if (!b->picture && !b->set_up_text(in.ctx.get())) {
        leave_out(b->reason);
        return;
    }
    if (b->from_file) {
        b->read_until(INT64_MAX);  // a file is read whole now, so that a broken one is known at once
        // Cues with impossible times or no text are left out one by one;
        // only a file with no cue left is left out as a whole.
        if (b->reason.empty() && b->cues == 0) {
            if (b->skipped_cues > 0 && b->skipped_timing)
                b->give_up("the subtitle file has broken timing");
            else if (b->skipped_cues > 0 && b->skipped_reason != "a cue has no text")
                b->give_up("the subtitle file has no usable cue: " + b->skipped_reason);
            else
                b->give_up("the subtitle file holds no subtitles");
        }
        if (!b->reason.empty()) {
            leave_out(b->reason);
            return;
        }
        // Some cues are usable, so the file is kept and the number of those left out is reported.
        if (b->skipped_cues > 0) {
            process().subtitle_cues_skipped = b->skipped_cues;
            process().subtitle_cue_problem = b->skipped_reason;
            if (s.verbose >= 0)
                msg("Subtitle cues left out: %d (%s)\n", b->skipped_cues, b->skipped_reason.c_str());
        }
    } else if (s.start_time > 0) {
        // A cue that began shortly before the output start still shows.
        const int64_t at = s.start_time + fs.start_correction - 10 * static_cast<int64_t>(AV_TIME_BASE);
        // Seeks to 10 seconds before the output start, at or before that point: for a start at 60
        // seconds, 50. Within the first 10 seconds reading simply starts at the beginning.
        if (at > 0) av_seek_frame(b->fmt.get(), -1, at, AVSEEK_FLAG_BACKWARD);
    }
    // Attached only now that nothing can fail any more; burn_subtitles takes a set pointer as
    // ready to draw.
    video->subtitles = std::move(b);
}

// `input_time` is in seconds from the output start. With an offset of 60, a picture at 2.5 is
// drawn with the subtitles of 62500 ms. Without subtitles or without a picture, `pic` comes back
// unchanged.
const AVFrame* burn_subtitles(OutputStreamState& o, const AVFrame* pic, double input_time) {
    if (!o.subtitles || !pic) return pic;
    const int64_t now_ms = std::llround((input_time + o.subtitles->offset) * 1000.0);
    return o.subtitles->draw(pic, now_ms);
}

}  // namespace engine
