// Video path: decoding, deinterlacing, frame-rate following, pixel format
// conversion, crop / pad / scale, encoding and the per-frame statistics file.
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/cpu.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include "filter_source.h"
#include "av_fields.h"
#include "engine_log.h"
#include "messages.h"
#include "tone_map.h"
#include "transcode_internal.h"

namespace engine {

// ---- pure helpers ---------------------------------------------------------

int64_t round_half_away(double v) {
    return static_cast<int64_t>(std::round(static_cast<float>(v)));
}

VsyncDecision vsync_decision(double t, AVRational rate, int64_t position, int method) {
    VsyncDecision d;
    d.position = position;
    if (rate.num <= 0 || rate.den <= 0) return d;
    const double frames_at_t = t * rate.num / rate.den;
    if (method == 0) {
        d.position = round_half_away(frames_at_t);
        return d;
    }
    const double v = frames_at_t - static_cast<double>(position);
    if (v < -1.1) {
        d.frames = 0;
        d.dropped = true;
    } else if (v > 1.1) {
        // A gap longer than the timestamp-jump threshold is not filled: the
        // packet loop corrects such jumps, and a garbage timestamp must not
        // make the engine encode millions of copies of one picture.
        const double cap = 11.0 * rate.num / rate.den + 1.0;
        const int64_t n = round_half_away(v > cap ? cap : v);
        d.frames = static_cast<int>(n);
        if (d.frames == 0) d.dropped = true;
        if (d.frames > 1) d.duplicated = d.frames - 1;
    }
    return d;
}

void fill_pad_bands(AVFrame* pic, int pad_top, int pad_bottom, int pad_left, int pad_right, const int color[3]) {
    if (!pic) return;
    for (int plane = 0; plane < 3; ++plane) {
        if (!pic->data[plane]) continue;
        const int shift = plane ? 1 : 0;
        const int w = pic->width >> shift, h = pic->height >> shift;
        const int top = std::clamp(pad_top >> shift, 0, h);
        const int bottom = std::clamp(pad_bottom >> shift, 0, h - top);
        const int left = std::clamp(pad_left >> shift, 0, w);
        const int right = std::clamp(pad_right >> shift, 0, w - left);
        const uint8_t value = static_cast<uint8_t>(std::clamp(color[plane], 0, 255));
        for (int y = 0; y < h; ++y) {
            uint8_t* row = pic->data[plane] + static_cast<ptrdiff_t>(y) * pic->linesize[plane];
            if (y < top || y >= h - bottom) {
                memset(row, value, static_cast<size_t>(w));
            } else {
                if (left) memset(row, value, static_cast<size_t>(left));
                if (right) memset(row + w - right, value, static_cast<size_t>(right));
            }
        }
    }
}

namespace {

// Planar formats whose picture can be cropped by moving the plane pointers.
bool croppable(AVPixelFormat fmt) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(fmt);
    if (!d) return false;
    if (!(d->flags & AV_PIX_FMT_FLAG_PLANAR) ||
        (d->flags & (AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_RGB)))
        return false;
    for (int c = 0; c < d->nb_components; ++c)
        if (d->comp[c].offset != 0) return false;  // one component per plane
    return true;
}

// Plane pointers of the region inside the crop bands (croppable formats only).
void crop_planes(const AVFrame* pic, int top, int left, const uint8_t* data[4], int linesize[4]) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(pic->format));
    for (int p = 0; p < 4; ++p) {
        data[p] = pic->data[p];
        linesize[p] = pic->linesize[p];
    }
    if (!d) return;
    for (int c = 0; c < d->nb_components; ++c) {
        const int p = d->comp[c].plane;
        const bool chroma = (c == 1 || c == 2) && !(d->flags & AV_PIX_FMT_FLAG_RGB);
        const int x = chroma ? left >> d->log2_chroma_w : left;
        const int y = chroma ? top >> d->log2_chroma_h : top;
        if (pic->data[p])
            data[p] = pic->data[p] + static_cast<ptrdiff_t>(y) * pic->linesize[p] + static_cast<ptrdiff_t>(x) * d->comp[c].step;
    }
}

bool alloc_picture(av::FramePtr& f, int w, int h, AVPixelFormat fmt) {
    if (f && f->width == w && f->height == h && f->format == fmt) return av_frame_make_writable(f.get()) >= 0;
    f = av::make_frame();
    if (!f || w <= 0 || h <= 0) return false;
    f->width = w;
    f->height = h;
    f->format = fmt;
    return av_frame_get_buffer(f.get(), 0) >= 0;
}

}  // namespace

av::FramePtr PicturePool::get(int w, int h, AVPixelFormat fmt) {
    if (!pool_ || w != w_ || h != h_ || fmt != fmt_) {
        pool_.reset();
        const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(fmt);
        // Palettes and hardware pictures keep the library's own allocation.
        if (!d || w <= 0 || h <= 0 || (d->flags & (AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_BITSTREAM)))
            return {};
        // The layout av_frame_get_buffer gives: rows and planes aligned for
        // the widest vector unit, height rounded up to 32 rows.
        const int align = align_ = static_cast<int>(av_cpu_max_align());
        int ls[4] = {0, 0, 0, 0};
        for (int a = 1; a <= align; a += a) {
            if (av_image_fill_linesizes(ls, fmt, FFALIGN(w, a)) < 0) return {};
            if (!(ls[0] & (align - 1))) break;
        }
        ptrdiff_t lsd[4];
        for (int i = 0; i < 4; ++i) lsd[i] = ls[i] = FFALIGN(ls[i], align);
        size_t sizes[4] = {0, 0, 0, 0};
        if (av_image_fill_plane_sizes(sizes, fmt, FFALIGN(h, 32), lsd) < 0) return {};
        const size_t padding = static_cast<size_t>(std::max(16 + 16 - 1, align));
        size_t total = 0;
        for (int i = 0; i < 4; ++i) {
            offset_[i] = total;
            if (sizes[i]) total = FFALIGN(total + sizes[i] + padding, static_cast<size_t>(align));
        }
        if (total == 0 || total > static_cast<size_t>(INT_MAX) - align) return {};
        std::copy(ls, ls + 4, linesize_);
        pool_.reset(av_buffer_pool_init(total + static_cast<size_t>(align), av_buffer_alloc));  // room to align the start
        if (!pool_) return {};
        w_ = w;
        h_ = h;
        fmt_ = fmt;
    }
    av::FramePtr f = av::make_frame();
    if (!f) return {};
    f->buf[0] = av_buffer_pool_get(pool_.get());
    if (!f->buf[0]) return {};
    uint8_t* base = f->buf[0]->data;
    base += (align_ - reinterpret_cast<uintptr_t>(base) % align_) % align_;
    for (int i = 0; i < 4 && linesize_[i]; ++i) {
        f->data[i] = base + offset_[i];
        f->linesize[i] = linesize_[i];
    }
    f->extended_data = f->data;
    f->width = w;
    f->height = h;
    f->format = fmt;
    return f;
}

namespace {

// The video-range format of a full-range "J" format (the same one where it
// is none); *full is set when it was one.
AVPixelFormat without_j(int fmt, bool* full) {
    switch (fmt) {
    case AV_PIX_FMT_YUVJ420P: *full = true; return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P: *full = true; return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P: *full = true; return AV_PIX_FMT_YUV444P;
    case AV_PIX_FMT_YUVJ440P: *full = true; return AV_PIX_FMT_YUV440P;
    case AV_PIX_FMT_YUVJ411P: *full = true; return AV_PIX_FMT_YUV411P;
    default: return static_cast<AVPixelFormat>(fmt);
    }
}

}  // namespace

