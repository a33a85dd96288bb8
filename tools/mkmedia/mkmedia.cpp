// make_media: encodes a generated picture pattern and tone into any muxer the
// linked FFmpeg provides, with the send/receive API and interleaved writing.
#include "tools/mkmedia/mkmedia.h"

#include <iconv.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/av_ptr.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/display.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
}

namespace mkmedia {
namespace {

// Builds a test file whose pictures and samples are computed from their number, so that a reader
// can check what it decodes. make_media opens an encoder per stream before it writes the header,
// feeds frames in time order through one Writer, then flushes the encoders and writes the trailer.
// A picture is drawn upright in 8-bit planar YUV, turned if the recipe asks for it, and converted
// last to the encoder's format. read_frame_index and corner_mark_at find again what the drawing
// code put in, so their numbers must change together. Failures travel up as a Result.
constexpr double kPi = 3.14159265358979323846;

// Callers return `{}` for success and test r.ok, so a failure has to be built with an explicit
// false. The second form adds FFmpeg's own text for the error code.
Result fail(const std::string& what) { return Result{false, what}; }
Result fail(const std::string& what, int err) { return Result{false, what + ": " + av::error_text(err)}; }

// ---- picture pattern ----------------------------------------------------

// Geometry of the frame-index band: 16 cells across the top.
struct IndexBand {
    int cell_w = 0;
    int cell_h = 0;
    bool usable = false;
};

// Drawing and reading both take the geometry from here, which is what keeps them in step. 640x360
// gives cells of 40 x 36. At width 854 a cell is 53 wide, and the last 6 columns lie outside the
// band. Below 64 x 32 there is no band, and read_frame_index returns -1.
IndexBand index_band(int width, int height) {
    IndexBand b;
    if (width < 64 || height < 32) return b;
    b.cell_w = width / 16;
    b.cell_h = std::max(8, height / 10);
    b.usable = true;
    return b;
}

// Must equal the number of cells index_band divides the width into. Sixteen bits make the drawn
// number wrap: picture 70000 shows 4464.
constexpr int kIndexBits = 16;

// Fills an 8-bit planar YUV picture of any chroma subsampling.
void draw_picture(AVFrame* f, int64_t index) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(f->format));
    const int w = f->width, h = f->height;
    const int sx = d->log2_chroma_w, sy = d->log2_chroma_h;
    // Wrapped so that the int sums below, such as x + y + 3 * t, stay small however long the video
    // runs.
    const int t = static_cast<int>(index % 100000);

    // Luma: moving diagonal gradient kept in the video range.
    for (int y = 0; y < h; ++y) {
        uint8_t* row = f->data[0] + static_cast<ptrdiff_t>(y) * f->linesize[0];
        // Values run from 40 to 199, inside the video range of 16 to 235. The gradient moves three
        // pixels with each picture.
        for (int x = 0; x < w; ++x) row[x] = static_cast<uint8_t>(40 + ((x + y + 3 * t) % 160));
    }
    // Sliding white square below the band.
    const IndexBand band = index_band(w, h);
    const int side = std::max(1, std::min(w, h) / 4);
    // Two rows are kept free between band and square, so the square does not disturb the index
    // cells. At 640x360 the side is 90 and the top row 38.
    const int top = band.usable ? std::min(h - side, band.cell_h + 2) : (h - side) / 2;
    const int span = std::max(1, w - side + 1);
    // The square moves four pixels per picture and starts again from the left after `span`
    // positions, 551 at 640x360, so it does not leave the picture on the right.
    const int left = static_cast<int>((index * 4) % span);
    for (int y = top; y < top + side && y < h; ++y) {
        uint8_t* row = f->data[0] + static_cast<ptrdiff_t>(y) * f->linesize[0];
        for (int x = left; x < left + side && x < w; ++x) row[x] = 220;
    }
    // Frame index, most significant bit first.
    if (band.usable) {
        for (int bit = 0; bit < kIndexBits; ++bit) {
            // Picture 5 is 101 in binary, so cells 13 and 15 are white and the rest dark.
            const bool on = (index >> (kIndexBits - 1 - bit)) & 1;
            for (int y = 0; y < band.cell_h; ++y) {
                uint8_t* row = f->data[0] + static_cast<ptrdiff_t>(y) * f->linesize[0];
                // read_frame_index takes a mean of 90 or less as 0 and 160 or more as 1. The
                // levels 40 and 216 leave 50 and 56 steps of room for what lossy coding changes.
                std::fill(row + bit * band.cell_w, row + (bit + 1) * band.cell_w, on ? 216 : 40);  // strong but not extreme contrast
            }
        }
    }
    // Chroma: horizontal and vertical colour ramps drifting with time.
    const int cw = AV_CEIL_RSHIFT(w, sx), ch = AV_CEIL_RSHIFT(h, sy);
    for (int y = 0; y < ch; ++y) {
        uint8_t* u = f->data[1] + static_cast<ptrdiff_t>(y) * f->linesize[1];
        uint8_t* v = f->data[2] + static_cast<ptrdiff_t>(y) * f->linesize[2];
        // Under the band the chroma is neutral, so the cells are plain grey levels and a colour
        // conversion has no tint to mix into them. The shift turns a chroma row back into a luma
        // row for the comparison.
        const bool in_band = band.usable && (y << sy) < band.cell_h;
        for (int x = 0; x < cw; ++x) {
            if (in_band) {
                u[x] = v[x] = 128;
                continue;
            }
            // Both ramps run from 64 to 191. V moves twice as fast as U, so the mix of colours
            // changes with time and not only its place.
            u[x] = static_cast<uint8_t>(64 + ((x * 128 / std::max(1, cw) + t) % 128));
            v[x] = static_cast<uint8_t>(64 + ((y * 128 / std::max(1, ch) + 2 * t) % 128));
        }
    }
}

// 75 % colour bars in BT.709, video range, with a sliding grey square.
void draw_color_bars(AVFrame* f, int64_t index) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(f->format));
    const int w = f->width, h = f->height;
    const int sx = d->log2_chroma_w, sy = d->log2_chroma_h;
    static const int kRgb[8][3] = {{1, 1, 1}, {1, 1, 0}, {0, 1, 1}, {0, 1, 0}, {1, 0, 1}, {1, 0, 0}, {0, 0, 1}, {0, 0, 0}};
    uint8_t yuv[8][3];
    for (int b = 0; b < 8; ++b) {
        const double r = 0.75 * kRgb[b][0], g = 0.75 * kRgb[b][1], bl = 0.75 * kRgb[b][2];
        const double y = 0.2126 * r + 0.7152 * g + 0.0722 * bl;
        // The divisors 1.8556 and 1.5748 are 2 * (1 - 0.0722) and 2 * (1 - 0.2126), which scale
        // the colour differences to half a unit either way. The red bar, 0.75/0/0, has y = 0.159
        // and becomes 51, 109, 212.
        yuv[b][0] = static_cast<uint8_t>(std::lround(16 + 219 * y));
        yuv[b][1] = static_cast<uint8_t>(std::lround(128 + 224 * (bl - y) / 1.8556));
        yuv[b][2] = static_cast<uint8_t>(std::lround(128 + 224 * (r - y) / 1.5748));
    }
    // Clearing the lowest bit of side, left and top puts the edges of the square on whole chroma
    // samples in 4:2:0, so that luma and colour change at the same place.
    const int side = std::max(2, std::min(w, h) / 4) & ~1;
    const int left = static_cast<int>((index * 4) % std::max(1, w - side + 1)) & ~1;
    const int top = ((h - side) / 2) & ~1;
    auto inside = [&](int x, int y) { return x >= left && x < left + side && y >= top && y < top + side; };
    for (int p = 0; p < 3; ++p) {
        const int px = p ? sx : 0, py = p ? sy : 0;
        const int pw = AV_CEIL_RSHIFT(w, px), ph = AV_CEIL_RSHIFT(h, py);
        for (int y = 0; y < ph; ++y) {
            uint8_t* row = f->data[p] + static_cast<ptrdiff_t>(y) * f->linesize[p];
            for (int x = 0; x < pw; ++x) {
                // The test is made in full-size coordinates for each plane, so a chroma sample
                // picks the same bar or square as the luma it covers. At width 640 a bar is 80
                // wide, and chroma column 45 of a halved plane is column 90, in the second bar.
                const int fx = x << px, fy = y << py;
                row[x] = inside(fx, fy) ? (p ? 128 : 180) : yuv[std::min(7, fx * 8 / w)][p];
            }
        }
    }
}

