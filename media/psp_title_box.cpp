#include "media/psp_title_box.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <vector>

#include "engine/psp_title.h"

namespace media {
namespace {

// The PSP's user-data boxes carry this identifier after their "uuid" type
// (the first four bytes name the box: "USMT" for the movie's and tracks' metadata).
constexpr unsigned char kUsmtUuid[16] = {'U',  'S',  'M',  'T',  0x21, 0xd2, 0x4f, 0xce,
                                         0xbb, 0x88, 0x69, 0x5c, 0xfa, 0xc9, 0xc7, 0x40};
constexpr uint32_t kEntryTitle = 1;
constexpr uint32_t kEntryDate = 3;
constexpr uint16_t kEncodingUtf16 = 1;
// A movie box larger than this is not read (a PSP file's holds a few hundred kB at most).
constexpr uint64_t kMaxMoovSize = 64ull << 20;

uint32_t be32(const unsigned char* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
uint16_t be16(const unsigned char* p) { return uint16_t((p[0] << 8) | p[1]); }
uint64_t be64(const unsigned char* p) { return (uint64_t(be32(p)) << 32) | be32(p + 4); }

// UTF-16BE up to the first NUL; an unpaired surrogate becomes U+FFFD.
std::string utf16be_to_utf8(const unsigned char* p, size_t size) {
    std::string out;
    for (size_t i = 0; i + 1 < size; i += 2) {
        uint32_t unit = be16(p + i);
        if (unit == 0) break;
        if (unit >= 0xd800 && unit < 0xdc00 && i + 3 < size) {
            uint32_t low = be16(p + i + 2);
            if (low >= 0xdc00 && low < 0xe000) {
                engine::append_utf8(out, 0x10000 + ((unit - 0xd800) << 10) + (low - 0xdc00));
                i += 2;
                continue;
            }
        }
        if (unit >= 0xd800 && unit < 0xe000) unit = 0xfffd;
        engine::append_utf8(out, unit);
    }
    return out;
}

struct Box {
    uint64_t offset = 0;  // of its header
    uint64_t header = 0;  // 8 or 16
    uint64_t size = 0;    // whole box
    char type[4] = {};
};

// Reads the box header at `offset` of a region ending at `end`; false when none fits.
bool box_at(const unsigned char* p, uint64_t offset, uint64_t end, Box& box) {
    if (end < offset || end - offset < 8) return false;
    box.offset = offset;
    box.size = be32(p + offset);
    box.header = 8;
    std::memcpy(box.type, p + offset + 4, 4);
    if (box.size == 1) {
        if (end - offset < 16) return false;
        box.size = be64(p + offset + 8);
        box.header = 16;
    } else if (box.size == 0) {
        box.size = end - offset;
    }
    return box.size >= box.header && box.size <= end - offset;
}

// Parses an MTDT list (its payload after the type) into the result.
void read_mtdt(const unsigned char* p, uint64_t size, PspTitleBox& result) {
    if (size < 2) return;
    uint16_t count = be16(p);
    uint64_t pos = 2;
    for (uint16_t i = 0; i < count && size - pos >= 10; ++i) {
        uint16_t entry_size = be16(p + pos);
        if (entry_size < 10 || entry_size > size - pos) return;
        uint32_t type = be32(p + pos + 2);
        uint16_t encoding = be16(p + pos + 8);
        const unsigned char* data = p + pos + 10;
        size_t data_size = entry_size - 10u;
        if (encoding == kEncodingUtf16) {
            if (type == kEntryTitle) result.title = utf16be_to_utf8(data, data_size);
            if (type == kEntryDate) result.date = utf16be_to_utf8(data, data_size);
        }
        pos += entry_size;
    }
}

// Looks for the movie's USMT box among moov's children.
void read_moov(const std::vector<unsigned char>& moov, PspTitleBox& result) {
    const unsigned char* p = moov.data();
    uint64_t end = moov.size();
    Box box;
    for (uint64_t offset = 0; box_at(p, offset, end, box); offset += box.size) {
        if (std::memcmp(box.type, "uuid", 4) == 0 && box.size >= box.header + 16 &&
            std::memcmp(p + box.offset + box.header, kUsmtUuid, 16) == 0) {
            uint64_t inner = box.offset + box.header + 16;
            Box child;
            for (uint64_t o = inner; box_at(p, o, box.offset + box.size, child); o += child.size) {
                if (std::memcmp(child.type, "MTDT", 4) == 0) {
                    result.found = true;
                    read_mtdt(p + child.offset + child.header, child.size - child.header, result);
                    return;
                }
            }
        }
    }
}

}  // namespace

PspTitleBox ReadPspTitleBox(const std::string& mp4_path) {
    PspTitleBox result;
    std::ifstream in(mp4_path, std::ios::binary);
    if (!in) return result;
    in.seekg(0, std::ios::end);
    const auto file_end = static_cast<uint64_t>(std::streamoff(in.tellg()));
    uint64_t offset = 0;
    unsigned char header[16];
    while (file_end - offset >= 8) {
        in.seekg(std::streamoff(offset));
        if (!in.read(reinterpret_cast<char*>(header), 8)) return result;
        uint64_t size = be32(header);
        uint64_t header_size = 8;
        if (size == 1) {
            if (file_end - offset < 16 || !in.read(reinterpret_cast<char*>(header + 8), 8)) return result;
            size = be64(header + 8);
            header_size = 16;
        } else if (size == 0) {
            size = file_end - offset;
        }
        if (size < header_size || size > file_end - offset) return result;
        if (std::memcmp(header + 4, "moov", 4) == 0) {
            if (size - header_size > kMaxMoovSize) return result;
            std::vector<unsigned char> moov(size - header_size);
            if (!in.read(reinterpret_cast<char*>(moov.data()), std::streamsize(moov.size()))) return result;
            read_moov(moov, result);
            return result;
        }
        offset += size;
    }
    return result;
}

}  // namespace media