SwsContext* CachedScaler::get(int sw, int sh, int sfmt, int dw, int dh, int dfmt, int flags, bool src_full,
                              bool hd_to_sd) {
    const int want[8] = {sw, sh, sfmt, dw, dh, dfmt, src_full ? 1 : 0, hd_to_sd ? 1 : 0};
    if (ctx && std::equal(want, want + 8, key)) return ctx.get();
    reset();
    std::optional<QuietLibraryMessages> hush;
    if (quiet) hush.emplace();
    // The "J" formats are given to the scaler as what they are, video-range
    // formats in full range: the same conversion, without the library's
    // warning about them from every scaler made (the decoding and the
    // encoding side each make one in threaded runs).
    bool dst_full = false;
    const AVPixelFormat src = without_j(sfmt, &src_full), dst = without_j(dfmt, &dst_full);
    if (!src_full && !dst_full) {
        ctx.reset(sws_getContext(sw, sh, src, dw, dh, dst, flags, nullptr, nullptr, nullptr));
    } else {
        // The range is set before the scaler is made: a scaler made for
        // the video range may have chosen a plain copy already.
        ctx.reset(sws_alloc_context());
        if (ctx && (av_opt_set_int(ctx.get(), "srcw", sw, 0) < 0 || av_opt_set_int(ctx.get(), "srch", sh, 0) < 0 ||
                    av_opt_set_int(ctx.get(), "src_format", src, 0) < 0 ||
                    av_opt_set_int(ctx.get(), "dstw", dw, 0) < 0 || av_opt_set_int(ctx.get(), "dsth", dh, 0) < 0 ||
                    av_opt_set_int(ctx.get(), "dst_format", dst, 0) < 0 ||
                    av_opt_set_int(ctx.get(), "sws_flags", flags, 0) < 0 ||
                    av_opt_set_int(ctx.get(), "src_range", src_full ? 1 : 0, 0) < 0 ||
                    av_opt_set_int(ctx.get(), "dst_range", dst_full ? 1 : 0, 0) < 0 ||
                    sws_init_context(ctx.get(), nullptr, nullptr) < 0))
            ctx.reset();
    }
    // BT.709 values into the BT.601 matrix, the ranges kept: the library
    // does it through RGB at the smaller of the two sizes.
    if (ctx && hd_to_sd &&
        sws_setColorspaceDetails(ctx.get(), sws_getCoefficients(SWS_CS_ITU709), src_full ? 1 : 0,
                                 sws_getCoefficients(SWS_CS_ITU601), dst_full ? 1 : 0, 0, 1 << 16, 1 << 16) < 0)
        ctx.reset();
    if (ctx) std::copy(want, want + 8, key);
    return ctx.get();
}

bool full_range_unmarked(const AVFrame* pic) {
    if (!pic || av::raw_value(pic->color_range) != AVCOL_RANGE_JPEG) return false;
    switch (pic->format) {
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_YUVJ444P:
    case AV_PIX_FMT_YUVJ440P:
    case AV_PIX_FMT_YUVJ411P:
        return false;  // the scaler takes these as full range by their format
    default:
        break;
    }
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(pic->format));
    return d && !(d->flags & AV_PIX_FMT_FLAG_RGB) && !(d->flags & AV_PIX_FMT_FLAG_PAL);
}

namespace {

// Converts `src` into `dst` (format fmt, same size). Null on failure.
const AVFrame* convert_picture(CachedScaler& ctx, av::FramePtr& dst, const AVFrame* src, AVPixelFormat fmt, int w, int h,
                               const uint8_t* const src_data[4] = nullptr, const int src_ls[4] = nullptr) {
    if (!alloc_picture(dst, w, h, fmt)) return nullptr;
    SwsContext* c = ctx.get(w, h, src->format, w, h, fmt, SWS_BICUBIC, full_range_unmarked(src));
    if (!c) return nullptr;
    ProfileTimer t(process().profile.scale_us);
    if (sws_scale(c, src_data ? src_data : src->data, src_ls ? src_ls : src->linesize, 0, h, dst->data,
                  dst->linesize) <= 0)
        return nullptr;
    return dst.get();
}

// Rows of one field (0 top, 1 bottom: the frame's even or odd rows) of the
// region inside the crop bands, as the scaler can take them alone: every
// other row from the field's first, in every plane (an interlaced 4:2:0
// picture keeps each field's colour in every other chroma row). 0 when the
// region does not start on a row of both fields' chroma.
int field_rows(const PictureGeometry& g, int format, int field) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(format));
    if (!d || d->log2_chroma_h > 1 || field < 0 || field > 1) return 0;
    const int sy = d->log2_chroma_h;
    if (g.crop_top % (2 << sy)) return 0;
    const int sh = g.ih - g.crop_top - g.crop_bottom;
    const int rows = (sh - field + 1) / 2;
    const int chroma_rows = (-((-sh) >> sy) - field + 1) / 2;
    return std::max(0, std::min(rows, chroma_rows << sy));
}

// Whether a region of sw × sh (8-bit 4:2:0, video range) is averaged 2 × 2
// before it is scaled into dw × dh: where it is at least four times larger
// in both directions (a 1080-line picture into 272 rows or fewer), the
// scaler's filter would span dozens of source pixels per output pixel;
// averaged first, it reads a quarter of them, and what the averaging takes
// away could not show. Measured against the source scaled with a Lanczos
// filter: +0.14 dB on a 1080p H.264 source into 320 × 180, but -0.13 dB on
// a sharper 1080p MJPEG one, so full-range "J" pictures (cameras' MJPEG,
// whose own step is the decoder's reduced size) are left to the scaler. At
// three times, the MJPEG source lost 0.5 dB.
bool halves_first(int sw, int sh, int format, int dw, int dh, int field) {
    return field < 0 && format == AV_PIX_FMT_YUV420P && dw > 0 && dh > 0 &&
           sw >= 4 * dw && sh >= 4 * dh && lighter_step_wanted("halving");
}

// Averages each 2 × 2 block of a plane (the last column or row of an odd
// plane is taken twice), rounding halves up.
void halve_plane(const uint8_t* src, int src_ls, int sw, int sh, uint8_t* dst, int dst_ls, int dw, int dh) {
    for (int y = 0; y < dh; ++y) {
        const uint8_t* a = src + static_cast<ptrdiff_t>(2 * y) * src_ls;
        const uint8_t* b = 2 * y + 1 < sh ? a + src_ls : a;
        uint8_t* d = dst + static_cast<ptrdiff_t>(y) * dst_ls;
        const int pairs = std::min(dw, sw / 2);
        int x = 0;
#if defined(__SSE2__)
        // 16 results a step: the bytes of each row summed in pairs as 16-bit
        // numbers (even bytes masked, odd ones shifted down), the rows added.
        const __m128i low = _mm_set1_epi16(0x00ff), two = _mm_set1_epi16(2);
        auto pair_sums = [&](const uint8_t* p) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            return _mm_add_epi16(_mm_and_si128(v, low), _mm_srli_epi16(v, 8));
        };
        for (; x + 16 <= pairs; x += 16) {
            const __m128i s0 = _mm_add_epi16(_mm_add_epi16(pair_sums(a + 2 * x), pair_sums(b + 2 * x)), two);
            const __m128i s1 =
                _mm_add_epi16(_mm_add_epi16(pair_sums(a + 2 * x + 16), pair_sums(b + 2 * x + 16)), two);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x),
                             _mm_packus_epi16(_mm_srli_epi16(s0, 2), _mm_srli_epi16(s1, 2)));
        }
#endif
        for (; x < pairs; ++x)
            d[x] = static_cast<uint8_t>((a[2 * x] + a[2 * x + 1] + b[2 * x] + b[2 * x + 1] + 2) >> 2);
        for (; x < dw; ++x) d[x] = static_cast<uint8_t>((a[2 * x] + b[2 * x] + 1) >> 1);
    }
}

// 8-bit formats whose fields are merged (merge_fields) rather than one of
// them read alone.
bool merges_fields(int format) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(format));
    return d && d->log2_chroma_h <= 1 && d->nb_components > 0 && d->comp[0].depth == 8 && d->comp[0].step == 1;
}

// Rows of the picture made from the region's two fields for the scaler:
// one for each pair of rows (see merge_fields). 0 when the region does not
// start on a row of both fields' chroma.
int merged_rows(const PictureGeometry& g, int format) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(format));
    if (!d || d->log2_chroma_h > 1) return 0;
    if (g.crop_top % (2 << d->log2_chroma_h)) return 0;
    return (g.ih - g.crop_top - g.crop_bottom) / 2;
}

// Rows the scaler gets from an interlaced region whose moment is `field`.
int field_picture_rows(const PictureGeometry& g, int format, int field) {
    return merges_fields(format) ? merged_rows(g, format) : field_rows(g, format, field);
}

// How far (in levels) the other field's pixel may lie outside this field's
// pixels above and below it and still count as nothing having moved; from
// there the field alone takes over within four more levels.
constexpr int kStillLevels = 2;