// Flat mid-grey picture with the white bar of MediaRecipe::corner_mark.
void draw_marked_picture(AVFrame* f) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(f->format));
    const int w = f->width, h = f->height;
    // The two lengths differ so that the bar shows direction as well as corner. corner_mark_at
    // counts on these shares, half the width and an eighth of the height, and on its threshold
    // lying between the levels 128 and 235.
    const int bar_w = std::max(1, w / 2), bar_h = std::max(1, h / 8);
    for (int y = 0; y < h; ++y) {
        uint8_t* row = f->data[0] + static_cast<ptrdiff_t>(y) * f->linesize[0];
        for (int x = 0; x < w; ++x) row[x] = (x < bar_w && y < bar_h) ? 235 : 128;
    }
    const int cw = AV_CEIL_RSHIFT(w, d->log2_chroma_w), ch = AV_CEIL_RSHIFT(h, d->log2_chroma_h);
    for (int p = 1; p <= 2; ++p)
        for (int y = 0; y < ch; ++y) memset(f->data[p] + static_cast<ptrdiff_t>(y) * f->linesize[p], 128, cw);
}

// The display matrix of a recipe, read as the container reads it: a stored
// point (p, q) shows at (a p + c q, b p + d q), moved so that the picture
// starts at (0, 0). Coefficients are -1, 0 or 1 for the turns made here.
struct DisplayMap {
    // The default leaves a picture as it is; add_video compares against it to decide whether an
    // upright picture is needed at all.
    int a = 1, b = 0, c = 0, d = 1;
};

void build_matrix(const MediaRecipe& s, int32_t m[9]) {
    av_display_rotation_set(m, s.display_rotation);
    // The flip negates m[0] and m[3], the parts that make up the shown x. It therefore acts after
    // the rotation and mirrors the upright view left to right, not the stored picture.
    if (s.display_mirror) av_display_matrix_flip(m, 1, 0);
}

DisplayMap display_map(const int32_t m[9]) {
    // These matrix entries are 16.16 fixed point, so 65536 stands for 1. Rounding clears the tiny
    // rest that a cosine of 90 degrees may leave. A turn of 90 gives a = 0, b = 1, c = -1, d = 0.
    auto unit = [](int32_t v) { return static_cast<int>(std::lround(v / 65536.0)); };
    return DisplayMap{unit(m[0]), unit(m[1]), unit(m[3]), unit(m[4])};
}

// Fills the stored picture `stored` from the upright picture `upright`:
// every stored sample takes the upright sample it shows as.
void store_turned(const AVFrame* upright, AVFrame* stored, const DisplayMap& t) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(stored->format));
    for (int p = 0; p < 3; ++p) {
        const int sx = p ? d->log2_chroma_w : 0, sy = p ? d->log2_chroma_h : 0;
        const int w = AV_CEIL_RSHIFT(stored->width, sx), h = AV_CEIL_RSHIFT(stored->height, sy);
        const int uw = AV_CEIL_RSHIFT(upright->width, p ? d->log2_chroma_w : 0);
        const int uh = AV_CEIL_RSHIFT(upright->height, p ? d->log2_chroma_h : 0);
        for (int q = 0; q < h; ++q) {
            uint8_t* row = stored->data[p] + static_cast<ptrdiff_t>(q) * stored->linesize[p];
            for (int x = 0; x < w; ++x) {
                // A negative coefficient would give positions below zero, so the width or height
                // less one is added to bring the picture back to (0, 0). With a 640x360 stored
                // picture turned by 90, stored (0, 0) reads upright px = 359, py = 0, the
                // top-right corner of the 360x640 view.
                int px = t.a * x + t.c * q + (t.a < 0 ? w - 1 : 0) + (t.c < 0 ? h - 1 : 0);
                int py = t.b * x + t.d * q + (t.b < 0 ? w - 1 : 0) + (t.d < 0 ? h - 1 : 0);
                px = std::clamp(px, 0, uw - 1);
                py = std::clamp(py, 0, uh - 1);
                row[x] = upright->data[p][static_cast<ptrdiff_t>(py) * upright->linesize[p] + px];
            }
        }
    }
}

// ---- audio content ------------------------------------------------------

int sample_value(const MediaRecipe& s, int64_t n) {
    // The time comes from the sample number and not from a running phase, so the tone is the same
    // however it is cut into frames, and streams can be filled independently.
    const double tsec = static_cast<double>(n) / s.sample_rate;
    double v = 0;
    switch (s.audio_content) {
    case AudioContent::sine: v = s.tone_amplitude * std::sin(2 * kPi * s.tone_hz * tsec); break;
    case AudioContent::square: {
        const double phase = std::fmod(s.tone_hz * tsec, 1.0);
        v = phase < 0.5 ? s.tone_amplitude : -s.tone_amplitude;
        break;
    }
    case AudioContent::constant: v = s.tone_amplitude; break;
    case AudioContent::silence: v = 0; break;
    }
    // The amplitude is on the 16-bit scale. A larger one is pinned at the limits, where a plain
    // cast to 16 bits would wrap and turn peaks into the opposite sign.
    return std::clamp(static_cast<int>(std::lrint(v)), -32768, 32767);
}

// Writes nb samples starting at sample number `first` in the frame's format.
void fill_audio(AVFrame* f, const MediaRecipe& s, int64_t first) {
    const auto fmt = static_cast<AVSampleFormat>(f->format);
    const bool planar = av_sample_fmt_is_planar(fmt);
    const int chans = f->ch_layout.nb_channels;
    const AVSampleFormat packed = av_get_packed_sample_fmt(fmt);
    for (int i = 0; i < f->nb_samples; ++i) {
        const int iv = sample_value(s, first + i);
        for (int c = 0; c < chans; ++c) {
            // Planar formats have one buffer per channel, packed ones a single buffer with the
            // channels side by side: in stereo, sample 3 of channel 1 is element 7. extended_data
            // also reaches channels beyond those that fit in data. All channels get the same
            // value.
            uint8_t* base = planar ? f->extended_data[c] : f->extended_data[0];
            const int idx = planar ? i : i * chans + c;
            switch (packed) {
            // U8 has its silence at 128: -32768 becomes 0, 0 becomes 128 and 32767 becomes 255.
            case AV_SAMPLE_FMT_U8: base[idx] = static_cast<uint8_t>((iv >> 8) + 128); break;
            case AV_SAMPLE_FMT_S16: reinterpret_cast<int16_t*>(base)[idx] = static_cast<int16_t>(iv); break;
            // Multiplying keeps the sign and stays in range: -32768 * 65536 is exactly the lowest
            // 32-bit value.
            case AV_SAMPLE_FMT_S32: reinterpret_cast<int32_t*>(base)[idx] = static_cast<int32_t>(iv * 65536); break;
            case AV_SAMPLE_FMT_S64: reinterpret_cast<int64_t*>(base)[idx] = static_cast<int64_t>(iv) << 48; break;
            case AV_SAMPLE_FMT_FLT: reinterpret_cast<float*>(base)[idx] = static_cast<float>(iv / 32768.0); break;
            case AV_SAMPLE_FMT_DBL: reinterpret_cast<double*>(base)[idx] = iv / 32768.0; break;
            default: break;
            }
        }
    }
}

// ---- encoder choice -----------------------------------------------------

bool planar_yuv8(AVPixelFormat p) {
    // The gate for the drawing code, which writes one byte per sample into planes 0, 1 and 2.
    // Ten-bit formats fail on the depth, NV12 because its U and V share a plane, and grey because
    // it has one component.
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(p);
    if (!d || (d->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BE | AV_PIX_FMT_FLAG_ALPHA |
                           AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_HWACCEL)))
        return false;
    if (!(d->flags & AV_PIX_FMT_FLAG_PLANAR) || d->nb_components != 3) return false;
    for (int i = 0; i < 3; ++i)
        if (d->comp[i].depth != 8 || d->comp[i].plane != i || d->comp[i].step != 1) return false;
    return true;
}

// The 8-bit planar YUV format a picture of format p is drawn in before it
// is converted to p (p itself when it is one); NONE when there is none.
AVPixelFormat canvas_format(AVPixelFormat p) {
    if (planar_yuv8(p)) return p;
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(p);
    if (!d || (d->flags & (AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_HWACCEL))) return AV_PIX_FMT_NONE;
    // RGB has full colour resolution, so it is drawn in 4:4:4 to lose none before the conversion.
    // Grey has no chroma layout to copy and takes the same way. The tests below keep the format's
    // own sampling, so NV12 and yuv420p10le are both drawn as 4:2:0.
    if ((d->flags & AV_PIX_FMT_FLAG_RGB) || d->nb_components < 3) return AV_PIX_FMT_YUV444P;
    if (d->log2_chroma_w == 1 && d->log2_chroma_h == 1) return AV_PIX_FMT_YUV420P;
    if (d->log2_chroma_w == 1 && d->log2_chroma_h == 0) return AV_PIX_FMT_YUV422P;
    if (d->log2_chroma_w == 0 && d->log2_chroma_h == 0) return AV_PIX_FMT_YUV444P;
    return AV_PIX_FMT_NONE;
}

