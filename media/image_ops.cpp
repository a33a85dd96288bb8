/*
 * Loads BMP pictures and does the pixel work of showing one inside a fixed box. LoadImage drives
 * the rest: it reads the file, asks FitPictureRect for the place and size, resamples only when
 * that size differs, and draws the result on a black picture. Pixels are packed RGB, three bytes
 * each, with no padding between rows, and every offset here relies on that. No state is kept
 * between calls, and failure travels as an empty Image.
 */
#include "media/image_ops.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <vector>

#include "app/log.h"
#include "media/bmp_file.h"

namespace media {
namespace {

// One source position that contributes to an output position. The index is already clamped to the
// axis, so the passes use it without a bounds check.
struct Tap {
    int index;
    float weight;
};

// Filter taps of one axis: for every output position, the source positions
// and their weights (triangle filter, widened by the shrink factor).
std::vector<std::vector<Tap>> AxisTaps(int src_len, int dst_len) {
    std::vector<std::vector<Tap>> taps(dst_len);
    // Source pixels per output pixel. The triangle reaches at least 1 to each side, so enlarging
    // blends neighbours, while shrinking 4 pixels to 2 gives a reach of 2.
    const double scale = static_cast<double>(src_len) / dst_len;
    const double support = std::max(1.0, scale);
    for (int o = 0; o < dst_len; ++o) {
        // The halves line up pixel centres instead of left edges. For 4 pixels shrunk to 2, output
        // 0 is centred at 0.5; positions -1, 0, 1 and 2 get weights 0.25, 0.75, 0.75 and 0.25.
        const double center = (o + 0.5) * scale - 0.5;
        const int first = static_cast<int>(std::floor(center - support));
        const int last = static_cast<int>(std::ceil(center + support));
        double sum = 0.0;
        for (int s = first; s <= last; ++s) {
            const double w = 1.0 - std::fabs(s - center) / support;
            if (w <= 0.0) continue;
            // Positions beyond an edge repeat the border pixel, so one index can occur in several
            // taps. In the example, -1 becomes 0 and pixel 0 counts twice.
            taps[o].push_back({std::clamp(s, 0, src_len - 1), static_cast<float>(w)});
            sum += w;
        }
        if (taps[o].empty()) {
            taps[o].push_back({std::clamp(static_cast<int>(std::lround(center)), 0, src_len - 1), 1.0f});
            sum = 1.0;
        }
        // Scales the weights to add up to 1, so flat areas keep their brightness. The example's
        // sum is 2, which leaves pixel 0 with (0.25 + 0.75) / 2 = 0.5.
        for (Tap& t : taps[o]) t.weight = static_cast<float>(t.weight / sum);
    }
    return taps;
}

// MulDiv: a * b / c rounded half away from zero.
int MulDiv(int a, int b, int c) {
    if (c == 0) return -1;
    // Multiplied in 64 bits, because the product of two ints can exceed 32 bits before the
    // division brings it back down.
    const int64_t p = static_cast<int64_t>(a) * b;
    const int64_t half = (c < 0 ? -static_cast<int64_t>(c) : c) / 2;
    const bool negative = (p < 0) != (c < 0);
    const int64_t ap = p < 0 ? -p : p;
    const int64_t ac = c < 0 ? -static_cast<int64_t>(c) : c;
    // Works on magnitudes and puts the sign back afterwards, so both signs round alike: 5 * 1 / 2
    // gives (5 + 1) / 2 = 3, and -5 gives -3.
    const int64_t q = (ap + half) / ac;
    return static_cast<int>(negative ? -q : q);
}

}  // namespace

Image LoadPictureFile(const std::string& path) {
    // Looking for a dot or a slash at once ensures that a dot in a folder name is not taken for
    // the extension: "a.bmp/file" stops at the slash and is refused.
    const size_t dot = path.find_last_of("./");
    if (dot == std::string::npos || path[dot] != '.') return {};
    std::string ext = path.substr(dot + 1);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext != "bmp") return {};
    return ReadBmpFile(path);
}