// One row for each pair of rows of an interlaced plane (`rows` of them; the
// last pair may be cut short by the plane's end), at the pair's middle,
// showing the moment of field `field` (0: the even rows, 1: the odd ones). Where the other field's pixel lies within this
// field's pixels above and below it, nothing moved there: the pair is
// averaged, the detail of both fields kept and filtered as a scaler would.
// Where it lies outside them (combing: the fields show two moments), it is
// left out and the pixel is interpolated from this field alone (a cubic
// through four of its rows at the pair's middle). In between, the two are
// mixed. The scaler then makes the output's rows from these: one picture of
// one moment per frame, as from a motion-adaptive filter, for less than
// scaling the whole frame costs. (A pair's average and the field's own
// interpolation both sit at the pair's middle, so the picture does not
// move up or down between still and moving parts.)
void merge_fields(const uint8_t* src, int ls, int plane_rows, int width, int field, uint8_t* dst, int dst_ls,
                  int rows) {
    // Row r of this field (clamped to the plane).
    auto own_row = [&](int r) {
        int y = 2 * r + field;
        while (y < 0) y += 2;
        while (y >= plane_rows) y -= 2;
        return src + static_cast<ptrdiff_t>(y) * ls;
    };
    const int step = field ? -1 : 1;  // from this field's row towards the pair's middle
    for (int j = 0; j < rows; ++j) {
        const uint8_t* own = own_row(j);
        // (The last chroma row of a region of 4n + 2 rows has no partner.)
        const int other_y = 2 * j + 1 - field;
        const uint8_t* other = other_y < plane_rows ? src + static_cast<ptrdiff_t>(other_y) * ls : own;
        const uint8_t* next = own_row(j + step);       // beyond the other field's row
        const uint8_t* far = own_row(j + 2 * step);    // beyond that
        const uint8_t* behind = own_row(j - step);     // on this row's other side
        uint8_t* d = dst + static_cast<ptrdiff_t>(j) * dst_ls;
        int x = 0;
#if defined(__SSE2__)
        const __m128i zero = _mm_setzero_si128(), quiet = _mm_set1_epi8(kStillLevels),
                      whole = _mm_set1_epi8(static_cast<char>(128)), half = _mm_set1_epi16(64),
                      round = _mm_set1_epi16(32), top = _mm_set1_epi16(255), k_own = _mm_set1_epi16(55),
                      k_next = _mm_set1_epi16(15), k_behind = _mm_set1_epi16(4), k_far = _mm_set1_epi16(2);
        for (; x + 16 <= width; x += 16) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(own + x));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(next + x));
            const __m128i o = _mm_loadu_si128(reinterpret_cast<const __m128i*>(other + x));
            const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(behind + x));
            const __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i*>(far + x));
            const __m128i outside =
                _mm_or_si128(_mm_subs_epu8(o, _mm_max_epu8(a, b)), _mm_subs_epu8(_mm_min_epu8(a, b), o));
            __m128i w = _mm_subs_epu8(outside, quiet);
            for (int k = 0; k < 5; ++k) w = _mm_adds_epu8(w, w);  // × 32
            w = _mm_min_epu8(w, whole);
            const __m128i both = _mm_avg_epu8(a, o);
            __m128i out[2];
            for (int h = 0; h < 2; ++h) {
                auto wide = [&](__m128i v) { return h ? _mm_unpackhi_epi8(v, zero) : _mm_unpacklo_epi8(v, zero); };
                const __m128i s16 = wide(both), w16 = wide(w);
                // The field alone: (55 a + 15 b - 4 c - 2 f + 32) >> 6, kept within 0..255.
                __m128i m16 = _mm_add_epi16(_mm_mullo_epi16(wide(a), k_own), _mm_mullo_epi16(wide(b), k_next));
                m16 = _mm_sub_epi16(m16, _mm_mullo_epi16(wide(c), k_behind));
                m16 = _mm_sub_epi16(m16, _mm_mullo_epi16(wide(f), k_far));
                m16 = _mm_srai_epi16(_mm_add_epi16(m16, round), 6);
                m16 = _mm_min_epi16(_mm_max_epi16(m16, zero), top);
                // both + ((alone - both) * w + 64) >> 7
                const __m128i mix = _mm_mullo_epi16(_mm_sub_epi16(m16, s16), w16);
                out[h] = _mm_add_epi16(s16, _mm_srai_epi16(_mm_add_epi16(mix, half), 7));
            }
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), _mm_packus_epi16(out[0], out[1]));
        }
#endif
        for (; x < width; ++x) {
            const int a = own[x], b = next[x], o = other[x];
            const int outside = std::max(0, o - std::max(a, b)) + std::max(0, std::min(a, b) - o);
            const int w = std::min(128, std::max(0, outside - kStillLevels) * 32);
            const int both = (a + o + 1) >> 1;
            const int alone = std::clamp((55 * a + 15 * b - 4 * behind[x] - 2 * far[x] + 32) >> 6, 0, 255);
            // >> of a negative number rounds down, as the vector shift does
            d[x] = static_cast<uint8_t>(both + (((alone - both) * w + 64) >> 7));
        }
    }
}

// The scaler scale_inner uses for pictures of `format` into a `ow` × `oh`
// work picture.
// `hd_to_sd`: the picture's BT.709 values are converted to BT.601.
// `field`: the picture is interlaced and shown at that field's moment, one
// row per row pair (merge_fields; -1: a whole picture).
SwsContext* inner_scaler(CachedScaler& scaler, const PictureGeometry& g, int format, int ow, int oh, bool src_full,
                         bool hd_to_sd, int field) {
    int sw = g.iw - g.crop_left - g.crop_right;
    int sh = field >= 0 ? field_picture_rows(g, format, field) : g.ih - g.crop_top - g.crop_bottom;
    const int dw = ow - g.pad_left - g.pad_right, dh = oh - g.pad_top - g.pad_bottom;
    if (halves_first(sw, sh, format, dw, dh, field)) {
        sw /= 2;
        sh /= 2;
    }
    return scaler.get(sw, sh, format, dw, dh, AV_PIX_FMT_YUV420P, SWS_BICUBIC, src_full, hd_to_sd);
}

// Whether pictures like `pic` change matrix on their way into a `w` × `h`
// output: HD pictures into SD outputs, which a PSP decodes as BT.601.
bool converts_to_sd_matrix(const AVFrame* pic, int w, int h) {
    return hd_matrix(pic) && w <= 720 && h <= 576;
}

// Scales the region of `pic` inside the crop bands (with `field` >= 0, its
// rows at that field's moment) into the rectangle of `w` (YUV 4:2:0, the
// encoder's size) inside the pad bands. False when the library cannot
// convert the picture's format.
bool scale_inner(CachedScaler& scaler, const PictureGeometry& g, const AVFrame* pic, AVFrame* w, bool hd_to_sd,
                 int field) {
    int sh = field >= 0 ? field_picture_rows(g, pic->format, field) : g.ih - g.crop_top - g.crop_bottom;
    if (sh <= 0) return false;
    SwsContext* c =
        inner_scaler(scaler, g, pic->format, w->width, w->height, full_range_unmarked(pic), hd_to_sd, field);
    if (!c) return false;
    const uint8_t* src[4];
    int src_ls[4];
    crop_planes(pic, g.crop_top, g.crop_left, src, src_ls);
    const int sw = g.iw - g.crop_left - g.crop_right;
    if (field >= 0 && merges_fields(pic->format)) {
        // The crop starts on a top-field row of every plane (merged_rows).
        const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(pic->format));
        const int region = g.ih - g.crop_top - g.crop_bottom;
        int offset[4] = {0, 0, 0, 0}, plane_w[4] = {0, 0, 0, 0}, plane_h[4] = {0, 0, 0, 0}, out_h[4] = {0, 0, 0, 0};
        size_t total = 0;
        for (int p = 0; p < 4 && src[p]; ++p) {
            const bool chroma = (p == 1 || p == 2) && d->nb_components >= 3;
            plane_w[p] = chroma ? -((-sw) >> d->log2_chroma_w) : sw;
            plane_h[p] = chroma ? -((-region) >> d->log2_chroma_h) : region;
            out_h[p] = chroma ? -((-sh) >> d->log2_chroma_h) : sh;
            offset[p] = static_cast<int>(total);
            total += static_cast<size_t>((plane_w[p] + 63) & ~63) * out_h[p];
        }
        scaler.scratch.resize(total);
        ProfileTimer t(process().profile.scale_us);
        for (int p = 0; p < 4 && src[p]; ++p) {
            uint8_t* out = scaler.scratch.data() + offset[p];
            const int out_ls = (plane_w[p] + 63) & ~63;
            merge_fields(src[p], src_ls[p], plane_h[p], plane_w[p], field, out, out_ls, out_h[p]);
            src[p] = out;
            src_ls[p] = out_ls;
        }
    } else if (field >= 0) {
        if (field > 0)  // the crop starts on a top-field row of every plane (field_rows)
            for (int p = 0; p < 4; ++p)
                if (src[p]) src[p] += src_ls[p];
        for (int p = 0; p < 4; ++p) src_ls[p] *= 2;
    }
    if (halves_first(sw, sh, pic->format, w->width - g.pad_left - g.pad_right, w->height - g.pad_top - g.pad_bottom,
                     field)) {
        const int hw = sw / 2, hh = sh / 2, cw = (hw + 1) / 2, ch = (hh + 1) / 2;
        const int hls = (hw + 63) & ~63, cls = (cw + 63) & ~63;
        scaler.scratch.resize(static_cast<size_t>(hls) * hh + 2 * static_cast<size_t>(cls) * ch);
        uint8_t* h[3] = {scaler.scratch.data(), scaler.scratch.data() + static_cast<size_t>(hls) * hh,
                         scaler.scratch.data() + static_cast<size_t>(hls) * hh + static_cast<size_t>(cls) * ch};
        {
            ProfileTimer t(process().profile.scale_us);
            halve_plane(src[0], src_ls[0], sw, sh, h[0], hls, hw, hh);
            for (int p = 1; p < 3; ++p) halve_plane(src[p], src_ls[p], (sw + 1) / 2, (sh + 1) / 2, h[p], cls, cw, ch);
        }
        for (int p = 0; p < 3; ++p) src[p] = h[p];
        src_ls[0] = hls;
        src_ls[1] = src_ls[2] = cls;
        sh = hh;
    }
    uint8_t* dst[4] = {w->data[0] + static_cast<ptrdiff_t>(g.pad_top) * w->linesize[0] + g.pad_left,
                       w->data[1] + static_cast<ptrdiff_t>(g.pad_top / 2) * w->linesize[1] + g.pad_left / 2,
                       w->data[2] + static_cast<ptrdiff_t>(g.pad_top / 2) * w->linesize[2] + g.pad_left / 2, nullptr};
    ProfileTimer t(process().profile.scale_us);
    sws_scale(c, src, src_ls, 0, sh, dst, w->linesize);
    return true;
}