Result choose_pix_fmt(const AVCodec* codec, const MediaRecipe& s, AVPixelFormat* out) {
    // A format named by the recipe goes before all other choices, HDR included. It is checked only
    // for being drawable; whether the encoder takes it shows when the encoder is opened.
    if (!s.pix_fmt.empty()) {
        const AVPixelFormat p = av_get_pix_fmt(s.pix_fmt.c_str());
        if (p == AV_PIX_FMT_NONE || canvas_format(p) == AV_PIX_FMT_NONE)
            return fail("pixel format '" + s.pix_fmt + "' cannot be drawn");
        *out = p;
        return {};
    }
    // PQ and HLG are coded with ten bits here. The pictures are still drawn in eight, and the
    // graph of make_hdr_graph converts them.
    if (s.hdr != MediaRecipe::Hdr::none) {
        *out = AV_PIX_FMT_YUV420P10LE;
        return {};
    }
    if (!codec->pix_fmts) {
        *out = AV_PIX_FMT_YUV420P;
        return {};
    }
    // DV picks its sampling from the frame size: 4:1:1 for 525-line 25 Mbit/s.
    if (codec->id == AV_CODEC_ID_DVVIDEO && s.height == 480) {
        *out = AV_PIX_FMT_YUV411P;
        return {};
    }
    // 4:2:0 is preferred wherever it stands in the encoder's list, since it is the most widely
    // played. The DV case has to come before this loop, which would take 4:2:0 from a list that
    // also holds 4:1:1.
    for (const AVPixelFormat* p = codec->pix_fmts; *p != AV_PIX_FMT_NONE; ++p)
        if (*p == AV_PIX_FMT_YUV420P) {
            *out = *p;
            return {};
        }
    // Without 4:2:0 the first format that can be drawn directly is taken, so this way needs no
    // conversion step.
    for (const AVPixelFormat* p = codec->pix_fmts; *p != AV_PIX_FMT_NONE; ++p)
        if (planar_yuv8(*p)) {
            *out = *p;
            return {};
        }
    return fail(std::string("encoder ") + codec->name + " takes no 8-bit planar YUV format");
}

bool sample_fmt_writable(AVSampleFormat f) {
    // Must name the same formats as the switch in fill_audio, which writes nothing for others.
    // Reducing to the packed form lets each planar twin pass too.
    switch (av_get_packed_sample_fmt(f)) {
    case AV_SAMPLE_FMT_U8:
    case AV_SAMPLE_FMT_S16:
    case AV_SAMPLE_FMT_S32:
    case AV_SAMPLE_FMT_S64:
    case AV_SAMPLE_FMT_FLT:
    case AV_SAMPLE_FMT_DBL: return true;
    default: return false;
    }
}

Result choose_audio_params(const AVCodec* codec, const MediaRecipe& s, AVCodecContext* c) {
    // NONE doubles as "nothing found" for the check below. The first writable format in the
    // encoder's own order is taken.
    c->sample_fmt = AV_SAMPLE_FMT_NONE;
    if (!codec->sample_fmts) {
        c->sample_fmt = AV_SAMPLE_FMT_S16;
    } else {
        for (const AVSampleFormat* p = codec->sample_fmts; *p != AV_SAMPLE_FMT_NONE; ++p)
            if (sample_fmt_writable(*p)) {
                c->sample_fmt = *p;
                break;
            }
    }
    if (c->sample_fmt == AV_SAMPLE_FMT_NONE) return fail(std::string("encoder ") + codec->name + " takes no usable sample format");

    if (codec->supported_samplerates) {
        bool found = false;
        // The rate must match exactly, as the samples are computed for it and no resampler
        // follows. The list ends with a 0.
        for (const int* r = codec->supported_samplerates; *r; ++r) found = found || *r == s.sample_rate;
        if (!found) {
            char buf[128];
            snprintf(buf, sizeof buf, "encoder %s does not take %d Hz", codec->name, s.sample_rate);
            return fail(buf);
        }
    }
    c->sample_rate = s.sample_rate;

    AVChannelLayout want;
    av_channel_layout_default(&want, s.channels);
    if (codec->ch_layouts) {
        // An exact match with the default layout ends the search; otherwise the first layout with
        // the right number of channels is kept. `pick` points into the encoder's table, not into
        // `want`, so it stays valid when `want` is released below.
        const AVChannelLayout* pick = nullptr;
        for (const AVChannelLayout* l = codec->ch_layouts; l->nb_channels; ++l) {
            if (!av_channel_layout_compare(l, &want)) {
                pick = l;
                break;
            }
            if (!pick && l->nb_channels == s.channels) pick = l;
        }
        if (!pick) {
            av_channel_layout_uninit(&want);
            char buf[128];
            snprintf(buf, sizeof buf, "encoder %s takes no layout with %d channels", codec->name, s.channels);
            return fail(buf);
        }
        av_channel_layout_uninit(&want);
        int err = av_channel_layout_copy(&c->ch_layout, pick);
        if (err < 0) return fail("channel layout", err);
    } else {
        int err = av_channel_layout_copy(&c->ch_layout, &want);
        av_channel_layout_uninit(&want);
        if (err < 0) return fail("channel layout", err);
    }
    return {};
}

// Encoder options that keep generation fast and files small.
void apply_speed_options(AVCodecContext* c, av::DictPtr& opts) {
    // av_dict_set may replace the dictionary it is given, so the pointer is taken out of its owner
    // here and handed back on the last line. A return in between would leak it.
    AVDictionary* d = opts.release();
    const std::string name = c->codec->name;
    if (name == "libx264" || name == "libx265") {
        // A key the recipe has already set is left alone, so --vopt preset=slow wins over the fast
        // default.
        if (!av_dict_get(d, "preset", nullptr, 0)) av_dict_set(&d, "preset", "ultrafast", 0);
    } else if (c->codec->id == AV_CODEC_ID_MPEG4 || c->codec->id == AV_CODEC_ID_MSMPEG4V3 ||
               c->codec->id == AV_CODEC_ID_MSMPEG4V2 || c->codec->id == AV_CODEC_ID_WMV1 ||
               c->codec->id == AV_CODEC_ID_WMV2 || c->codec->id == AV_CODEC_ID_H263 ||
               c->codec->id == AV_CODEC_ID_H263P || c->codec->id == AV_CODEC_ID_FLV1 ||
               c->codec->id == AV_CODEC_ID_RV10 || c->codec->id == AV_CODEC_ID_RV20 ||
               c->codec->id == AV_CODEC_ID_MPEG1VIDEO || c->codec->id == AV_CODEC_ID_MPEG2VIDEO) {
        // The pattern's hard black/white edges overflow the coefficient range at
        // the finest quantisers (a warning per frame); they are not needed here.
        if (!av_dict_get(d, "qmin", nullptr, 0)) c->qmin = 6;
        // MPEG-1/2 record a decoder buffer size; the DVD value suits every size used here.
        if ((c->codec->id == AV_CODEC_ID_MPEG1VIDEO || c->codec->id == AV_CODEC_ID_MPEG2VIDEO) &&
            !av_dict_get(d, "bufsize", nullptr, 0) && c->rc_buffer_size == 0)
        {
            c->rc_buffer_size = 1835008;
            // The ceiling is three times the average rate but at least 9800000: a bit rate of
            // 2000000 gives 9800000, one of 4000000 gives 12000000.
            c->rc_max_rate = std::max<int64_t>(c->bit_rate * 3, 9800000);
        }
    } else if (name == "libvpx-vp9" || name == "libvpx") {
        if (!av_dict_get(d, "deadline", nullptr, 0)) av_dict_set(&d, "deadline", "realtime", 0);
        if (!av_dict_get(d, "cpu-used", nullptr, 0)) av_dict_set(&d, "cpu-used", "8", 0);
        // With no look-ahead the encoder holds back no pictures to plan with, which saves time and
        // memory.
        if (!av_dict_get(d, "lag-in-frames", nullptr, 0)) av_dict_set(&d, "lag-in-frames", "0", 0);
    }
    opts.reset(d);
}

// ---- one output stream --------------------------------------------------

struct OutStream {
    av::CodecContextPtr enc;
    AVStream* st = nullptr;
    // Always in the encoder's own format, and used again for each picture or block of samples, so
    // it has to be made writable before it is filled.
    av::FramePtr frame;
    av::FramePtr upright;  // drawn picture when it is stored turned
    av::FramePtr canvas;   // drawn (stored) picture when the encoder's format is not 8-bit planar
    av::SwsPtr to_stored;  // canvas -> frame
    av::FilterGraphPtr to_hdr;  // canvas -> frame, for HDR recipes
    av::FramePtr field;         // the bottom field's moment of field_motion recipes
    // Both filters belong to the graph in to_hdr and go with it; they must not be freed on their
    // own or used after it.
    AVFilterContext* hdr_src = nullptr;
    AVFilterContext* hdr_sink = nullptr;
    DisplayMap turn;
    int64_t next = 0;     // next frame number (video) or sample number (audio)
    int64_t total = 0;    // frames / samples to write
    int64_t offset = 0;   // timestamp of the first frame/sample in the encoder time base
    bool flushed = false;

