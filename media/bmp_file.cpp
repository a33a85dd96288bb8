/*
 * Turns an RGB image into the bytes of a bitmap file and back, with file versions wrapped around
 * the two memory functions. Header fields are stored and read byte by byte, lowest byte first, so
 * neither the host's byte order nor structure padding matters. Failure shows as emptiness: refused
 * input gives no bytes or an empty image, and the file functions build on that. No state is kept
 * between calls.
 */
#include "media/bmp_file.h"

#include <cstdio>
#include <cstring>

namespace media {
namespace {

constexpr size_t kFileHeaderSize = 14;
constexpr size_t kInfoHeaderSize = 40;
constexpr int kMaxSide = 16384;
// The largest 24-bit picture, 16384 x 16384 x 3 + 54 = 805306422 bytes, stays below this, and the
// limit itself fits a 32-bit long.
constexpr long kMaxFileBytes = 1L << 30;

void put16(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    out[at] = static_cast<uint8_t>(v);
    out[at + 1] = static_cast<uint8_t>(v >> 8);
}
void put32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t get16(const uint8_t* p) { return p[0] | (p[1] << 8); }
uint32_t get32(const uint8_t* p) {
    // Each byte is widened to unsigned before the shift; a plain p[3] << 24 would work on int and
    // could reach its sign bit.
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

std::vector<uint8_t> EncodeBmp(const Image& img) {
    // The buffer size must match exactly, because the copy loop goes by width and height alone and
    // checks no bounds.
    if (img.empty() || img.width > kMaxSide || img.height > kMaxSide ||
        img.rgb.size() != static_cast<size_t>(img.width) * img.height * 3)
        return {};
    // Rows are padded to a multiple of four bytes: 89 pixels need 267 bytes, and (267 + 3) & ~3
    // gives 268.
    const size_t stride = (static_cast<size_t>(img.width) * 3 + 3) & ~static_cast<size_t>(3);
    const size_t pixels = stride * img.height;
    const size_t offset = kFileHeaderSize + kInfoHeaderSize;
    // The zero fill also supplies the row padding and the header fields that are not set below.
    std::vector<uint8_t> out(offset + pixels, 0);

    out[0] = 'B';
    out[1] = 'M';
    put32(out, 2, static_cast<uint32_t>(out.size()));
    put32(out, 10, static_cast<uint32_t>(offset));
    put32(out, 14, kInfoHeaderSize);
    put32(out, 18, static_cast<uint32_t>(img.width));
    put32(out, 22, static_cast<uint32_t>(img.height));  // positive: bottom-up
    put16(out, 26, 1);                                  // planes
    put16(out, 28, 24);                                 // bits per pixel
    put32(out, 30, 0);                                  // BI_RGB
    put32(out, 34, static_cast<uint32_t>(pixels));

    for (int y = 0; y < img.height; ++y) {
        const uint8_t* src = img.rgb.data() + static_cast<size_t>(y) * img.width * 3;
        uint8_t* dst = out.data() + offset + static_cast<size_t>(img.height - 1 - y) * stride;
        for (int x = 0; x < img.width; ++x) {
            dst[3 * x] = src[3 * x + 2];  // stored as blue, green, red
            dst[3 * x + 1] = src[3 * x + 1];
            dst[3 * x + 2] = src[3 * x];
        }
    }
    return out;
}

Image DecodeBmp(const uint8_t* data, size_t size) {
    if (!data || size < kFileHeaderSize + kInfoHeaderSize || data[0] != 'B' || data[1] != 'M') return {};
    const uint32_t offset = get32(data + 10);
    const uint32_t header_size = get32(data + 14);
    // Longer headers pass as well: the fields read here lie within the first 40 bytes, and the
    // pixels are found through offset.
    if (header_size < kInfoHeaderSize || kFileHeaderSize + header_size > size) return {};
    const int32_t width = static_cast<int32_t>(get32(data + 18));
    const int32_t raw_height = static_cast<int32_t>(get32(data + 22));
    const uint32_t planes = get16(data + 26);
    const uint32_t bits = get16(data + 28);
    const uint32_t compression = get32(data + 30);
    if (planes != 1 || (bits != 24 && bits != 32) || compression != 0) return {};
    // Bounding raw_height before it is negated keeps out INT32_MIN, whose negation would overflow.
    if (width <= 0 || width > kMaxSide || raw_height == 0 || raw_height < -kMaxSide || raw_height > kMaxSide)
        return {};
    const bool top_down = raw_height < 0;
    const int height = top_down ? -raw_height : raw_height;
    const size_t bytes_pp = bits / 8;
    const size_t stride = (static_cast<size_t>(width) * bytes_pp + 3) & ~static_cast<size_t>(3);
    // offset is compared with size before the subtraction, which could otherwise wrap around. Even
    // the last row must be present with its padding.
    if (offset < kFileHeaderSize + header_size || offset > size ||
        (size - offset) / stride < static_cast<size_t>(height))
        return {};

    Image img;
    img.width = width;
    img.height = height;
    img.rgb.resize(static_cast<size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        const int row = top_down ? y : height - 1 - y;
        const uint8_t* src = data + offset + static_cast<size_t>(row) * stride;
        uint8_t* dst = img.rgb.data() + static_cast<size_t>(y) * width * 3;
        for (int x = 0; x < width; ++x) {
            dst[3 * x] = src[bytes_pp * x + 2];
            dst[3 * x + 1] = src[bytes_pp * x + 1];
            dst[3 * x + 2] = src[bytes_pp * x];
        }
    }
    return img;
}

bool WriteBmpFile(const std::string& path, const Image& img) {
    const std::vector<uint8_t> bytes = EncodeBmp(img);
    // Checked before fopen, since "wb" would already have emptied an existing file.
    if (bytes.empty()) return false;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose writes out what is still buffered, so a full disk may show up only here. It runs even
    // after a short write, to release the file.
    const bool closed = std::fclose(f) == 0;
    if (!(written && closed)) {
        std::remove(path.c_str());
        return false;
    }
    return true;
}

Image ReadBmpFile(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return {};
    std::vector<uint8_t> bytes;
    long size = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
    if (size > 0 && size <= kMaxFileBytes && std::fseek(f, 0, SEEK_SET) == 0) {
        bytes.resize(static_cast<size_t>(size));
        if (std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size()) bytes.clear();
    }
    std::fclose(f);
    // After any failure above bytes is empty, and DecodeBmp answers a size of 0 with an empty
    // image.
    return DecodeBmp(bytes.data(), bytes.size());
}

}  // namespace media