// How far the clock moves on per picture, in µs (0: no rate known).
int64_t clock_step(const InputStreamState& ist) {
    AVRational r = ist.dec ? ist.dec->framerate : AVRational{0, 1};
    if (r.num <= 0 || r.den <= 0) r = ist.st->avg_frame_rate;
    if (r.num <= 0 || r.den <= 0) r = ist.st->r_frame_rate;
    return r.num > 0 && r.den > 0 ? static_cast<int64_t>(1000000) * r.den / r.num : 0;
}

void frame_rate_step(InputStreamState& ist) {
    InputStreamState::PictureClock& c = ist.clock;
    if (c.next_pts != AV_NOPTS_VALUE) c.next_pts += clock_step(ist);
}

// Applies the stamps up to and including the one numbered `upto` (all of
// them when `upto` is negative), as a single-threaded run would have met them.
void apply_stamps(InputStreamState& ist, int64_t upto) {
    using Stamp = InputStreamState::PacketStamp;
    InputStreamState::PictureClock& c = ist.clock;
    while (!c.stamps.empty() && (upto < 0 || c.stamps.front().seq <= upto)) {
        const Stamp& st = c.stamps.front();
        c.ts_offset = st.ts_offset;
        switch (st.kind) {
        case Stamp::Kind::jump:
            if (c.next_pts != AV_NOPTS_VALUE) c.next_pts += st.jump;
            break;
        case Stamp::Kind::packet:
            if (st.dts != AV_NOPTS_VALUE) c.pts = c.next_pts = st.dts;
            c.in_packet = 0;
            break;
        case Stamp::Kind::flush:
            if (c.next_pts != AV_NOPTS_VALUE) c.pts = c.next_pts;
            c.in_packet = 0;
            break;
        }
        c.stamps.pop_front();
    }
}

// The clock at a picture the decoder returned, `seq` being the stamp number
// it carries (anything else: the packet just sent returned it).
void clock_picture(InputStreamState& ist, int64_t seq) {
    InputStreamState::PictureClock& c = ist.clock;
    const bool known = seq >= 0 && seq < c.next_seq;
    apply_stamps(ist, known ? seq : -1);
    if (c.in_packet > 0 && c.next_pts != AV_NOPTS_VALUE) c.pts = c.next_pts;
    ++c.in_packet;
    frame_rate_step(ist);
}

bool picture_passes(const Transcode& tc, const InputStreamState& ist) {
    const int64_t start = settings().start_time;
    return start == 0 || ist.clock.pts - tc.files[ist.file_index].start_correction >= start;
}

// µs from the output start.
int64_t picture_time(const Transcode& tc, const InputStreamState& ist) {
    const InputFileState& fs = tc.files[ist.file_index];
    return ist.clock.pts - fs.start_correction + ist.clock.ts_offset - settings().start_time;
}

// A copy of a decoded picture in memory of its own, so that the decoder's
// buffer goes back to it at once, exactly as on one thread. Null on failure.
av::FramePtr own_copy(PicturePool& pool, const AVFrame* pic) {
    const AVPixelFormat fmt = static_cast<AVPixelFormat>(pic->format);
    av::FramePtr c = pool.get(pic->width, pic->height, fmt);
    if (!c && !alloc_picture(c, pic->width, pic->height, fmt)) return {};
    if (av_frame_copy(c.get(), pic) < 0 || av_frame_copy_props(c.get(), pic) < 0) return {};
    return c;
}

// Encodes one frame (null: drain) and writes what comes out. Returns the size
// of the last packet written.
int encode_video(Transcode& tc, OutputStreamState& o, const AVFrame* frame, bool stats) {
    int ret;
    {
        ProfileTimer t(process().profile.encode_us);
        ret = avcodec_send_frame(o.enc, frame);
    }
    if (ret < 0 && ret != AVERROR_EOF) return 0;
    int last = 0;
    for (;;) {
        {
            ProfileTimer t(process().profile.encode_us);
            ret = avcodec_receive_packet(o.enc, tc.out_pkt.get());
        }
        if (ret < 0) break;
        const int size = tc.out_pkt->size;
        run().video_size += size;
        if (o.logfile && o.enc->stats_out) fputs(o.enc->stats_out, o.logfile.get());
        if (stats && settings().do_vstats && size > 0) write_video_stats(o, tc.out_pkt.get(), size);
        if (tc.out_pkt->duration <= 0 && o.rate.num > 0 && o.rate.den > 0)
            tc.out_pkt->duration = av_rescale_q(1, av_inv_q(o.rate), o.enc->time_base);
        send_packet(tc, o, tc.out_pkt.get(), o.enc->time_base);
        last = size;
    }
    return last;
}