    // Tested with >= because the last audio frame may carry `next` past `total`.
    bool done() const { return next >= total; }
    // Time of the next frame in seconds.
    double next_time() const { return static_cast<double>(next + offset) * av_q2d(enc->time_base); }
};

struct Writer {
    AVFormatContext* oc = nullptr;
    const MediaRecipe* recipe = nullptr;
    // One packet serves all streams. That works because av_interleaved_write_frame takes over its
    // contents and leaves it blank for the next use.
    av::PacketPtr pkt = av::make_packet();

    // Sends one frame (or nullptr to flush) and writes every packet that comes out.
    Result encode(OutStream& os, const AVFrame* frame) {
        // One frame may yield no packet or several, so the loop empties the encoder until it asks
        // for more input. Because of that, the next send finds room. An end-of-file answer is let
        // through to the loop, which then ends normally.
        int err = avcodec_send_frame(os.enc.get(), frame);
        if (err < 0 && err != AVERROR_EOF) return fail(std::string("sending a frame to ") + os.enc->codec->name, err);
        for (;;) {
            err = avcodec_receive_packet(os.enc.get(), pkt.get());
            if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) return {};
            if (err < 0) return fail(std::string("encoding with ") + os.enc->codec->name, err);
            // The stream's time base is read at each packet because writing the header may have
            // changed it. The jump comes after the rescaling, since apply_jump counts in stream
            // units.
            av_packet_rescale_ts(pkt.get(), os.enc->time_base, os.st->time_base);
            apply_jump(os.st->time_base);
            pkt->stream_index = os.st->index;
            err = av_interleaved_write_frame(oc, pkt.get());  // takes the packet's data
            if (err < 0) return fail("writing a packet", err);
        }
    }

    void apply_jump(AVRational tb) {
        if (recipe->timestamp_jump_at < 0 || recipe->timestamp_jump == 0) return;
        // The decoding time decides because packets leave in that order; with B-frames the
        // presentation times go back and forth, and a test on them could move a packet but not its
        // successor.
        const int64_t ts = pkt->dts != AV_NOPTS_VALUE ? pkt->dts : pkt->pts;
        if (ts == AV_NOPTS_VALUE || ts * av_q2d(tb) < recipe->timestamp_jump_at) return;
        // With a jump of 10 s at 5 s and a time base of 1/1000, a packet at 4999 stays and one at
        // 5000 goes to 15000. The test is made on the time before the shift, so the step is added
        // once per packet and does not pile up.
        const int64_t add = std::llround(recipe->timestamp_jump / av_q2d(tb));
        if (pkt->pts != AV_NOPTS_VALUE) pkt->pts += add;
        if (pkt->dts != AV_NOPTS_VALUE) pkt->dts += add;
    }
};

Result open_encoder(OutStream& os, const AVCodec* codec, std::map<std::string, std::string> const& extra) {
    av::DictPtr opts;
    {
        AVDictionary* d = nullptr;
        for (const auto& [k, v] : extra) av_dict_set(&d, k.c_str(), v.c_str(), 0);
        opts.reset(d);
    }
    apply_speed_options(os.enc.get(), opts);
    AVDictionary* d = opts.release();
    // On return d holds only the options the encoder did not use. It goes back to its owner before
    // the error is looked at, so it is freed on each way out.
    int err = avcodec_open2(os.enc.get(), codec, &d);
    opts.reset(d);
    if (err < 0) return fail(std::string("opening encoder ") + codec->name, err);
    // A leftover entry is a misspelt or foreign option. It is an error, because otherwise the file
    // would quietly differ from its recipe.
    if (opts) {
        const AVDictionaryEntry* e = av_dict_get(opts.get(), "", nullptr, AV_DICT_IGNORE_SUFFIX);
        return fail(std::string("encoder ") + codec->name + " does not know option '" + e->key + "'");
    }
    // Must follow the opening, which fills in extra data such as codec headers that the container
    // needs.
    err = avcodec_parameters_from_context(os.st->codecpar, os.enc.get());
    if (err < 0) return fail("stream parameters", err);
    // Only a wish: the muxer may pick another time base when the header is written.
    os.st->time_base = os.enc->time_base;
    // Encoder side data (the MPEG buffer size, for one) goes to the stream for the muxer.
    for (int i = 0; i < os.enc->nb_coded_side_data; ++i) {
        const AVPacketSideData& sd = os.enc->coded_side_data[i];
        uint8_t* dst = av_stream_new_side_data(os.st, sd.type, sd.size);
        if (!dst) return fail("out of memory");
        memcpy(dst, sd.data, sd.size);
    }
    return {};
}

// The colour conversion of an HDR recipe: BT.709 SDR (video range, SDR
// white at 100 cd/m²) into BT.2020 with the recipe's transfer, format pf.
Result make_hdr_graph(OutStream& os, const MediaRecipe& s, AVPixelFormat pf) {
    os.to_hdr.reset(avfilter_graph_alloc());
    if (!os.to_hdr) return fail("out of memory");
    AVFilterGraph* g = os.to_hdr.get();
    g->nb_threads = 1;
    char args[160];
    // The input is fixed at 4:2:0 in 8 bits, so the canvas of an HDR recipe must have that format.
    // The time base is only nominal, as write_video_frame sets the encoder's timestamp itself.
    snprintf(args, sizeof args, "video_size=%dx%d:pix_fmt=%d:time_base=1/25:pixel_aspect=1/1", s.width, s.height,
             AV_PIX_FMT_YUV420P);
    char chain[320];
    snprintf(chain, sizeof chain,
             "zscale=min=bt709:tin=bt709:pin=bt709:rin=limited:m=2020_ncl:t=%s:p=2020:r=limited:npl=100:dither=none,"
             "format=%s",
             s.hdr == MediaRecipe::Hdr::hlg ? "arib-std-b67" : "smpte2084", av_get_pix_fmt_name(pf));
    // The names are seen from outside the chain: `outputs` is the source whose output feeds it,
    // `inputs` the sink that takes its result. The labels "in" and "out" tie them to the open ends
    // of the chain.
    AVFilterInOut* outputs = avfilter_inout_alloc();
    AVFilterInOut* inputs = avfilter_inout_alloc();
    bool ok = outputs && inputs &&
              avfilter_graph_create_filter(&os.hdr_src, avfilter_get_by_name("buffer"), "in", args, nullptr, g) >= 0 &&
              avfilter_graph_create_filter(&os.hdr_sink, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr,
                                           g) >= 0;
    if (ok) {
        outputs->name = av_strdup("in");
        outputs->filter_ctx = os.hdr_src;
        inputs->name = av_strdup("out");
        inputs->filter_ctx = os.hdr_sink;
        // Parsing takes entries off both lists and updates the pointers, so what is left is freed
        // below after success and failure alike.
        ok = avfilter_graph_parse_ptr(g, chain, &inputs, &outputs, nullptr) >= 0 && avfilter_graph_config(g, nullptr) >= 0;
    }
    avfilter_inout_free(&inputs);
    avfilter_inout_free(&outputs);
    if (!ok) return fail("no HDR colour conversion (zscale) in the installed libraries");
    return {};
}

