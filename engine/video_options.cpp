// Handlers of the picture geometry and video encoder options.
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

extern "C" {
#include <libavutil/parseutils.h>
#include <libavutil/pixdesc.h>
}

#include "engine_state.h"
#include "messages.h"
#include "option_handlers.h"

namespace engine {

namespace {

constexpr int kQp2Lambda = 118;    // lambda units per quantiser step
constexpr int kLambdaMax = 32767;  // largest macroblock lambda
constexpr int kMaxBFrames = 8;

// The handlers share state through this reference, and some read what earlier ones stored. Crop,
// size and aspect options therefore give different results in a different order.
EngineSettings& S() { return settings(); }

// Reads "W<c>H" with any single separator character c, or a size name.
bool parse_size(const char* arg, int* w, int* h) {
    // Text that starts with anything but a digit, sign or space is left to libavutil, which knows
    // names such as "vga". An empty word falls through and fails below, where no digits are found.
    if (arg[0] && !(arg[0] >= '0' && arg[0] <= '9') && arg[0] != '-' && arg[0] != '+' && arg[0] != ' ')
        return av_parse_video_size(w, h, arg) >= 0;
    char* p = nullptr;
    long long lw = strtoll(arg, &p, 10);
    // A bare "720" leaves p on the terminator, so this must return before p + 1 is read, which
    // would lie past the end of the string.
    if (p == arg || *p == '\0') return false;
    // The separator is not compared with anything: "720x576" and "720:576" both leave q at "576".
    const char* q = p + 1;  // skip the one separator character
    char* e = nullptr;
    long long lh = strtoll(q, &e, 10);
    if (e == q) return false;
    // strtoll stops at the limits of long long on overflow, so a number with far too many digits
    // is also refused here, before the casts narrow it. Text after the height is ignored.
    if (lw <= 0 || lh <= 0 || lw > INT_MAX || lh > INT_MAX) return false;
    *w = static_cast<int>(lw);
    *h = static_cast<int>(lh);
    return true;
}

// Builds the 64 coefficients in a local vector and moves it into *out only when all are read, so a
// short list never replaces an earlier matrix. The returned pointer refers to the storage of *out
// and lasts only until that vector is changed.
uint16_t* matrix_or_fatal(const char* word, std::vector<uint16_t>* out) {
    std::vector<uint16_t> m(64, 0);
    const char* p = word;
    for (int i = 0; i < 64; ++i) {
        // strtol stops at the next comma by itself. An empty entry counts as 0, so "8,,16" begins
        // 8, 0, 16.
        m[i] = static_cast<uint16_t>(strtol(p, nullptr, 10));
        // The last coefficient needs no comma after it, so the search is skipped; anything that
        // follows it is ignored.
        if (i == 63) break;
        p = strchr(p, ',');
        // The index is that of the last coefficient read: "1,2,3" stops with coeff 2. This relies
        // on fatal() not returning, as p is null here and is advanced next.
        if (!p) fatal("A>Syntax error in matrix \"%s\" at coeff %d\n", word, i);
        ++p;
    }
    *out = std::move(m);
    return out->data();
}

// The display aspect of what a crop leaves: the part of the picture that is
// kept is shown as it was before (the pixels keep their shape).
void cut_shape(EngineSettings& s, bool rows, int cut) {
    const int whole = rows ? s.frame_height : s.frame_width;
    // With no known aspect there is nothing to correct, and a cut that takes the whole side would
    // make the divisor or the result zero or negative.
    if (s.frame_aspect_ratio <= 0 || whole <= cut) return;
    // Fewer rows make the shape wider, fewer columns narrower. With an aspect of 1.6, cutting 200
    // of 1000 rows gives 1.6 * 1000 / 800 = 2.0; cutting 200 of 1000 columns gives 1.6 * 800 /
    // 1000 = 1.28.
    s.frame_aspect_ratio = rows ? s.frame_aspect_ratio * whole / (whole - cut)
                                : s.frame_aspect_ratio * (whole - cut) / whole;
}

// Both limits are allowed values. The message goes through "%s", so a percent sign in it is not
// taken as a format.
int check_range(const char* arg, int lo, int hi, const char* message) {
    int v = word_int(arg);
    if (v < lo || v > hi) fatal("%s", message);
    return v;
}

}  // namespace

// --- geometry ------------------------------------------------------------------

void opt_frame_rate(const char* arg) {
    // A word the parser rejects leaves the earlier rate in place, so that a
    // zero or negative rate never reaches the encoder.
    AVRational r = S().frame_rate;
    // The parser works on a local copy because it can write a rate before it rejects it. A bad
    // word is only reported here, and the run goes on.
    if (av_parse_video_rate(&r, arg) < 0) {
        msg("A>Incorrect frame rate\n");
        return;
    }
    S().frame_rate = r;
}

// Stores the target size or, with fixaspect set, fits the current picture inside it and fills the
// rest with bands, so that picture plus bands equals the target. It reads the current width and
// height, so crops must be applied before it.
void opt_frame_size(const char* arg) {
    EngineSettings& s = S();
    int w = 0, h = 0;
    if (!parse_size(arg, &w, &h)) fatal("A>Incorrect frame size\n");
    if ((w % 2) != 0 || (h % 2) != 0) fatal("A>Frame size must be a multiple of 2\n");

    // 64 bits keep products such as width * 1000 or height * width from overflowing an int.
    const int64_t fw = s.frame_width, fh = s.frame_height;
    // A frame height of 0 would be a divisor below, so such a picture takes the target size as it
    // stands.
    if (fh != 0 && h != 0 && s.fixaspect) {
        // What is left of a cropped picture is shaped as it is shown, its
        // pixels' own shape included (a DVD's are not square); an uncropped
        // picture by its pixel counts, as it always was.
        const bool cropped = s.frame_topBand > 0 || s.frame_bottomBand > 0 || s.frame_leftBand > 0 ||
                             s.frame_rightBand > 0;
        const double shown = cropped && fw > 0 && s.frame_aspect_ratio > 0 ? s.frame_aspect_ratio : 0.0;
        // Shapes are compared in whole thousandths, which hides tiny differences: 1920x1080 and
        // 1280x720 both give 1777, so that change needs no bands.
        const int64_t old_shape = shown > 0 ? std::llround(shown * 1000) : fw * 1000 / fh;
        const int64_t new_shape = int64_t(w) * 1000 / h;
        // Example: an uncropped 1920x1080 (1777) into 640x480 (1333) gets a height of 1080 * 640 /
        // 1920 = 360, which leaves 120 rows for the bands.
        if (new_shape < old_shape) {
            // Narrower target: full width, bands above and below.
            const int ph = static_cast<int>((shown > 0 ? std::llround(w / shown) : fh * w / fw) / 2 * 2);
            const int pad = h - ph;
            s.frame_width = w;
            s.frame_height = ph;
            s.frame_padleft = s.frame_padright = 0;
            // Halving, then rounding down to even, keeps the top band even; the bottom takes the
            // remainder, also even as both heights are. A pad of 118 splits into 58 and 60.
            s.frame_padtop = (pad / 2) / 2 * 2;
            s.frame_padbottom = pad - s.frame_padtop;
            msg("Frame width = %d , Frame height = %d ,pad top = %d ,pad bottom = %d\n", w, ph, s.frame_padtop,
                s.frame_padbottom);
            return;
        }
        if (new_shape > old_shape) {
            // Wider target: full height, bands left and right.
            const int pw = static_cast<int>((shown > 0 ? std::llround(h * shown) : fw * h / fh) / 2 * 2);
            const int pad = w - pw;
            s.frame_height = h;
            s.frame_width = pw;
            s.frame_padtop = s.frame_padbottom = 0;
            s.frame_padleft = (pad / 2) / 2 * 2;
            s.frame_padright = pad - s.frame_padleft;
            msg("Frame width = %d , height = %d\n", pw, h);
            return;
        }
    }
    // Reached when the shapes match, fixaspect is off or the frame height is 0. Bands set earlier
    // stay as they are.
    s.frame_width = w;
    s.frame_height = h;
}

void opt_frame_aspect_ratio(const char* arg) {
    // Stays 0 when the "x:y" form is malformed, so a bad word in either form ends at the single
    // check below.
    double ratio = 0.0;
    if (strchr(arg, ':')) {
        char* end = nullptr;
        long x = strtol(arg, &end, 10);
        long y = 0;
        // The colon must directly follow the first number. "16:9" gives 1.777..., while "16 :9"
        // leaves y at 0 and is refused.
        if (*end == ':') y = strtol(end + 1, nullptr, 10);
        if (x > 0 && y > 0) ratio = double(x) / double(y);
    } else {
        // strtod also accepts "nan" and "inf"; the negated comparison below catches the first and
        // isfinite the second.
        ratio = strtod(arg, nullptr);
    }
    // A negative ratio cannot describe a picture either.
    if (!(ratio > 0.0) || !std::isfinite(ratio)) fatal("A>Incorrect aspect ratio specification.\n");
    S().frame_aspect_ratio = static_cast<float>(ratio);
}

void opt_frame_pix_fmt(const char* arg) {
    S().frame_pix_fmt = av_get_pix_fmt(arg);
    S().frame_pix_fmt_from_input = false;
}

void opt_frame_crop_top(const char* arg) {
    EngineSettings& s = S();
    int v = word_int(arg);
    if (v < 0) fatal("A>Incorrect top crop size\n");
    if (v % 2) fatal("A>Top crop size must be a multiple of 2\n");
    // The limit is the height still left, not that of the source, so crops add up: after 100 rows
    // off the top of 576, a bottom crop must be below 476.
    if (v >= s.frame_height)
        fatal("A>Vertical crop dimensions are outside the range of the original image.\nRemember to crop first and scale second.\n");
    s.frame_topBand = v;
    // Must run before the height is reduced, because cut_shape reads the full height from the
    // settings.
    cut_shape(s, true, v);
    s.frame_height -= v;
}

void opt_frame_crop_bottom(const char* arg) {
    EngineSettings& s = S();
    int v = word_int(arg);
    if (v < 0) fatal("A>Incorrect bottom crop size\n");
    if (v % 2) fatal("A>Bottom crop size must be a multiple of 2\n");
    if (v >= s.frame_height)
        fatal("A>Vertical crop dimensions are outside the range of the original image.\nRemember to crop first and scale second.\n");
    s.frame_bottomBand = v;
    cut_shape(s, true, v);
    s.frame_height -= v;
}

void opt_frame_crop_left(const char* arg) {
    EngineSettings& s = S();
    int v = word_int(arg);
    if (v < 0) fatal("A>Incorrect left crop size\n");
    if (v % 2) fatal("A>Left crop size must be a multiple of 2\n");
    if (v >= s.frame_width)
        fatal("A>Horizontal crop dimensions are outside the range of the original image.\nRemember to crop first and scale second.\n");
    s.frame_leftBand = v;
    // As with rows, the aspect is corrected while frame_width still holds the size before this
    // cut.
    cut_shape(s, false, v);
    s.frame_width -= v;
}

void opt_frame_crop_right(const char* arg) {
    EngineSettings& s = S();
    int v = word_int(arg);
    if (v < 0) fatal("A>Incorrect right crop size\n");
    if (v % 2) fatal("A>Right crop size must be a multiple of 2\n");
    if (v >= s.frame_width)
        fatal("A>Horizontal crop dimensions are outside the range of the original image.\nRemember to crop first and scale second.\n");
    s.frame_rightBand = v;
    cut_shape(s, false, v);
    s.frame_width -= v;
}

// The top pad is accepted after its message; the transcode keeps every band
// inside the picture.
void opt_frame_pad_top(const char* arg) {
    EngineSettings& s = S();
    s.frame_padtop = word_int(arg);
    if (s.frame_padtop < 0) msg("A>Incorrect top pad size\n");
    if (s.frame_padtop % 2) msg("A>Top pad size must be a multiple of 2\n");
}

void opt_frame_pad_bottom(const char* arg) {
    int v = word_int(arg);
    if (v < 0) fatal("A>Incorrect bottom pad size\n");
    if (v % 2) fatal("A>Bottom pad size must be a multiple of 2\n");
    // This replaces a band worked out by an earlier opt_frame_size, and a later fitted size
    // replaces this one.
    S().frame_padbottom = v;
}

void opt_frame_pad_left(const char* arg) {
    int v = word_int(arg);
    if (v < 0) fatal("A>Incorrect left pad size\n");
    if (v % 2) fatal("A>Left pad size must be a multiple of 2\n");
    S().frame_padleft = v;
}

void opt_frame_pad_right(const char* arg) {
    int v = word_int(arg);
    if (v < 0) fatal("A>Incorrect right pad size\n");
    if (v % 2) fatal("A>Right pad size must be a multiple of 2\n");
    S().frame_padright = v;
}

// Takes RRGGBB in hex, with or without "0x", and stores Y, U and V computed in fixed point with
// 1024 as one. FF0000 becomes 76, 85, 255.
void opt_pad_color(const char* arg) {
    const long v = strtol(arg, nullptr, 16);
    const int r = static_cast<int>((v >> 16) & 0xff);
    const int g = static_cast<int>((v >> 8) & 0xff);
    const int b = static_cast<int>(v & 0xff);
    EngineSettings& s = S();
    // The weights add up to 1024, so white gives exactly 255; the 512 rounds to nearest.
    s.padcolor[0] = (306 * r + 601 * g + 117 * b + 512) >> 10;
    // The weights cancel out, so any grey gives 128. The rounding term is 511, not 512, because
    // pure blue would otherwise reach 128 + 128 = 256, which no longer fits a byte.
    s.padcolor[1] = ((512 * b - 339 * g - 173 * r + 511) >> 10) + 128;
    s.padcolor[2] = ((512 * r - 429 * g - 83 * b + 511) >> 10) + 128;
}

// --- rates -------------------------------------------------------------------------

void opt_video_bit_rate(const char* arg) { S().video_bit_rate = word_kbits(arg); }
void opt_video_bit_rate_tolerance(const char* arg) { S().video_bit_rate_tolerance = word_kbits(arg); }
void opt_video_rc_max_rate(const char* arg) { S().video_rc_max_rate = word_kbits(arg); }
void opt_video_rc_min_rate(const char* arg) { S().video_rc_min_rate = word_kbits(arg); }

void opt_video_buffer_size(const char* arg) {
    // The word counts units of 1024 bytes and the field holds bits: 224 becomes 1835008. From
    // 262144 upwards the product exceeds an int and is held at INT_MAX.
    long long v = strtoll(arg, nullptr, 10) * 8192LL;
    S().video_rc_buffer_size = v > INT_MAX ? INT_MAX : (v < INT_MIN ? INT_MIN : static_cast<int>(v));
}

// --- quantiser -------------------------------------------------------------------

void opt_gop_size(const char* arg) { S().gop_size = word_int(arg); }

void opt_qscale(const char* arg) {
    const float q = static_cast<float>(word_double(arg));
    // Written as a negated range so that NaN, which fails every comparison, is refused too. The
    // value is already a float, so 0.01 itself meets the lower limit.
    if (!(q >= 0.01f && q <= 255.0f)) fatal("A>qscale must be >= 0.01 and <= 255\n");
    S().video_qscale = q;
}

void opt_qmin(const char* arg) { S().video_qmin = check_range(arg, 1, 31, "A>qmin must be >= 1 and <= 31\n"); }
void opt_qmax(const char* arg) { S().video_qmax = check_range(arg, 1, 31, "A>qmax must be >= 1 and <= 31\n"); }

namespace {
int lambda_of(const char* arg) {
    const double v = word_double(arg) * kQp2Lambda;
    // Casting a double outside the range of int is undefined, so such values are clamped first.
    // NaN also lands here and becomes INT_MIN.
    if (!(v > INT_MIN && v < INT_MAX)) return v > 0 ? INT_MAX : INT_MIN;
    // The fraction is dropped: 2.5 gives 295, and 0.005 gives 0.
    return static_cast<int>(v);
}
}  // namespace

// Unlike the macroblock limits below, these two accept whatever lambda_of returns, negative values
// included.
void opt_lmin(const char* arg) { S().video_lmin = lambda_of(arg); }
void opt_lmax(const char* arg) { S().video_lmax = lambda_of(arg); }

void opt_mb_lmin(const char* arg) {
    const int v = lambda_of(arg);
    // The test is in lambda units but the message in quantiser steps, 32767 / 118 = 277. An entry
    // of 277 gives 32686 and passes; 278 gives 32804 and fails.
    if (v < 1 || v > kLambdaMax) fatal("A>mblmin must be >= 1 and <= %d\n", kLambdaMax / kQp2Lambda);
    S().video_mb_lmin = v;
}

void opt_mb_lmax(const char* arg) {
    const int v = lambda_of(arg);
    if (v < 1 || v > kLambdaMax) fatal("A>mblmax must be >= 1 and <= %d\n", kLambdaMax / kQp2Lambda);
    S().video_mb_lmax = v;
}

void opt_qdiff(const char* arg) { S().video_qdiff = check_range(arg, 1, 31, "A>qdiff must be >= 1 and <= 31\n"); }
void opt_qblur(const char* arg) { S().video_qblur = static_cast<float>(word_double(arg)); }

void opt_qsquish(const char* arg) {
    const float v = static_cast<float>(word_double(arg));
    if (!(v >= 0.0f && v <= 99.0f)) fatal("A>qsquish must be >= 0.0 and <= 99.0\n");
    S().video_qsquish = v;
}

void opt_qcomp(const char* arg) { S().video_qcomp = static_cast<float>(word_double(arg)); }
void opt_rc_initial_cplx(const char* arg) { S().video_rc_initial_cplx = static_cast<float>(word_double(arg)); }
void opt_b_qfactor(const char* arg) { S().video_b_qfactor = static_cast<float>(word_double(arg)); }
void opt_i_qfactor(const char* arg) { S().video_i_qfactor = static_cast<float>(word_double(arg)); }
void opt_b_qoffset(const char* arg) { S().video_b_qoffset = static_cast<float>(word_double(arg)); }
void opt_i_qoffset(const char* arg) { S().video_i_qoffset = static_cast<float>(word_double(arg)); }
void opt_ibias(const char* arg) { S().video_intra_quant_bias = word_int(arg); }
void opt_pbias(const char* arg) { S().video_inter_quant_bias = word_int(arg); }
void opt_video_rc_eq(const char* arg) { S().video_rc_eq = arg; }
void opt_video_rc_override_string(const char* arg) { S().video_rc_override_string = arg; }

// --- codec choice and encoder switches ------------------------------------------

void opt_video_codec(const char* arg) {
    EngineSettings& s = S();
    // "copy" names no encoder, so it returns before the lookup and leaves the codec id and encoder
    // untouched.
    if (strcmp(arg, "copy") == 0) {
        s.video_stream_copy = 1;
        return;
    }
    const AVCodec* c = find_named_encoder(arg, AVMEDIA_TYPE_VIDEO);
    if (!c) fatal("A>Unknown video codec '%s'\n", arg);
    // Both fields come from the same AVCodec, so the id and the encoder agree.
    s.video_codec_id = c->id;
    s.video_encoder = c;
}

void opt_motion_estimation(const char* arg) {
    static const char* const kNames[] = {"zero", "full", "log", "phods", "epzs", "x1"};
    for (int i = 0; i < 6; ++i) {
        if (strcmp(arg, kNames[i]) == 0) {
            // The stored value is the position in kNames counted from 1: "zero" is 1 and "epzs" is
            // 5. Reordering the table would change what each word means to the readers of
            // me_method.
            S().me_method = i + 1;
            return;
        }
    }
    fatal("A>Unknown motion estimation method '%s'\n", arg);
}

// The plain number switches here and further down store what word_int returns, with no range check
// of their own.
void opt_dct_algo(const char* arg) { S().dct_algo = word_int(arg); }
void opt_idct_algo(const char* arg) { S().idct_algo = word_int(arg); }
void opt_me_threshold(const char* arg) { S().me_threshold = word_int(arg); }
void opt_mb_threshold(const char* arg) { S().mb_threshold = word_int(arg); }
void opt_error_resilience(const char* arg) { S().error_resilience = word_int(arg); }
void opt_error_concealment(const char* arg) { S().error_concealment = word_int(arg); }

void opt_b_frames(const char* arg) {
    const int v = word_int(arg);
    // Zero is refused as well, so this option cannot be used to switch B frames off.
    if (v < 1) fatal("\nA>Number of B frames must be higher than 0\n");
    if (v > kMaxBFrames) fatal("\nA>Cannot have more than %d B frames, increase FF_MAX_B_FRAMES.\n", kMaxBFrames);
    S().b_frames = v;
}

void opt_mb_decision(const char* arg) { S().mb_decision = word_int(arg); }
void opt_mb_cmp(const char* arg) { S().mb_cmp = word_int(arg); }
void opt_ildct_cmp(const char* arg) { S().ildct_cmp = word_int(arg); }
void opt_sub_cmp(const char* arg) { S().sub_cmp = word_int(arg); }
void opt_cmp(const char* arg) { S().cmp = word_int(arg); }
void opt_pre_cmp(const char* arg) { S().pre_cmp = word_int(arg); }
void opt_pre_me(const char* arg) { S().pre_me = word_int(arg); }

void opt_lelim(const char* arg) {
    S().luma_elim_threshold = check_range(arg, -99, 99, "A>lelim must be >= -99 and <= 99\n");
}
void opt_celim(const char* arg) {
    S().chroma_elim_threshold = check_range(arg, -99, 99, "A>celim must be >= -99 and <= 99\n");
}

void opt_lumi_mask(const char* arg) { S().lumi_mask = static_cast<float>(word_double(arg)); }
void opt_dark_mask(const char* arg) { S().dark_mask = static_cast<float>(word_double(arg)); }
void opt_scplx_mask(const char* arg) { S().scplx_mask = static_cast<float>(word_double(arg)); }
void opt_tcplx_mask(const char* arg) { S().tcplx_mask = static_cast<float>(word_double(arg)); }
void opt_p_mask(const char* arg) { S().p_mask = static_cast<float>(word_double(arg)); }
void opt_workaround_bugs(const char* arg) { S().workaround_bugs = word_int(arg); }
void opt_strict(const char* arg) { S().strict = word_int(arg); }

void opt_pass(const char* arg) {
    const int v = word_int(arg);
    if (v != 1 && v != 2) fatal("A>pass number can be only 1 or 2\n");
    S().do_pass = v;
}

// Video processing modules do not exist in this engine; the word is ignored.
void opt_video_hook(const char*) {}

// The matrix is delivered through the second argument, so the returned pointer is not needed here.
void opt_intra_matrix(const char* arg) { matrix_or_fatal(arg, &S().intra_matrix); }
void opt_inter_matrix(const char* arg) { matrix_or_fatal(arg, &S().inter_matrix); }

void opt_top_field_first(const char* arg) { S().top_field_first = word_int(arg); }
void opt_noise_reduction(const char* arg) { S().noise_reduction = word_int(arg); }
void opt_qns(const char* arg) { S().qns = word_int(arg); }
void opt_sc_threshold(const char* arg) { S().sc_threshold = word_int(arg); }
void opt_me_range(const char* arg) { S().me_range = word_int(arg); }
void opt_video_tag(const char* arg) { S().video_codec_tag = parse_codec_tag(arg); }

}  // namespace engine