// write_video_frames: emits picture P for output stream O (0, 1 or n times);
// quality is that of the decoded picture (-sameq).
// `scaled`, when given, is P already scaled for o on the decoding side.
int write_video_frames(Transcode& tc, OutputStreamState& o, int quality, const AVFrame* P, const AVFrame* scaled,
                       int field) {
    EngineSettings& s = settings();
    RunState& r = run();
    VsyncDecision d = vsync_decision(o.input_time, o.rate, o.out_pos, s.video_sync_method);
    o.out_pos = d.position;
    if (d.dropped) {
        ++r.nb_frames_drop;
        if (s.verbose > 2) msg("*** drop!\n");
    }
    if (d.duplicated > 0) {
        r.nb_frames_dup += d.duplicated;
        if (s.verbose > 2) msg("*** %d dup!\n", d.duplicated);
    }
    int n = d.frames;
    int64_t room = static_cast<int64_t>(s.max_frames[0]) - o.frames_written;
    if (s.recording_time > 0 && o.rate.num > 0 && o.rate.den > 0) {
        // No frame starts at or after the recording time (-t).
        const double t_frames = static_cast<double>(s.recording_time) / 1000000.0 * o.rate.num / o.rate.den;
        room = std::min<int64_t>(room, static_cast<int64_t>(std::ceil(t_frames - 1e-6)) - o.out_pos);
    }
    if (n > room) n = static_cast<int>(room);
    if (n <= 0) return 0;

    if (P->width != o.geo.iw || P->height != o.geo.ih) {
        if (!configure_video_geometry(o, P->width, P->height)) return 0;
    }
    // The matrix follows the decoded picture's description (a picture
    // converted to the target format first no longer carries it); it
    // changes in the scaler, which such pictures go through whatever their
    // size.
    const bool hd_to_sd = converts_to_sd_matrix(P, o.enc->width, o.enc->height);
    const Geometry geometry = hd_to_sd ? Geometry::scale : o.geo.geometry;
    const bool to_420 = geometry == Geometry::scale || geometry == Geometry::pad_only;
    const AVPixelFormat target = to_420 ? AV_PIX_FMT_YUV420P : o.enc->pix_fmt;
    const AVFrame* pic = P;
    const bool scale_direct = geometry == Geometry::scale && croppable(static_cast<AVPixelFormat>(P->format));
    if (!scale_direct || o.enc->pix_fmt != AV_PIX_FMT_YUV420P || (scaled && (scaled->width != o.enc->width ||
                                                                             scaled->height != o.enc->height)))
        scaled = nullptr;
    if (!scaled && !P->data[0]) return 0;  // only the scaled picture came, and it does not fit
    // A full-range picture in a format of the video range is brought into
    // the video range even where nothing else changes.
    if ((P->format != target || full_range_unmarked(P)) && !scale_direct) {
        pic = convert_picture(o.to_target, o.target_pic, P, target, P->width, P->height);
        if (!pic) {
            if (s.verbose >= 0) msg("pixel format conversion not handled\n");
            return 0;
        }
    }

    av::FramePtr view;  // crop-only view of pic
    const AVFrame* final_pic = pic;
    if (scaled) {
        // Scaled on the decoding side, whose scaler keeps quiet: the scaler
        // is made here all the same, at the picture where a run on one thread
        // makes it, and says what it says there.
        inner_scaler(o.scaler, o.geo, P->format, o.enc->width, o.enc->height, full_range_unmarked(P), hd_to_sd,
                     field);
        final_pic = scaled;
    } else if (geometry == Geometry::scale || geometry == Geometry::pad_only) {
        if (!alloc_picture(o.work, o.enc->width, o.enc->height, AV_PIX_FMT_YUV420P)) return 0;
        AVFrame* w = o.work.get();
        if (geometry == Geometry::scale) {
            if (!scale_inner(o.scaler, o.geo, pic, w, hd_to_sd, pic == P ? field : -1)) {
                if (s.verbose >= 0) msg("pixel format conversion not handled\n");
                return 0;
            }
        } else {
            const int rows = w->height - o.geo.pad_top - o.geo.pad_bottom;
            for (int p = 0; p < 3; ++p) {
                const int sh = p ? 1 : 0;
                const int prow = rows >> sh;
                const int pw = std::min(pic->width >> sh, (w->width - (o.geo.pad_left >> sh)));
                const int ph = std::min(prow, pic->height >> sh);
                for (int y = 0; y < ph && pw > 0; ++y)
                    memcpy(w->data[p] + static_cast<ptrdiff_t>(y + (o.geo.pad_top >> sh)) * w->linesize[p] + (o.geo.pad_left >> sh),
                           pic->data[p] + static_cast<ptrdiff_t>(y) * pic->linesize[p], static_cast<size_t>(pw));
            }
        }
        if (o.geo.pad_top || o.geo.pad_bottom || o.geo.pad_left || o.geo.pad_right)
            fill_pad_bands(w, o.geo.pad_top, o.geo.pad_bottom, o.geo.pad_left, o.geo.pad_right, s.padcolor);
        final_pic = w;
        if (o.enc->pix_fmt != AV_PIX_FMT_YUV420P) {
            final_pic = convert_picture(o.to_encoder, o.encoder_pic, w, o.enc->pix_fmt, w->width, w->height);
            if (!final_pic) {
                if (s.verbose >= 0) msg("pixel format conversion not handled\n");
                return 0;
            }
        }
    } else if (geometry == Geometry::crop_only) {
        view = av::make_frame();
        if (!view || av_frame_ref(view.get(), pic) < 0) return 0;
        const uint8_t* data[4];
        int ls[4];
        crop_planes(pic, o.geo.crop_top, o.geo.crop_left, data, ls);
        for (int p = 0; p < 4; ++p) view->data[p] = const_cast<uint8_t*>(data[p]);
        view->width = o.enc->width;
        view->height = o.enc->height;
        final_pic = view.get();
    }

    if (o.subtitles) final_pic = burn_subtitles(o, final_pic, o.input_time);

    int size = 0;
    for (int k = 0; k < n; ++k) {
        if (!o.enc_frame) o.enc_frame = av::make_frame();
        AVFrame* f = o.enc_frame.get();
        if (!f || av_frame_ref(f, final_pic) < 0) return size;
        f->interlaced_frame = P->interlaced_frame;
        if (s.do_interlace_dct || s.do_interlace_me)
            f->top_field_first = s.top_field_first == -1 ? P->top_field_first : s.top_field_first;
        f->quality = o.same_quality ? quality : static_cast<int>(o.quality);
        f->pict_type = s.me_threshold ? P->pict_type : AV_PICTURE_TYPE_NONE;
        f->key_frame = 0;
        f->pts = av_rescale_q(o.out_pos, av_inv_q(o.rate), o.enc->time_base);
        f->sample_aspect_ratio = o.enc->sample_aspect_ratio;
        ++o.frames_written;  // counted before the stats line of this frame
        size = encode_video(tc, o, f, true);
        av_frame_unref(f);
        ++o.out_pos;
    }
    return size;
}

// Decoding side of a threaded run: follows the encoding side's frame-rate
// decisions for the output stream the input's pictures are scaled for and,
// while the encoding side has pictures waiting (or, with the decoder on
// threads of its own, every other picture), scales (and pads) each
// picture that stream will encode, the way write_video_frames would: the
// sides share the scaling as their loads stand, and a picture read right
// after it was decoded costs less than one read from another core. Only the
// output's settings and encoder size are read here, which stay as they are
// while the threads run; any picture not scaled here is scaled by the
// encoding side, to the same bytes.
void prescale_picture(Transcode& tc, InputStreamState& ist, Work& w) {
    InputStreamState::Prescale& ps = ist.prescale;
    const OutputStreamState& o = tc.ost[ps.ost];
    const VsyncDecision d = vsync_decision(w.input_time, o.rate, ps.out_pos, settings().video_sync_method);
    ps.out_pos = d.position;
    if (d.frames <= 0) return;  // dropped by the encoding side
    ps.out_pos += d.frames;
    // With the decoder on threads of its own this thread has little else to
    // do, and it scales every other picture; the encoding side, the rest.
    const bool turn = ist.frame_threads && ps.pictures++ % 2 == 0;
    if (!turn && !encoding_side_behind(tc)) return;
    const AVFrame* pic = w.picture.get();
    if (!croppable(static_cast<AVPixelFormat>(pic->format))) return;
    const int ow = o.enc->width, oh = o.enc->height;
    if (pic->width != ps.geo.iw || pic->height != ps.geo.ih) {
        ps.geo = picture_geometry(ow, oh, pic->width, pic->height);
        ps.scaler.reset();
    }
    ps.scaler.quiet = true;
    if (ps.geo.geometry != Geometry::scale) return;
    av::FramePtr scaled = ps.pool.get(ow, oh, AV_PIX_FMT_YUV420P);
    if (!scaled) return;
    const bool padded = ps.geo.pad_top || ps.geo.pad_bottom || ps.geo.pad_left || ps.geo.pad_right;
    if (padded) {
        const int black[3] = {16, 128, 128};
        fill_pad_bands(scaled.get(), oh, 0, 0, 0, black);  // whole picture, as a new work picture starts
    }
    if (!scale_inner(ps.scaler, ps.geo, pic, scaled.get(), converts_to_sd_matrix(pic, ow, oh), w.field)) return;
    if (padded)
        fill_pad_bands(scaled.get(), ps.geo.pad_top, ps.geo.pad_bottom, ps.geo.pad_left, ps.geo.pad_right,
                       settings().padcolor);
    w.scaled = std::move(scaled);
    w.scaled_for = ps.ost;
    // The encoding side reads only the decoded picture's properties now: its
    // memory goes back to the decoder at once, where it is used again while
    // still in this core's cache.
    av::FramePtr props = av::make_frame();
    if (props && av_frame_copy_props(props.get(), pic) >= 0) {
        props->width = pic->width;
        props->height = pic->height;
        props->format = pic->format;
        w.picture = std::move(props);
    }
}

// The size an HDR picture is tone mapped at: the encoder's picture inside
// its pad bands when the input feeds one video output and no crop is set
// (the scaler then has nothing left to do), else the picture's own size.
void tone_map_size(const Transcode& tc, const InputStreamState& ist, const AVFrame* pic, int* w, int* h) {
    const EngineSettings& s = settings();
    *w = pic->width;
    *h = pic->height;
    if (s.frame_topBand > 0 || s.frame_bottomBand > 0 || s.frame_leftBand > 0 || s.frame_rightBand > 0) return;
    const OutputStreamState* video = nullptr;
    for (int index : ist.outputs) {
        const OutputStreamState& o = tc.ost[index];
        if (!o.encoding_needed || !o.enc || o.enc->codec_type != AVMEDIA_TYPE_VIDEO) continue;
        if (video) return;
        video = &o;
    }
    if (!video) return;
    const PictureGeometry g = picture_geometry(video->enc->width, video->enc->height, pic->width, pic->height);
    const int dw = video->enc->width - g.pad_left - g.pad_right, dh = video->enc->height - g.pad_top - g.pad_bottom;
    if (dw > 0 && dh > 0 && dw <= pic->width && dh <= pic->height) {
        *w = dw;
        *h = dh;
    }
}