Result add_video(AVFormatContext* oc, const MediaRecipe& s, OutStream& os) {
    const AVCodec* codec = avcodec_find_encoder_by_name(s.video_codec.c_str());
    if (!codec || codec->type != AVMEDIA_TYPE_VIDEO) return fail("no video encoder '" + s.video_codec + "'");
    if (s.width <= 0 || s.height <= 0) return fail("picture size must be positive");
    if (s.frame_rate.num <= 0 || s.frame_rate.den <= 0) return fail("frame rate must be positive");
    os.enc.reset(avcodec_alloc_context3(codec));
    os.st = avformat_new_stream(oc, nullptr);
    if (!os.enc || !os.st) return fail("out of memory");
    AVCodecContext* c = os.enc.get();
    AVPixelFormat pf = AV_PIX_FMT_NONE;
    if (Result r = choose_pix_fmt(codec, s, &pf); !r.ok) return r;
    c->pix_fmt = pf;
    c->width = s.width;
    c->height = s.height;
    // One tick is one picture, so a timestamp is simply the picture's number: a rate of 30000/1001
    // gives ticks of 1001/30000 s.
    c->time_base = av_inv_q(s.frame_rate);
    c->framerate = s.frame_rate;
    c->sample_aspect_ratio = s.sample_aspect;
    c->gop_size = s.gop_size;
    c->max_b_frames = s.max_b_frames;
    c->bit_rate = s.video_bit_rate;
    c->color_range = s.color_range;
    c->color_primaries = s.color_primaries;
    c->color_trc = s.color_trc;
    c->colorspace = s.colorspace;
    // Replaces the recipe's own colour tags, so that the labels agree with what make_hdr_graph
    // turns the pixels into.
    if (s.hdr != MediaRecipe::Hdr::none) {
        c->color_range = AVCOL_RANGE_MPEG;
        c->color_primaries = AVCOL_PRI_BT2020;
        c->color_trc = s.hdr == MediaRecipe::Hdr::hlg ? AVCOL_TRC_ARIB_STD_B67 : AVCOL_TRC_SMPTE2084;
        c->colorspace = AVCOL_SPC_BT2020_NCL;
    }
    // With flagged_progressive the pictures may still hold two fields, but neither the encoder nor
    // the frames say so. write_video_frame applies the same condition to each frame.
    if (s.interlaced && !s.flagged_progressive) {
        c->flags |= AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME;
        c->field_order = s.bottom_first ? AV_FIELD_BB : AV_FIELD_TT;
    }
    // Containers such as MP4 keep the codec headers once at the front instead of in the packets.
    // The flag has no effect after the encoder is opened.
    if (oc->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (Result r = open_encoder(os, codec, s.video_options); !r.ok) return r;
    os.st->sample_aspect_ratio = s.sample_aspect;
    if (s.display_matrix) {
        // Other angles would give coefficients between 0 and 1, which DisplayMap's whole numbers
        // cannot hold.
        if (s.display_rotation % 90 != 0 || s.display_rotation < 0 || s.display_rotation >= 360)
            return fail("display rotation must be 0, 90, 180 or 270");
        auto* m = reinterpret_cast<int32_t*>(av_stream_new_side_data(os.st, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(int32_t)));
        if (!m) return fail("out of memory");
        // Filled in place: the memory is the stream's side data, so the muxer writes the very
        // matrix from which the turn is derived.
        build_matrix(s, m);
        os.turn = display_map(m);
    }
    os.st->avg_frame_rate = s.frame_rate;
    os.st->r_frame_rate = s.frame_rate;
    // Rounded to the nearest picture with at least one: 2.5 s at 25 per second is 62.5 and gives
    // 63, 0.01 s gives 1.
    os.total = std::max<int64_t>(1, std::llround(s.duration * av_q2d(s.frame_rate)));

    os.frame = av::make_frame();
    if (!os.frame) return fail("out of memory");
    os.frame->format = pf;
    os.frame->width = s.width;
    os.frame->height = s.height;
    int err = av_frame_get_buffer(os.frame.get(), 0);
    if (err < 0) return fail("picture buffer", err);
    // The format the picture is drawn in. When it equals the encoder's there is no canvas, and
    // drawing goes straight into os.frame.
    const AVPixelFormat drawn = s.hdr != MediaRecipe::Hdr::none ? AV_PIX_FMT_YUV420P : canvas_format(pf);
    if (s.hdr != MediaRecipe::Hdr::none) {
        os.canvas = av::make_frame();
        if (!os.canvas) return fail("out of memory");
        os.canvas->format = drawn;
        os.canvas->width = s.width;
        os.canvas->height = s.height;
        err = av_frame_get_buffer(os.canvas.get(), 0);
        if (err < 0) return fail("picture buffer", err);
        if (Result r = make_hdr_graph(os, s, pf); !r.ok) return r;
    } else if (drawn != pf) {
        os.canvas = av::make_frame();
        if (!os.canvas) return fail("out of memory");
        os.canvas->format = drawn;
        os.canvas->width = s.width;
        os.canvas->height = s.height;
        err = av_frame_get_buffer(os.canvas.get(), 0);
        if (err < 0) return fail("picture buffer", err);
        // Both sizes are the same, so only the pixel format changes.
        os.to_stored.reset(sws_getContext(s.width, s.height, drawn, s.width, s.height, pf, SWS_BICUBIC | SWS_ACCURATE_RND,
                                          nullptr, nullptr, nullptr));
        if (!os.to_stored) return fail("no conversion to " + s.pix_fmt);
    }
    const DisplayMap& t = os.turn;
    // A turn or mirror needs a second picture, because store_turned reads samples from places it
    // would already have overwritten in a single one.
    if (t.a != 1 || t.b != 0 || t.c != 0 || t.d != 1) {
        // a is 0 only for quarter turns, which exchange the sides: a stored 640x360 picture is
        // drawn upright as 360x640.
        const bool swap = t.a == 0;
        os.upright = av::make_frame();
        if (!os.upright) return fail("out of memory");
        os.upright->format = drawn;
        os.upright->width = swap ? s.height : s.width;
        os.upright->height = swap ? s.width : s.height;
        err = av_frame_get_buffer(os.upright.get(), 0);
        if (err < 0) return fail("picture buffer", err);
    }
    return {};
}

Result add_audio(AVFormatContext* oc, const MediaRecipe& s, OutStream& os) {
    const AVCodec* codec = avcodec_find_encoder_by_name(s.audio_codec.c_str());
    if (!codec || codec->type != AVMEDIA_TYPE_AUDIO) return fail("no audio encoder '" + s.audio_codec + "'");
    if (s.sample_rate <= 0 || s.channels <= 0) return fail("sample rate and channel count must be positive");
    os.enc.reset(avcodec_alloc_context3(codec));
    os.st = avformat_new_stream(oc, nullptr);
    if (!os.enc || !os.st) return fail("out of memory");
    AVCodecContext* c = os.enc.get();
    if (Result r = choose_audio_params(codec, s, c); !r.ok) return r;
    // One tick is one sample, so sample numbers serve as timestamps.
    c->time_base = AVRational{1, s.sample_rate};
    c->bit_rate = s.audio_bit_rate;
    if (oc->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (Result r = open_encoder(os, codec, s.audio_options); !r.ok) return r;
    // A late start shifts the timestamps and shortens the stream, so it still ends with the video.
    // With a start of 0.5 s, 2 s in all and 48000 Hz, the offset is 24000 and the total 72000.
    os.offset = std::llround(s.audio_start * s.sample_rate);
    os.total = std::max<int64_t>(0, std::llround((s.duration - s.audio_start) * s.sample_rate));

    int frame_size = c->frame_size;
    // Encoders without a fixed frame size, PCM for one, report 0 or take any length; they get
    // blocks of 1024 samples.
    if (frame_size <= 0 || (codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE)) frame_size = 1024;
    os.frame = av::make_frame();
    if (!os.frame) return fail("out of memory");
    os.frame->format = c->sample_fmt;
    os.frame->sample_rate = c->sample_rate;
    os.frame->nb_samples = frame_size;
    int err = av_channel_layout_copy(&os.frame->ch_layout, &c->ch_layout);
    if (err < 0) return fail("channel layout", err);
    err = av_frame_get_buffer(os.frame.get(), 0);
    if (err < 0) return fail("sample buffer", err);
    return {};
}

// Fills an 8-bit planar YUV picture with video black.
void fill_black(AVFrame* f) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(f->format));
    const int cw = AV_CEIL_RSHIFT(f->width, d->log2_chroma_w), ch = AV_CEIL_RSHIFT(f->height, d->log2_chroma_h);
    for (int y = 0; y < f->height; ++y) memset(f->data[0] + static_cast<ptrdiff_t>(y) * f->linesize[0], 16, f->width);
    for (int p = 1; p <= 2; ++p)
        for (int y = 0; y < ch; ++y) memset(f->data[p] + static_cast<ptrdiff_t>(y) * f->linesize[p], 128, cw);
}

bool has_bars(const MediaRecipe& s) { return s.bars_top || s.bars_bottom || s.bars_left || s.bars_right; }

// Draws the recipe's picture into `canvas`: inside its bars, black before
// black_until.
// The recipe's picture for moment `index`: the corner mark, the colour bars
// or the moving pattern.
void draw_content(AVFrame* canvas, const MediaRecipe& s, int64_t index) {
    // The corner mark goes before the colour bars when a recipe asks for both. It does not change
    // with `index`, so marked pictures carry no frame number.
    if (s.corner_mark)
        draw_marked_picture(canvas);
    else if (s.color_bars)
        draw_color_bars(canvas, index);
    else
        draw_picture(canvas, index);
}