Image ResampleImage(const Image& src, int w, int h) {
    // The byte count must match the dimensions exactly, since the passes below index the source by
    // width and height alone.
    if (src.empty() || w <= 0 || h <= 0 || src.rgb.size() != static_cast<size_t>(src.width) * src.height * 3)
        return {};
    if (src.width == w && src.height == h) return src;

    // Taps depend only on the axis lengths, so one set serves all rows and the other all columns.
    const auto xt = AxisTaps(src.width, w);
    const auto yt = AxisTaps(src.height, h);

    // Horizontal pass: src.height rows of w pixels.
    std::vector<float> mid(static_cast<size_t>(src.height) * w * 3);
    for (int y = 0; y < src.height; ++y) {
        const uint8_t* row = src.rgb.data() + static_cast<size_t>(y) * src.width * 3;
        float* out = mid.data() + static_cast<size_t>(y) * w * 3;
        for (int x = 0; x < w; ++x) {
            float acc[3] = {0, 0, 0};
            for (const Tap& t : xt[x])
                for (int c = 0; c < 3; ++c) acc[c] += t.weight * row[3 * t.index + c];
            for (int c = 0; c < 3; ++c) out[3 * x + c] = acc[c];
        }
    }
    // Vertical pass.
    Image dst;
    dst.width = w;
    dst.height = h;
    dst.rgb.resize(static_cast<size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y) {
        uint8_t* out = dst.rgb.data() + static_cast<size_t>(y) * w * 3;
        for (int x = 0; x < w; ++x) {
            float acc[3] = {0, 0, 0};
            for (const Tap& t : yt[y])
                for (int c = 0; c < 3; ++c)
                    acc[c] += t.weight * mid[(static_cast<size_t>(t.index) * w + x) * 3 + c];
            // The only rounding step: the values between the passes stay float, so errors do not
            // add up.
            for (int c = 0; c < 3; ++c)
                out[3 * x + c] = static_cast<uint8_t>(std::clamp(std::lround(acc[c]), 0L, 255L));
        }
    }
    return dst;
}

Image MakePlainPicture(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
    Image img;
    if (w <= 0 || h <= 0) return img;
    img.width = w;
    img.height = h;
    img.rgb.resize(static_cast<size_t>(w) * h * 3);
    for (size_t i = 0; i < img.rgb.size(); i += 3) {
        img.rgb[i] = r;
        img.rgb[i + 1] = g;
        img.rgb[i + 2] = b;
    }
    return img;
}

// A 200 x 100 picture in a 100 x 100 box becomes 100 x 50 at (0, 25); a 100 x 200 one becomes 50 x
// 100 at (25, 0).
FitRect FitPictureRect(int w, int h, int iw, int ih) {
    if (iw <= 0 || w <= 0 || h <= 0) return {};
    if (ih < 0) ih = 0;
    int nw = iw;
    int nh = ih;
    // h / w > ih / iw, compared without division.
    const bool box_taller = static_cast<int64_t>(h) * iw > static_cast<int64_t>(ih) * w;
    // One size test per branch is enough. In a relatively taller box, a picture that is not too
    // wide is not too high either; in any other box, a picture that is too wide is also too high.
    if (box_taller && iw > w) {
        nw = w;
        nh = MulDiv(w, ih, iw);
    } else if (ih > h) {
        nh = h;
        nw = MulDiv(h, iw, ih);
    }
    return {(w - nw) / 2, (h - nh) / 2, nw, nh};
}

// Clips pixel by pixel, so left and top may be negative or lie beyond dst.
void DrawImage(Image& dst, const Image& src, int left, int top) {
    if (dst.empty() || src.empty()) return;
    for (int y = 0; y < src.height; ++y) {
        const int dy = top + y;
        if (dy < 0 || dy >= dst.height) continue;
        for (int x = 0; x < src.width; ++x) {
            const int dx = left + x;
            if (dx < 0 || dx >= dst.width) continue;
            const uint8_t* s = src.rgb.data() + (static_cast<size_t>(y) * src.width + x) * 3;
            uint8_t* d = dst.rgb.data() + (static_cast<size_t>(dy) * dst.width + dx) * 3;
            d[0] = s[0];
            d[1] = s[1];
            d[2] = s[2];
        }
    }
}

Image LoadImage(int w, int h, const std::string& path) {
    const Image picture = LoadPictureFile(path);
    if (picture.empty() || w <= 0 || h <= 0) {
        LogMessage(kLogWarn, "%s: no picture loaded in LoadImage", path.c_str());
        return {};
    }
    LogMessage(kLogDebug, "%s loaded in LoadImage", path.c_str());
    Image out = MakePlainPicture(w, h, 0, 0, 0);
    const FitRect r = FitPictureRect(w, h, picture.width, picture.height);
    // Rounding can bring a very flat picture down to nothing: 1000 x 1 in a 100 x 100 box gets
    // height 0. The plain black picture is returned then.
    if (r.width > 0 && r.height > 0) {
        if (r.width == picture.width && r.height == picture.height)
            DrawImage(out, picture, r.left, r.top);
        else
            DrawImage(out, ResampleImage(picture, r.width, r.height), r.left, r.top);
    }
    return out;
}

}  // namespace media