bool build_tone_map(InputStreamState& ist, const AVFrame* f, int w, int h) {
    ist.tone_graph.reset(avfilter_graph_alloc());
    ist.tone_src = ist.tone_sink = nullptr;
    if (!ist.tone_graph) return false;
    AVFilterGraph* g = ist.tone_graph.get();
    g->nb_threads = 1;
    const std::string args = buffer_source_args(f);
    AVFilterInOut* outputs = avfilter_inout_alloc();
    AVFilterInOut* inputs = avfilter_inout_alloc();
    bool ok = outputs && inputs &&
              avfilter_graph_create_filter(&ist.tone_src, avfilter_get_by_name("buffer"), "in", args.c_str(), nullptr, g) >= 0 &&
              avfilter_graph_create_filter(&ist.tone_sink, avfilter_get_by_name("buffersink"), "out", nullptr,
                                           nullptr, g) >= 0;
    if (ok) {
        outputs->name = av_strdup("in");
        outputs->filter_ctx = ist.tone_src;
        inputs->name = av_strdup("out");
        inputs->filter_ctx = ist.tone_sink;
        const std::string chain = tone_map_chain(f, w, h);
        ok = avfilter_graph_parse_ptr(g, chain.c_str(), &inputs, &outputs, nullptr) >= 0 &&
             avfilter_graph_config(g, nullptr) >= 0;
    }
    avfilter_inout_free(&inputs);
    avfilter_inout_free(&outputs);
    if (!ok) {
        ist.tone_graph.reset();
        ist.tone_src = ist.tone_sink = nullptr;
    }
    return ok;
}

// The picture in SDR BT.709 at the size tone_map_size gives; null when it
// cannot be made (the picture then goes on as it is).
const AVFrame* tone_map_picture(const Transcode& tc, InputStreamState& ist, const AVFrame* pic) {
    if (ist.tone_failed) return nullptr;
    int w = 0, h = 0;
    tone_map_size(tc, ist, pic, &w, &h);
    const int key[6] = {pic->width,
                       pic->height,
                       pic->format,
                       av::raw_value(pic->color_trc),
                       av::raw_value(pic->color_primaries),
                       av::raw_value(pic->colorspace)};
    if (!ist.tone_graph || !std::equal(key, key + 6, ist.tone_key)) {
        if (!build_tone_map(ist, pic, w, h)) {
            ist.tone_failed = true;
            if (settings().verbose >= 0) msg("HDR pictures cannot be converted to SDR; they are encoded as they are\n");
            return nullptr;
        }
        std::copy(key, key + 6, ist.tone_key);
    }
    if (!ist.tone_frame) ist.tone_frame = av::make_frame();
    if (!ist.tone_frame) return nullptr;
    av_frame_unref(ist.tone_frame.get());
    ProfileTimer t(process().profile.scale_us);
    if (av_buffersrc_add_frame_flags(ist.tone_src, const_cast<AVFrame*>(pic), AV_BUFFERSRC_FLAG_KEEP_REF) < 0 ||
        av_buffersink_get_frame(ist.tone_sink, ist.tone_frame.get()) < 0)
        return nullptr;
    ist.tone_frame->reordered_opaque = pic->reordered_opaque;
    describe_as_sdr(ist.tone_frame.get());
    return ist.tone_frame.get();
}

// Sends one decoded (and maybe deinterlaced) picture on to the encoding
// side, turned upright first. A picture that cannot be turned goes on as it is.
// `field` >= 0: the scaler shows it at that field's moment (see scaler_field).
void deliver_picture(Transcode& tc, InputStreamState& ist, const AVFrame* pic, int field = -1) {
    const int64_t source = pic->reordered_opaque;
    if (const AVFrame* upright = ist.upright.turn(pic)) pic = upright;
    if (settings().tone_map && needs_tone_mapping(pic))
        if (const AVFrame* sdr = tone_map_picture(tc, ist, pic)) pic = sdr;
    Work w;
    w.kind = Work::Kind::picture;
    w.ist = static_cast<int>(&ist - tc.ist.data());
    w.source = source >= 0 && source < ist.clock.next_seq ? source : -1;
    w.passes = picture_passes(tc, ist);
    w.time_us = picture_time(tc, ist);
    w.input_time = static_cast<double>(w.time_us) / 1000000.0;
    w.step_us = clock_step(ist);
    if (!w.passes) return;  // before the output start nothing is encoded
    w.quality = ist.quality;
    w.picture.reset(av_frame_clone(pic));
    if (!w.picture) return;
    if (field >= 0) {
        w.field = field;
        w.picture->interlaced_frame = 0;  // what goes on is one moment, as from the filter
    }
    if (tc.pipe) {
        if (ist.prescale.ost >= 0) prescale_picture(tc, ist, w);
        // A picture that waits for the encoding side must not hold the
        // decoder's memory: which buffer the decoder gets next, and so what
        // a damaged picture shows where it is concealed, would depend on how
        // the threads ran. (A decoder on threads of its own depends on their
        // timing anyway; a damaged run of it is made again on one thread.)
        if (w.picture->buf[0] && !ist.frame_threads) {
            av::FramePtr copy = own_copy(ist.copies, w.picture.get());
            if (!copy) return;
            w.picture = std::move(copy);
        }
    }
    to_encoder(tc, std::move(w));
}

bool build_deinterlacer(InputStreamState& ist, const AVFrame* f) {
    ist.deint_graph.reset(avfilter_graph_alloc());
    ist.deint_src = ist.deint_sink = nullptr;
    ist.deint_w = f->width;
    ist.deint_h = f->height;
    ist.deint_fmt = f->format;
    if (!ist.deint_graph) return false;
    AVFilterGraph* g = ist.deint_graph.get();
    g->nb_threads = 1;
    const std::string args = buffer_source_args(f);
    const char* yadif_args = ist.deint_parity == 1   ? "mode=send_frame:parity=bff:deint=all"
                             : ist.deint_parity == 0 ? "mode=send_frame:parity=tff:deint=all"
                                                     : "mode=send_frame:parity=auto:deint=all";
    AVFilterContext* yadif = nullptr;
    if (avfilter_graph_create_filter(&ist.deint_src, avfilter_get_by_name("buffer"), "in", args.c_str(), nullptr, g) < 0 ||
        avfilter_graph_create_filter(&yadif, avfilter_get_by_name("yadif"), "deinterlace", yadif_args, nullptr, g) <
            0 ||
        avfilter_graph_create_filter(&ist.deint_sink, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr,
                                     g) < 0 ||
        avfilter_link(ist.deint_src, 0, yadif, 0) < 0 || avfilter_link(yadif, 0, ist.deint_sink, 0) < 0 ||
        avfilter_graph_config(g, nullptr) < 0) {
        ist.deint_graph.reset();
        ist.deint_src = ist.deint_sink = nullptr;
        return false;
    }
    return true;
}

// Pulls deinterlaced pictures out of the graph and sends them on; each
// carries the input timestamp of its source picture.
void drain_deinterlacer(Transcode& tc, InputStreamState& ist) {
    if (!ist.deint_sink) return;
    if (!ist.deint_frame) ist.deint_frame = av::make_frame();
    if (!ist.deint_frame) return;
    while (av_buffersink_get_frame(ist.deint_sink, ist.deint_frame.get()) >= 0) {
        if (ist.deint_frame->pts != AV_NOPTS_VALUE)
            ist.clock.pts = av_rescale_q(ist.deint_frame->pts, av_buffersink_get_time_base(ist.deint_sink), AV_TIME_BASE_Q);
        deliver_picture(tc, ist, ist.deint_frame.get());
        av_frame_unref(ist.deint_frame.get());
    }
}

// Whether the stream's pictures go through the deinterlacer: with -deinterlace
// or -deint on always; with -deint auto (the default) when the stream's
// field order or its first picture says it is interlaced, decided once for
// the stream so that its pictures all take the same way.
bool wants_deinterlacing(InputStreamState& ist, const AVFrame* f) {
    const EngineSettings& s = settings();
    if (s.do_deinterlace || s.deinterlace_mode == "on") return true;
    if (s.deinterlace_mode == "off") return false;
    if (ist.deint_decided < 0) {
        const int order = ist.dec ? av::raw_value(ist.dec->field_order) : AV_FIELD_UNKNOWN;
        const bool fields = order == AV_FIELD_TT || order == AV_FIELD_BB || order == AV_FIELD_TB || order == AV_FIELD_BT;
        ist.deint_decided = fields || f->interlaced_frame ? 1 : 0;
    }
    return ist.deint_decided == 1;
}

// Deinterlacing in the scaler: where the output's picture has no more rows
// than one field of the source (a 576-line recording into 272 rows), the
// rows a motion-adaptive filter rebuilds between a field's rows cannot show
// in it. The scaler then gets one row per row pair at the first field's
// moment (merge_fields; for other depths than 8 bits, the first field's
// rows alone): one picture per frame, as from the filter, for less than
// scaling the whole frame. Taller outputs, pictures that are turned or tone
// mapped first (both change the rows), and inputs feeding several video
// outputs go through the filter. Returns the first field (0 top, 1 bottom)
// or -1.
int scaler_field(const Transcode& tc, const InputStreamState& ist, const AVFrame* f) {
    if (!lighter_step_wanted("fields") || !ist.upright.orientation().upright() ||
        !croppable(static_cast<AVPixelFormat>(f->format)) || (settings().tone_map && needs_tone_mapping(f)))
        return -1;
    const OutputStreamState* video = nullptr;
    for (int index : ist.outputs) {
        const OutputStreamState& o = tc.ost[index];
        if (!o.encoding_needed || !o.enc || o.enc->codec_type != AVMEDIA_TYPE_VIDEO) continue;
        if (video) return -1;
        video = &o;
    }
    if (!video) return -1;
    const PictureGeometry g = picture_geometry(video->enc->width, video->enc->height, f->width, f->height);
    if (g.geometry != Geometry::scale) return -1;
    const int field = ist.deint_parity >= 0 ? ist.deint_parity : f->top_field_first ? 0 : 1;
    const int rows = field_picture_rows(g, f->format, field);
    return rows > 0 && video->enc->height - g.pad_top - g.pad_bottom <= rows ? field : -1;
}