// The time comes in beside `index` because the two part with field_motion, where the index counts
// two steps per picture while black_until stays in seconds.
void draw_framed(AVFrame* canvas, const MediaRecipe& s, int64_t index, double seconds) {
    if (seconds < s.black_until) {
        fill_black(canvas);
        return;
    }
    if (!has_bars(s)) {
        draw_content(canvas, s, index);
        return;
    }
    // The whole canvas goes black first; the bars are simply what the content does not cover.
    fill_black(canvas);
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(canvas->format));
    const int top = std::max(0, s.bars_top), left = std::max(0, s.bars_left);
    // The content is laid out for the inner size, index band included. A 640x480 canvas with bars
    // 60:60:0:0 holds a 640x360 picture, and read_frame_index must be given that inner picture to
    // find the cells.
    const int w = canvas->width - left - std::max(0, s.bars_right);
    const int h = canvas->height - top - std::max(0, s.bars_bottom);
    // Bars that leave no room are not an error; the picture stays black.
    if (w <= 0 || h <= 0) return;
    // A picture that only looks into the canvas: the planes start inside
    // the bars, the canvas keeps the memory.
    av::FramePtr inner = av::make_frame();
    if (!inner) return;
    inner->format = canvas->format;
    inner->width = w;
    inner->height = h;
    for (int p = 0; p < 3; ++p) {
        const int sx = p ? d->log2_chroma_w : 0, sy = p ? d->log2_chroma_h : 0;
        inner->linesize[p] = canvas->linesize[p];
        // The offsets shrink with the plane's sampling: a top bar of 60 rows starts the 4:2:0
        // chroma at row 30. The line size stays the canvas's, so that stepping a row goes down in
        // the canvas.
        inner->data[p] = canvas->data[p] + static_cast<ptrdiff_t>(top >> sy) * canvas->linesize[p] + (left >> sx);
    }
    draw_content(inner.get(), s, index);
}

Result write_video_frame(Writer& w, OutStream& os, const MediaRecipe& s) {
    AVFrame* f = os.frame.get();
    int err = av_frame_make_writable(f);  // the encoder may still hold the last one
    if (err < 0) return fail("picture buffer", err);
    // Picks where each stage writes. Drawing goes into `canvas`, turning moves it to `stored`,
    // conversion to f. Where a stage is not needed its two names mean the same picture, so with
    // neither, the pattern is drawn right into the encoder's frame.
    AVFrame* stored = os.canvas ? os.canvas.get() : f;
    AVFrame* canvas = os.upright ? os.upright.get() : stored;
    // With field motion each picture covers two steps of the pattern, one per field: picture 3
    // uses steps 6 and 7.
    const int64_t moment = s.field_motion ? 2 * os.next : os.next;
    draw_framed(canvas, s, moment, static_cast<double>(os.next) * av_q2d(av_inv_q(s.frame_rate)));
    if (s.field_motion && s.interlaced) {  // the second field, one step later
        if (!os.field) {
            os.field = av::make_frame();
            if (!os.field) return fail("out of memory");
            os.field->format = canvas->format;
            os.field->width = canvas->width;
            os.field->height = canvas->height;
            if (int e = av_frame_get_buffer(os.field.get(), 0); e < 0) return fail("picture buffer", e);
        }
        if (s.color_bars)
            draw_color_bars(os.field.get(), moment + 1);
        else
            draw_picture(os.field.get(), moment + 1);
        const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(canvas->format));
        for (int p = 0; p < 3; ++p) {
            const int pw = AV_CEIL_RSHIFT(canvas->width, p ? d->log2_chroma_w : 0);
            const int ph = AV_CEIL_RSHIFT(canvas->height, p ? d->log2_chroma_h : 0);
            // Only the rows of the later field are replaced: the odd ones when the top field comes
            // first, the even ones when the bottom field does. Chroma rows take turns in the same
            // way within their own planes.
            for (int y = s.bottom_first ? 0 : 1; y < ph; y += 2)
                memcpy(canvas->data[p] + static_cast<ptrdiff_t>(y) * canvas->linesize[p],
                       os.field->data[p] + static_cast<ptrdiff_t>(y) * os.field->linesize[p], static_cast<size_t>(pw));
        }
    }
    // Has to come before the conversion, since it moves single bytes in three planes and the
    // encoder's format may have neither.
    if (os.upright) store_turned(canvas, stored, os.turn);
    if (os.to_hdr) {
        av::FramePtr hdr = av::make_frame();
        if (!hdr) return fail("out of memory");
        // The graph gets one picture and must give one back at once. KEEP_REF leaves the canvas
        // with us; without it the graph would take its buffers, and the next picture would have
        // nothing to be drawn in.
        os.canvas->pts = os.next;
        if (av_buffersrc_add_frame_flags(os.hdr_src, os.canvas.get(), AV_BUFFERSRC_FLAG_KEEP_REF) < 0 ||
            av_buffersink_get_frame(os.hdr_sink, hdr.get()) < 0 || av_frame_copy(f, hdr.get()) < 0)
            return fail("HDR colour conversion");
    } else if (os.canvas &&
               sws_scale(os.to_stored.get(), os.canvas->data, os.canvas->linesize, 0, f->height, f->data, f->linesize) <= 0) {
        return fail("picture conversion");
    }
    f->pts = os.next + os.offset;
    f->interlaced_frame = s.interlaced && !s.flagged_progressive;
    f->top_field_first = s.interlaced && !s.flagged_progressive && !s.bottom_first;
    f->sample_aspect_ratio = s.sample_aspect;
    // Counted up only after the timestamp is set, so next_time already speaks of the following
    // picture when the loop in make_media asks.
    ++os.next;
    return w.encode(os, f);
}

Result write_audio_frame(Writer& w, OutStream& os, const MediaRecipe& s) {
    AVFrame* f = os.frame.get();
    int err = av_frame_make_writable(f);
    if (err < 0) return fail("sample buffer", err);
    const AVCodec* codec = os.enc->codec;
    // Encoders with a fixed size must get just that many samples; for the others the block size
    // from add_audio is used.
    const int full = os.enc->frame_size > 0 ? os.enc->frame_size : f->nb_samples;
    const int64_t left = os.total - os.next;
    // A short last frame only where the encoder accepts one; otherwise the tone
    // simply runs on to the end of the frame.
    if (left < full && (codec->capabilities & (AV_CODEC_CAP_SMALL_LAST_FRAME | AV_CODEC_CAP_VARIABLE_FRAME_SIZE)))
        f->nb_samples = static_cast<int>(left);
    else
        f->nb_samples = full;
    // Follows the choice of nb_samples, which is the number of samples it writes.
    fill_audio(f, s, os.next);
    f->pts = os.next + os.offset;
    // May pass `total`: 72000 samples in fixed frames of 1024 take 71 frames and end at 72704.
    os.next += f->nb_samples;
    return w.encode(os, f);
}

// ---- subtitle streams ---------------------------------------------------

struct SubStream {
    av::CodecContextPtr enc;
    AVStream* st = nullptr;
    // Points into the recipe given to make_media, which must outlive this stream.
    const SubtitleTrackRecipe* recipe = nullptr;
    // make_media looks only at this one cue, so the cues should stand in order of their start: an
    // early one behind a late one waits for it.
    size_t next = 0;  // next cue
    bool bitmap = false;
};

Result add_subtitles(AVFormatContext* oc, const MediaRecipe& s, const SubtitleTrackRecipe& t, SubStream& ss) {
    const AVCodec* codec = avcodec_find_encoder_by_name(t.codec.c_str());
    if (!codec || codec->type != AVMEDIA_TYPE_SUBTITLE) return fail("no subtitle encoder '" + t.codec + "'");
    ss.enc.reset(avcodec_alloc_context3(codec));
    ss.st = avformat_new_stream(oc, nullptr);
    if (!ss.enc || !ss.st) return fail("out of memory");
    ss.recipe = &t;
    ss.bitmap = codec->id == AV_CODEC_ID_DVD_SUBTITLE || codec->id == AV_CODEC_ID_DVB_SUBTITLE;
    AVCodecContext* c = ss.enc.get();
    // Milliseconds, the unit of the cue lengths in write_cue.
    c->time_base = AVRational{1, 1000};
    c->width = s.width;
    c->height = s.height;
    if (!ss.bitmap) {
        const std::string header = ass_header();
        // Text encoders take their styles from this header, and it must be there before they are
        // opened. The context frees it, so it needs FFmpeg's allocator. The extra zero byte ends
        // the text but is not counted in the size.
        c->subtitle_header = static_cast<uint8_t*>(av_mallocz(header.size() + 1));
        if (!c->subtitle_header) return fail("out of memory");
        memcpy(c->subtitle_header, header.data(), header.size());
        c->subtitle_header_size = static_cast<int>(header.size());
    }
    if (oc->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int err = avcodec_open2(c, codec, nullptr);
    if (err < 0) return fail(std::string("opening encoder ") + codec->name, err);
    err = avcodec_parameters_from_context(ss.st->codecpar, c);
    if (err < 0) return fail("stream parameters", err);
    ss.st->time_base = c->time_base;
    if (!t.language.empty()) av_dict_set(&ss.st->metadata, "language", t.language.c_str(), 0);
    ss.st->disposition = (t.is_default ? AV_DISPOSITION_DEFAULT : 0) | (t.forced ? AV_DISPOSITION_FORCED : 0);
    return {};
}

Result write_cue(Writer& w, SubStream& ss) {
    const SubtitleCue& cue = ss.recipe->cues[ss.next];
    // The position is kept before stepping on; ASS packets carry it so that a reader can restore
    // the order of the cues.
    const int read_order = static_cast<int>(ss.next);
    ++ss.next;
    AVSubtitle sub{};
    AVSubtitleRect rect{};
    // The subtitle only borrows this array, the rectangle and the buffers below. They live in this
    // function, so avsubtitle_free must not be called on it.
    AVSubtitleRect* rects[1] = {&rect};
    sub.num_rects = 1;
    sub.rects = rects;
    sub.pts = std::llround(cue.start * AV_TIME_BASE);
    sub.start_display_time = 0;
    // At least one millisecond, so a cue whose end is not after its start still gets a length.
    // From 1.0 to 3.0 s it is 2000.
    const int64_t length_ms = std::max<int64_t>(1, std::llround((cue.end - cue.start) * 1000));
    sub.end_display_time = static_cast<uint32_t>(length_ms);
    // Declared outside the branches because the rectangle keeps bare pointers into them until the
    // encoder has run.
    std::string line;
    std::vector<uint8_t> bitmap;
    uint32_t palette[4] = {0x00000000u, 0xffffffffu, 0xff000000u, 0xff808080u};
    if (ss.bitmap) {
        if (cue.box_w <= 0 || cue.box_h <= 0) return fail("a picture cue needs a box");
        // Each pixel is 1, opaque white in the palette, so a picture cue is a solid white box and
        // its text is not drawn.
        bitmap.assign(static_cast<size_t>(cue.box_w) * cue.box_h, 1);
        rect.type = SUBTITLE_BITMAP;
        rect.x = cue.box_x;
        rect.y = cue.box_y;
        rect.w = cue.box_w;
        rect.h = cue.box_h;
        rect.nb_colors = 4;
        rect.data[0] = bitmap.data();
        rect.linesize[0] = cue.box_w;
        rect.data[1] = reinterpret_cast<uint8_t*>(palette);
    } else {
        // The packet form of an ASS line: order, layer, style, name, three margins, effect, text.
        // It has no times, unlike the lines of a file, because the packet carries them. The first
        // cue with the text Hello gives "0,0,Default,,0,0,0,,Hello".
        line = std::to_string(read_order) + ",0,Default,,0,0,0,," + cue.text;
        rect.type = SUBTITLE_ASS;
        rect.ass = line.data();
    }
    std::vector<uint8_t> buf(1 << 20);
    const int size = avcodec_encode_subtitle(ss.enc.get(), buf.data(), static_cast<int>(buf.size()), &sub);
    if (size < 0) return fail(std::string("encoding a cue with ") + ss.enc->codec->name, size);
    // The subtitle call returns bare bytes and no packet, so data, times, stream and key flag are
    // all set by hand here.
    int err = av_new_packet(w.pkt.get(), size);
    if (err < 0) return fail("out of memory", err);
    memcpy(w.pkt->data, buf.data(), static_cast<size_t>(size));
    // From microseconds to the stream's units, read here because the header may have changed them:
    // 1 s is 1000000 and becomes 1000 at 1/1000.
    w.pkt->pts = w.pkt->dts = av_rescale_q(sub.pts, AV_TIME_BASE_Q, ss.st->time_base);
    w.pkt->duration = av_rescale_q(length_ms, AVRational{1, 1000}, ss.st->time_base);
    w.pkt->stream_index = ss.st->index;
    w.pkt->flags |= AV_PKT_FLAG_KEY;
    err = av_interleaved_write_frame(w.oc, w.pkt.get());
    if (err < 0) return fail("writing a subtitle packet", err);
    return {};
}

// Rounded once to hundredths and then split, so a carry reaches all fields: 59.999 s gives
// 0:01:00.00 and not 60 seconds. 3661.5 s gives 1:01:01.50.
std::string ass_time(double seconds) {
    const int64_t cs = std::llround(seconds * 100);
    char text[32];
    snprintf(text, sizeof text, "%d:%02d:%02d.%02d", static_cast<int>(cs / 360000), static_cast<int>(cs / 6000 % 60),
             static_cast<int>(cs / 100 % 60), static_cast<int>(cs % 100));
    return text;
}

// SubRip differs from ASS in its two-digit hours, the comma and the thousandths: 3661.5 s gives
// 01:01:01,500.
std::string srt_time(double seconds) {
    const int64_t ms = std::llround(seconds * 1000);
    char text[32];
    snprintf(text, sizeof text, "%02d:%02d:%02d,%03d", static_cast<int>(ms / 3600000), static_cast<int>(ms / 60000 % 60),
             static_cast<int>(ms / 1000 % 60), static_cast<int>(ms % 1000));
    return text;
}

}  // namespace

// Used both for the subtitle streams and for .ass files. The last line fixes the order of the
// fields in the Dialogue lines of write_subtitle_file, and the style name Default is the one both
// kinds of cue refer to.
std::string ass_header() {
    return "[Script Info]\n"
           "ScriptType: v4.00+\n"
           "PlayResX: 384\n"
           "PlayResY: 288\n"
           "ScaledBorderAndShadow: yes\n"
           "\n"
           "[V4+ Styles]\n"
           "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, "
           "Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, "
           "MarginL, MarginR, MarginV, Encoding\n"
           "Style: Default,DejaVu Sans,36,&H00FFFFFF,&H000000FF,&H00000000,&H00000000,0,0,0,0,100,100,0,0,1,2,0,2,"
           "10,10,16,1\n"
           "\n"
           "[Events]\n"
           "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n";
}