// deinterlace_picture: hands the picture to the deinterlacer. False when
// deinterlacing is not possible; the caller then uses the picture as it is.
bool deinterlace_picture(Transcode& tc, InputStreamState& ist, AVFrame* f) {
    const int field = scaler_field(tc, ist, f);
    if (field >= 0) {
        if (ist.deint_graph) {  // the filter's pictures go first
            if (av_buffersrc_add_frame(ist.deint_src, nullptr) >= 0) drain_deinterlacer(tc, ist);
            ist.deint_graph.reset();
            ist.deint_src = ist.deint_sink = nullptr;
        }
        deliver_picture(tc, ist, f, field);
        return true;
    }
    if (ist.deint_failed) return false;
    if (!ist.deint_graph || f->width != ist.deint_w || f->height != ist.deint_h || f->format != ist.deint_fmt) {
        if (ist.deint_graph) {  // the picture changed: finish the old graph first
            if (av_buffersrc_add_frame(ist.deint_src, nullptr) >= 0) drain_deinterlacer(tc, ist);
        }
        if (!build_deinterlacer(ist, f)) {
            ist.deint_failed = true;
            return false;
        }
    }
    f->pts = ist.clock.pts;
    if (av_buffersrc_add_frame_flags(ist.deint_src, f, AV_BUFFERSRC_FLAG_KEEP_REF) < 0) return false;
    drain_deinterlacer(tc, ist);
    return true;
}

}  // namespace

void encode_picture(Transcode& tc, Work& w) {
    if (static_cast<size_t>(w.ist) < tc.last_picture.size()) tc.last_picture[w.ist] = w.time_us;
    const InputStreamState& ist = tc.ist[w.ist];
    for (int index : ist.outputs) {
        OutputStreamState& o = tc.ost[index];
        if (!o.encoding_needed || !w.passes) continue;
        o.input_time = w.input_time;
        write_video_frames(tc, o, w.quality, w.picture.get(), w.scaled_for == index ? w.scaled.get() : nullptr,
                           w.field);
        // Keep a silent audio track of the same file level with the video.
        for (OutputStreamState& q : tc.ost)
            if (q.silent && q.file_index == o.file_index) feed_silence(tc, q, output_time(o));
    }
}

PictureGeometry picture_geometry(int ow, int oh, int iw, int ih) {
    const EngineSettings& s = settings();
    PictureGeometry g;
    g.iw = iw;
    g.ih = ih;
    g.crop_top = std::max(0, s.frame_topBand);
    g.crop_bottom = std::max(0, s.frame_bottomBand);
    g.crop_left = std::max(0, s.frame_leftBand);
    g.crop_right = std::max(0, s.frame_rightBand);
    if (int64_t(g.crop_left) + g.crop_right >= iw) g.crop_left = g.crop_right = 0;
    if (int64_t(g.crop_top) + g.crop_bottom >= ih) g.crop_top = g.crop_bottom = 0;
    g.pad_top = std::max(0, s.frame_padtop);
    g.pad_bottom = std::max(0, s.frame_padbottom);
    g.pad_left = std::max(0, s.frame_padleft);
    g.pad_right = std::max(0, s.frame_padright);
    if (int64_t(g.pad_left) + g.pad_right >= ow) g.pad_left = g.pad_right = 0;
    if (int64_t(g.pad_top) + g.pad_bottom >= oh) g.pad_top = g.pad_bottom = 0;
    const bool no_crop = !(g.crop_top | g.crop_bottom | g.crop_left | g.crop_right);
    const bool no_pad = !(g.pad_top | g.pad_bottom | g.pad_left | g.pad_right);
    if (ow == iw && oh == ih && no_crop && no_pad) {
        g.geometry = Geometry::untouched;
    } else if (no_pad && ow == iw - (g.crop_left + g.crop_right) && oh == ih - (g.crop_top + g.crop_bottom)) {
        g.geometry = Geometry::crop_only;
    } else if (no_crop && ow == iw + g.pad_left + g.pad_right && oh == ih + g.pad_top + g.pad_bottom) {
        g.geometry = Geometry::pad_only;
    } else {
        g.geometry = Geometry::scale;
    }
    return g;
}

bool configure_video_geometry(OutputStreamState& o, int iw, int ih) {
    const int ow = o.enc->width, oh = o.enc->height;
    o.geo = picture_geometry(ow, oh, iw, ih);
    o.scaler.reset();
    if (o.geo.geometry == Geometry::pad_only || o.geo.geometry == Geometry::scale) {
        if (!alloc_picture(o.work, ow, oh, AV_PIX_FMT_YUV420P)) return false;
        const int black[3] = {16, 128, 128};
        fill_pad_bands(o.work.get(), oh, 0, 0, 0, black);  // whole picture
    }
    return true;
}

int decode_video_packet(Transcode& tc, InputStreamState& ist, const AVPacket* pkt) {
    using Stamp = InputStreamState::PacketStamp;
    AVCodecContext* dec = ist.dec;
    if (!dec || !ist.decoder_open) return AVERROR(EINVAL);
    InputStreamState::PictureClock& c = ist.clock;
    Stamp stamp;
    stamp.seq = c.next_seq++;
    stamp.ts_offset = tc.files[ist.file_index].ts_offset;
    const AVPacket* send = pkt;
    if (pkt) {
        stamp.dts = pkt->dts != AV_NOPTS_VALUE ? av_rescale_q(pkt->dts, ist.st->time_base, AV_TIME_BASE_Q)
                                               : AV_NOPTS_VALUE;
        // The decoder hands the packet's decoding timestamp on to the
        // picture this packet returns: it carries the stamp's number.
        if (!ist.stamped) ist.stamped = av::make_packet();
        if (ist.stamped && av_packet_ref(ist.stamped.get(), pkt) >= 0) {
            ist.stamped->dts = stamp.seq;
            send = ist.stamped.get();
        }
        // It also carries the stamp of the packet it was decoded from,
        // whatever packet returns it.
        dec->reordered_opaque = stamp.seq;
    } else {
        stamp.kind = Stamp::Kind::flush;
    }
    c.stamps.push_back(stamp);
    int ret;
    {
        ProfileTimer t(process().profile.decode_us);
        ret = avcodec_send_packet(dec, send);
    }
    if (send != pkt) av_packet_unref(ist.stamped.get());
    if (ret < 0 && ret != AVERROR_EOF && ret != AVERROR(EAGAIN)) {
        if (ist.decoder_threads()) damage_on_decoder_threads(tc);
        return ret;
    }
    int pictures = 0;
    AVFrame* f = ist.frame.get();
    for (;;) {
        {
            ProfileTimer t(process().profile.decode_us);
            ret = avcodec_receive_frame(dec, f);
        }
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) break;
        if (ret < 0) {
            if (ist.decoder_threads()) damage_on_decoder_threads(tc);
            return ret;
        }
        if (ist.decoder_threads() && (f->decode_error_flags != 0 || (f->flags & AV_FRAME_FLAG_CORRUPT) ||
                                      (ist.marked_pictures && picture_left_undecoded(f)))) {
            damage_on_decoder_threads(tc);
            av_frame_unref(f);
            return pictures;
        }
        ++pictures;
        clock_picture(ist, f->pkt_dts);
        ist.quality = f->quality;
        if (!wants_deinterlacing(ist, f) || !deinterlace_picture(tc, ist, f)) deliver_picture(tc, ist, f);
        av_frame_unref(f);
    }
    if (!pkt) {
        apply_stamps(ist, -1);
        if (ist.deint_graph) {  // end of stream: the deinterlacer's last picture
            if (av_buffersrc_add_frame(ist.deint_src, nullptr) >= 0) drain_deinterlacer(tc, ist);
        }
    }
    return pictures;
}

bool drained_after_stop(const Transcode& tc, Work& w) {
    if (w.kind != Work::Kind::picture || w.source < 0 || static_cast<size_t>(w.ist) >= tc.video_read.size() ||
        w.source >= tc.video_read[w.ist])
        return false;
    // On one thread the decoder gives these pictures up at the stop, and the
    // clock steps on from the last picture by one picture each; here
    // pictures of later packets, which are not encoded, came between.
    if (tc.last_picture[w.ist] != AV_NOPTS_VALUE && w.step_us > 0) {
        w.time_us = tc.last_picture[w.ist] + w.step_us;
        w.input_time = static_cast<double>(w.time_us) / 1000000.0;
    }
    return true;
}