namespace {

// UTF-8 text in another encoding; false when it has a character the
// encoding lacks.
bool encode_text(const std::string& utf8, const std::string& encoding, std::string* out) {
    iconv_t cd = iconv_open(encoding.c_str(), "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    // Four bytes out for each byte in, with some to spare for marks and shift sequences, so that a
    // single call has room enough. What is not used is cut off afterwards.
    std::string result(utf8.size() * 4 + 16, '\0');
    char* in = const_cast<char*>(utf8.data());
    size_t in_left = utf8.size();
    char* to = result.data();
    size_t to_left = result.size();
    // The second call, without input, writes the closing sequence that encodings with shift states
    // need, such as ISO-2022-JP.
    const bool ok = iconv(cd, &in, &in_left, &to, &to_left) != static_cast<size_t>(-1) &&
                    iconv(cd, nullptr, nullptr, &to, &to_left) != static_cast<size_t>(-1);
    iconv_close(cd);
    if (!ok) return false;
    result.resize(result.size() - to_left);
    *out = std::move(result);
    return true;
}

}  // namespace

Result write_subtitle_file(const std::string& path, const std::string& kind, const std::vector<SubtitleCue>& cues,
                           const std::string& encoding) {
    std::string text;
    if (kind == "ass") {
        text = ass_header();
        for (const SubtitleCue& c : cues)
            text += "Dialogue: 0," + ass_time(c.start) + "," + ass_time(c.end) + ",Default,,0,0,0,," + c.text + "\n";
    } else if (kind == "srt") {
        // SubRip counts its cues from 1, and the blank line ends each of them.
        int n = 1;
        for (const SubtitleCue& c : cues)
            text += std::to_string(n++) + "\n" + srt_time(c.start) + " --> " + srt_time(c.end) + "\n" + c.text + "\n\n";
    } else {
        return fail("unknown subtitle file kind '" + kind + "'");
    }
    if (!encoding.empty()) {
        std::string bytes;
        if (!encode_text(text, encoding, &bytes)) return fail("the cues cannot be written in " + encoding);
        // With the byte order in its name, iconv writes no mark, so it is put in front here. The
        // first two bytes tell a reader which order follows.
        if (encoding == "UTF-16LE") bytes.insert(0, "\xff\xfe");
        if (encoding == "UTF-16BE") bytes.insert(0, "\xfe\xff");
        text = std::move(bytes);
    }
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return fail("cannot create " + path);
    const bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
    // fclose comes first in the test, so the file is closed even after a short write. Its own
    // result counts too, since buffered bytes may fail only then.
    if (fclose(f) != 0 || !ok) return fail("writing " + path);
    return {};
}

Result make_media(const MediaRecipe& s, const std::string& path) {
    if (s.video_codec.empty() && s.audio_codec.empty()) return fail("neither video nor audio requested");
    // Written as a negation so that a duration that is not a number is refused as well.
    if (!(s.duration > 0)) return fail("duration must be positive");
    if (s.audio_start < 0 || (!s.audio_codec.empty() && s.audio_start >= s.duration))
        return fail("audio start must lie inside the duration");

    av::OutputFormatPtr oc;
    {
        AVFormatContext* raw = nullptr;
        int err = avformat_alloc_output_context2(&raw, nullptr, s.container.c_str(), path.c_str());
        if (err < 0 || !raw) {
            // A container text that starts like this is itself an error message and is passed on
            // as it stands, not reported as a container name.
            if (s.container.rfind("unknown preset", 0) == 0) return fail(s.container);
            return fail("unknown container '" + s.container + "'");
        }
        oc.reset(raw);
    }
    OutStream video, audio;
    if (!s.video_codec.empty())
        if (Result r = add_video(oc.get(), s, video); !r.ok) return r;
    if (!s.audio_codec.empty())
        if (Result r = add_audio(oc.get(), s, audio); !r.ok) return r;
    if (audio.st) {
        if (!s.audio_language.empty()) av_dict_set(&audio.st->metadata, "language", s.audio_language.c_str(), 0);
        audio.st->disposition = s.audio_default ? AV_DISPOSITION_DEFAULT : 0;
    }
    // More audio streams: the same recipe with their own tone.
    std::vector<MediaRecipe> extra_recipes;
    // The extra streams use the recipe's audio codec, so without one there are none, even if the
    // recipe lists them.
    std::vector<OutStream> extra(s.audio_codec.empty() ? 0 : s.extra_audio.size());
    for (size_t i = 0; i < extra.size(); ++i) {
        MediaRecipe r = s;
        // Only the tone differs. Rate, channels, start and length stay those of the first stream,
        // so all audio streams cover the same time.
        r.tone_hz = s.extra_audio[i].tone_hz;
        extra_recipes.push_back(r);
    }
    for (size_t i = 0; i < extra.size(); ++i) {
        if (Result r = add_audio(oc.get(), extra_recipes[i], extra[i]); !r.ok) return r;
        if (!s.extra_audio[i].language.empty())
            av_dict_set(&extra[i].st->metadata, "language", s.extra_audio[i].language.c_str(), 0);
        extra[i].st->disposition = s.extra_audio[i].is_default ? AV_DISPOSITION_DEFAULT : 0;
    }
    std::vector<SubStream> subs(s.subtitles.size());
    for (size_t i = 0; i < subs.size(); ++i)
        if (Result r = add_subtitles(oc.get(), s, s.subtitles[i], subs[i]); !r.ok) return r;
    if (!s.title.empty()) av_dict_set(&oc->metadata, "title", s.title.c_str(), 0);

    // Formats marked NOFILE do their own output and must not be given an open file.
    if (!(oc->oformat->flags & AVFMT_NOFILE)) {
        int err = avio_open(&oc->pb, path.c_str(), AVIO_FLAG_WRITE);
        if (err < 0) return fail("opening " + path, err);
    }
    // All streams must exist with their parameters by now, as none can be added after the header
    // in general.
    int err = avformat_write_header(oc.get(), nullptr);
    if (err < 0) return fail("writing the " + s.container + " header", err);

    Writer w;
    w.oc = oc.get();
    w.recipe = &s;
    if (!w.pkt) return fail("out of memory");
    const bool has_v = video.enc != nullptr, has_a = audio.enc != nullptr;
    for (;;) {
        const bool v_left = has_v && !video.done();
        const bool a_left = has_a && !audio.done();
        if (!v_left && !a_left) break;
        // The stream that is behind goes next, and the video on a tie, so the muxer has little to
        // hold back. At 25 pictures a second with 1024-sample frames at 48000 Hz the order is
        // picture 0, audio at 0 and 0.021, then picture 1 at 0.040, before the audio at 0.043.
        const bool pick_video = v_left && (!a_left || video.next_time() <= audio.next_time());
        if (pick_video) {
            // Cues go in as the pictures reach them.
            for (SubStream& ss : subs)
                while (ss.next < ss.recipe->cues.size() && ss.recipe->cues[ss.next].start <= video.next_time())
                    if (Result r = write_cue(w, ss); !r.ok) return r;
        }
        Result r = pick_video ? write_video_frame(w, video, s) : write_audio_frame(w, audio, s);
        if (!r.ok) return r;
        // The other audio streams keep level with the first.
        if (!pick_video)
            for (size_t i = 0; i < extra.size(); ++i)
                while (!extra[i].done() && extra[i].next_time() <= audio.next_time())
                    if (Result e = write_audio_frame(w, extra[i], extra_recipes[i]); !e.ok) return e;
    }
    // Writes the cues that no picture reached: those starting after the last one, or all of them
    // when there is no video.
    for (SubStream& ss : subs)
        while (ss.next < ss.recipe->cues.size())
            if (Result r = write_cue(w, ss); !r.ok) return r;
    // A null frame tells the encoder that no more will come; it then hands over what it held back,
    // for example pictures waiting for B-frames.
    if (has_v)
        if (Result r = w.encode(video, nullptr); !r.ok) return r;
    if (has_a)
        if (Result r = w.encode(audio, nullptr); !r.ok) return r;
    for (size_t i = 0; i < extra.size(); ++i) {
        // Samples still owed must go in before the flush, after which the encoder takes no more.
        while (!extra[i].done())
            if (Result e = write_audio_frame(w, extra[i], extra_recipes[i]); !e.ok) return e;
        if (Result r = w.encode(extra[i], nullptr); !r.ok) return r;
    }

    // Has to follow the last packet: it empties the interleaving queue and lets the container
    // finish its index.
    err = av_write_trailer(oc.get());
    if (err < 0) return fail("writing the trailer", err);
    if (!(oc->oformat->flags & AVFMT_NOFILE)) {
        // Closing writes out what is still buffered, so a full disk may show only here.
        err = avio_closep(&oc->pb);
        if (err < 0) return fail("closing " + path, err);
    }
    return {};
}

// Finds the bar of draw_marked_picture in a decoded picture and says in which corner it lies and
// which way it runs, which tells a turn or a mirror apart. `left` and `top` are the picture's
// place inside the plane. Doubt gives Corner::none, as does a side shorter than 8.
MarkPlace corner_mark_at(const uint8_t* luma, int linesize, int left, int top, int width, int height) {
    MarkPlace place;
    if (!luma || width < 8 || height < 8) return place;
    auto bright = [&](double fx, double fy) {
        const int x = left + std::clamp(static_cast<int>(fx * width), 0, width - 1);
        const int y = top + std::clamp(static_cast<int>(fy * height), 0, height - 1);
        // Roughly half way between the grey of 128 and the white of 235, so moderate coding errors
        // on either side do not matter.
        return luma[static_cast<ptrdiff_t>(y) * linesize + x] > 185;
    };
    // Corners probed a little inside, so that a soft edge does not matter.
    struct Probe {
        Corner corner;
        double x, y;   // point in the corner
        double sx, sy; // direction away from it
    };
    const Probe probes[] = {{Corner::top_left, 0.03, 0.03, 1, 1},
                            {Corner::top_right, 0.97, 0.03, -1, 1},
                            {Corner::bottom_left, 0.03, 0.97, 1, -1},
                            {Corner::bottom_right, 0.97, 0.97, -1, -1}};
    for (const Probe& p : probes) {
        if (!bright(p.x, p.y)) continue;
        if (place.corner != Corner::none) return MarkPlace{};  // more than one corner: not the mark
        place.corner = p.corner;
        // The bar reaches 0.5 along its long edge and 0.125 along its short one.
        const bool along_x = bright(p.x + p.sx * 0.35, p.y) && !bright(p.x, p.y + p.sy * 0.35);
        // For an upright mark the point (0.38, 0.03) is white and (0.03, 0.38) is grey, so the bar
        // runs along x. After a quarter turn the two change places.
        const bool along_y = bright(p.x, p.y + p.sy * 0.35) && !bright(p.x + p.sx * 0.35, p.y);
        // Equal answers mean the bar runs both ways or neither, as in an all-white picture, so it
        // is not the mark.
        if (along_x == along_y) return MarkPlace{};
        place.horizontal = along_x;
    }
    return place;
}

const char* corner_name(Corner c) {
    switch (c) {
    case Corner::top_left: return "top left";
    case Corner::top_right: return "top right";
    case Corner::bottom_left: return "bottom left";
    case Corner::bottom_right: return "bottom right";
    default: return "none";
    }
}

// Returns the number draw_picture wrote into the band, which repeats after 65536 pictures, or -1.
// `width` and `height` must be those the picture was drawn with; another size puts the cells
// elsewhere.
int read_frame_index(const uint8_t* luma, int linesize, int width, int height) {
    const IndexBand band = index_band(width, height);
    if (!band.usable || !luma) return -1;
    int value = 0;
    const int y = band.cell_h / 2;
    for (int bit = 0; bit < kIndexBits; ++bit) {
        // Average the middle half of the cell on its middle row.
        const uint8_t* row = luma + static_cast<ptrdiff_t>(y) * linesize + bit * band.cell_w;
        int sum = 0, n = 0;
        // With cells 40 wide, columns 10 to 29 are averaged. The outer quarters are left out
        // because scaling and compression blur the edge to the next cell.
        for (int x = band.cell_w / 4; x < band.cell_w - band.cell_w / 4; ++x, ++n) sum += row[x];
        const int mean = n ? sum / n : 0;
        if (mean > 90 && mean < 160) return -1;  // neither black nor white: not our band
        // Cells come most significant first, so each step moves the earlier bits up: 1, 0, 1 in
        // the last three cells grows 1, 2, 5.
        value = (value << 1) | (mean >= 160 ? 1 : 0);
    }
    return value;
}

}  // namespace mkmedia