void damage_on_decoder_threads(Transcode& tc) {
    process().damage_on_decoder_threads = true;
    tc.read_abort = true;  // the rest of this making is not needed
}

void clock_jump(InputStreamState& ist, int64_t delta, int64_t ts_offset) {
    InputStreamState::PacketStamp stamp;
    stamp.kind = InputStreamState::PacketStamp::Kind::jump;
    stamp.seq = ist.clock.next_seq;  // applied before the next packet's own stamp
    stamp.jump = delta;
    stamp.ts_offset = ts_offset;
    ist.clock.stamps.push_back(stamp);
}

bool decoder_has_frame_threads(const AVCodec* codec) {
    if (!codec || !(codec->capabilities & AV_CODEC_CAP_FRAME_THREADS)) return false;
    switch (codec->id) {
    case AV_CODEC_ID_H264:
    case AV_CODEC_ID_HEVC:
    case AV_CODEC_ID_VP8:
    case AV_CODEC_ID_VP9:
    case AV_CODEC_ID_AV1:
    case AV_CODEC_ID_MPEG4:
        return true;
    default:
        return false;
    }
}

// Decoders that split a picture over threads and have no frame threads: each
// thread decodes its own rows, and the picture comes out as on one thread.
// Where damage makes the rows run into each other, the run is made again on
// one thread, as with frame threads.
bool decoder_has_slice_threads(const AVCodec* codec) {
    if (!codec || !(codec->capabilities & AV_CODEC_CAP_SLICE_THREADS)) return false;
    return codec->id == AV_CODEC_ID_MPEG1VIDEO || codec->id == AV_CODEC_ID_MPEG2VIDEO;
}

namespace {

// Marks in a picture the HEVC decoder is given on frame threads: in every
// 16 × 16 block (the smallest coding tree block) two bytes at four places
// that no deblocking or sample-offset filter of a neighbouring block reaches
// (rows 4 and 12, columns 3 and 11). A block the decoder decoded has none of
// its four marks left; one it left alone has all four.
constexpr int kMarkRows[2] = {4, 12};
constexpr int kMarkCols[2] = {3, 11};

uint16_t mark_at(int x, int y) {
    uint32_t h = static_cast<uint32_t>(x) * 0x9E3779B1u ^ static_cast<uint32_t>(y) * 0x85EBCA77u;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 13;
    return static_cast<uint16_t>(h);
}

uint8_t* mark_place(uint8_t* base, ptrdiff_t linesize, int bytes, int x, int y) {
    return base + static_cast<ptrdiff_t>(y) * linesize + static_cast<ptrdiff_t>(x) * bytes;
}

}  // namespace

int get_marked_picture(AVCodecContext* dec, AVFrame* f, int flags) {
    const int ret = avcodec_default_get_buffer2(dec, f, flags);
    if (ret < 0 || !f->buf[0] || f->data[0] != f->buf[0]->data || f->linesize[0] <= 0) return ret;
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(f->format));
    const int bytes = d && d->comp[0].depth > 8 ? 2 : 1;
    // f->width × f->height is the coded size here: the whole picture the decoder writes.
    for (int by = 0; by + 16 <= f->height; by += 16)
        for (int bx = 0; bx + 16 <= f->width; bx += 16)
            for (int r : kMarkRows)
                for (int c : kMarkCols) {
                    const uint16_t m = mark_at(bx + c, by + r);
                    memcpy(mark_place(f->data[0], f->linesize[0], bytes, bx + c, by + r), &m, 2);
                }
    return 0;
}

bool picture_left_undecoded(const AVFrame* f) {
    if (!f->buf[0] || f->linesize[0] <= 0) return false;
    const uint8_t* base = f->buf[0]->data;
    const ptrdiff_t ls = f->linesize[0];
    const ptrdiff_t off = f->data[0] - base;  // where the shown picture starts (cropping)
    if (off < 0 || static_cast<size_t>(off) >= f->buf[0]->size) return false;
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(f->format));
    const int bytes = d && d->comp[0].depth > 8 ? 2 : 1;
    const int top = static_cast<int>(off / ls), left = static_cast<int>(off % ls) / bytes;
    // Blocks of the coded picture wholly inside the shown part.
    const int bx0 = (left + 15) / 16 * 16, by0 = (top + 15) / 16 * 16;
    for (int by = by0; by + 16 <= top + f->height; by += 16)
        for (int bx = bx0; bx + 16 <= left + f->width; bx += 16) {
            int marks = 0;
            for (int r : kMarkRows)
                for (int c : kMarkCols) {
                    uint16_t v;
                    memcpy(&v, mark_place(const_cast<uint8_t*>(base), ls, bytes, bx + c, by + r), 2);
                    marks += v == mark_at(bx + c, by + r) ? 1 : 0;
                }
            if (marks == 4) return true;
        }
    return false;
}

void flush_video_encoder(Transcode& tc, OutputStreamState& o) {
    if (!o.encoder_open) return;
    encode_video(tc, o, nullptr, false);
}

namespace {
uint64_t read_le(const uint8_t* p, int bytes) {
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}
}  // namespace

void write_video_stats(OutputStreamState& o, const AVPacket* pkt, int frame_size) {
    ProcessState& ps = process();
    if (!ps.vstats_file) {
        if (ps.vstats_failed) return;
        time_t now = time(nullptr);
        struct tm tmv {};
        localtime_r(&now, &tmv);
        char name[64];
        snprintf(name, sizeof name, "vstats_%02d%02d%02d.log", tmv.tm_hour, tmv.tm_min, tmv.tm_sec);
        ps.vstats_file = fopen(name, "w");
        if (!ps.vstats_file) {
            msg("fopen: %s\n", strerror(errno));
            ps.vstats_failed = true;
            return;
        }
    }
    FILE* f = ps.vstats_file;
    int quality = 0, pict_type = 0;
    uint64_t error = 0;
    size_t sd_size = 0;
    const uint8_t* sd = av_packet_get_side_data(pkt, AV_PKT_DATA_QUALITY_STATS, &sd_size);
    if (sd && sd_size >= 6) {
        quality = static_cast<int>(read_le(sd, 4));
        pict_type = sd[4];
        if (sd[5] > 0 && sd_size >= 16) error = read_le(sd + 8, 8);
    }
    const AVCodecContext* enc = o.enc;
    fprintf(f, "frame= %5d q= %2.1f ", o.frames_written, quality / 118.0);
    if (enc->flags & AV_CODEC_FLAG_PSNR) {
        const double denom = static_cast<double>(enc->width) * enc->height * 255.0 * 255.0;
        const double psnr = (error == 0 || denom <= 0) ? INFINITY : -10.0 * log10(static_cast<double>(error) / denom);
        fprintf(f, "PSNR= %6.2f ", psnr);
    }
    fprintf(f, "f_size= %6d ", frame_size);
    const AVRational r = o.rate;
    // The line describes the output once this frame has been emitted; the
    // frame being encoded still stands at out_pos.
    double ti = r.num > 0 ? static_cast<double>(o.out_pos + 1) * r.den / r.num : 0.0;
    if (ti < 0.01) ti = 0.01;
    const double bitrate = r.den > 0 ? frame_size * 8.0 * r.num / r.den / 1000.0 : 0.0;
    const double avg = static_cast<double>(run().video_size) * 8.0 / ti / 1000.0;
    fprintf(f, "s_size= %8.0fkB time= %0.3f br= %7.1fkbits/s avg_br= %7.1fkbits/s ", run().video_size / 1024.0, ti,
            bitrate, avg);
    static const char types[] = "IPBSip";
    fprintf(f, "type= %c\n", pict_type >= 1 && pict_type <= 6 ? types[pict_type - 1] : '?');
    fflush(f);  // the file stays open for the whole process; keep it readable meanwhile
}

void plan_prescaling(Transcode& tc) {
    const EngineSettings& s = settings();
    // The frame-rate decisions are followed from the input times alone only
    // when no frame limit or recording time cuts them short.
    bool limits = s.recording_time > 0;
    for (int k = 0; k < 3; ++k)
        if (s.max_frames[k] != 2147483647) limits = true;
    for (InputStreamState& ist : tc.ist) {
        ist.prescale = InputStreamState::Prescale{};
        if (limits) continue;
        int video = -1, count = 0;
        for (int index : ist.outputs) {
            const OutputStreamState& o = tc.ost[index];
            if (!o.encoding_needed || !o.enc || o.enc->codec_type != AVMEDIA_TYPE_VIDEO) continue;
            video = index;
            ++count;
        }
        if (count == 1 && tc.ost[video].enc->pix_fmt == AV_PIX_FMT_YUV420P) ist.prescale.ost = video;
    }
}

}  // namespace engine
