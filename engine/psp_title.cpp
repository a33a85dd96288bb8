/*
 * Prepares title text for a PSP movie and overwrites the date in the title box of a finished MP4
 * file. A title goes through cut_psp_title first and psp_writer_title second, since the latter's
 * separately encoded surrogates are not valid UTF-8 and next_char would turn them into U+FFFD.
 * write_psp_date walks the top-level boxes on disk, loads the moov payload into memory, lets
 * find_date_text locate the text there and writes the new text over it in place, so no box size or
 * offset in the file changes.
 */
#include "psp_title.h"

#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace engine {

namespace {

constexpr unsigned char kUsmtUuid[16] = {'U',  'S',  'M',  'T',  0x21, 0xd2, 0x4f, 0xce,
                                         0xbb, 0x88, 0x69, 0x5c, 0xfa, 0xc9, 0xc7, 0x40};
constexpr uint32_t kDateEntry = 3;
constexpr size_t kDateChars = 19;  // "YYYY/MM/DD hh:mm:ss"
constexpr uint64_t kMaxMoovSize = 64ull << 20;

uint32_t be32(const unsigned char* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
uint16_t be16(const unsigned char* p) { return uint16_t((p[0] << 8) | p[1]); }

// pread may deliver fewer bytes than asked, so the loop goes on until all have come; reaching the
// end of the file before that counts as failure.
bool read_at(int fd, uint64_t offset, void* data, size_t size) {
    auto* p = static_cast<unsigned char*>(data);
    while (size > 0) {
        const ssize_t n = ::pread(fd, p, size, static_cast<off_t>(offset));
        if (n <= 0) return false;
        p += n, offset += uint64_t(n), size -= size_t(n);
    }
    return true;
}

bool write_at(int fd, uint64_t offset, const void* data, size_t size) {
    auto* p = static_cast<const unsigned char*>(data);
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, p, size, static_cast<off_t>(offset));
        if (n <= 0) return false;
        p += n, offset += uint64_t(n), size -= size_t(n);
    }
    return true;
}

// A box header in memory: its size and header length, or false when it does
// not fit in `room` bytes.
bool box_in(const unsigned char* p, uint64_t room, uint64_t& size, uint64_t& header) {
    if (room < 8) return false;
    // A size of 1 means that the real size is in the 8 bytes after the type; 0 means that the box
    // runs to the end of the room.
    size = be32(p);
    header = 8;
    if (size == 1) {
        if (room < 16) return false;
        size = (uint64_t(be32(p + 8)) << 32) | be32(p + 12);
        header = 16;
    } else if (size == 0) {
        size = room;
    }
    // Refusing a size below the header length makes each accepted box move a walk forward by at
    // least 8 bytes.
    return size >= header && size <= room;
}

// Offset within `moov` (its payload) of the date entry's text, or -1.
int64_t find_date_text(const std::vector<unsigned char>& moov) {
    const unsigned char* p = moov.data();
    uint64_t size = 0, header = 0;
    // box_in lets no box pass the end, so `at` reaches moov.size() at most; the room is then 0 and
    // the loop ends.
    for (uint64_t at = 0; box_in(p + at, moov.size() - at, size, header); at += size) {
        if (memcmp(p + at + 4, "uuid", 4) != 0 || size < header + 16 + 8 ||
            memcmp(p + at + header, kUsmtUuid, 16) != 0)
            continue;
        const uint64_t inner = at + header + 16;
        uint64_t child = 0, child_header = 0;
        // Only the first box inside the uuid box is looked at; if it is not MTDT, the search goes
        // on with the next child of moov.
        if (!box_in(p + inner, at + size - inner, child, child_header) || memcmp(p + inner + 4, "MTDT", 4) != 0)
            continue;
        const uint64_t list = inner + child_header, end = inner + child;
        if (end - list < 2) continue;
        const unsigned count = be16(p + list);
        uint64_t pos = list + 2;
        for (unsigned i = 0; i < count && end - pos >= 10; ++i) {
            // An entry starts with a 10-byte head: its total size (2), a type (4), 2 bytes not
            // checked here and a 2-byte value that must be 1. The text follows.
            const uint16_t entry = be16(p + pos);
            if (entry < 10 || entry > end - pos) break;
            // 19 characters and one more unit take 40 bytes, so only an entry of exactly 50 bytes
            // matches and the new text cannot run into the next entry.
            if (be32(p + pos + 2) == kDateEntry && be16(p + pos + 8) == 1 && entry == 10 + 2 * (kDateChars + 1))
                return int64_t(pos + 10);
            pos += entry;
        }
    }
    return -1;
}


// Decodes one UTF-8 character at `i`; returns its code point (U+FFFD for a
// byte that does not start a valid sequence) and advances `i`.
uint32_t next_char(const std::string& s, size_t& i) {
    // Needs i < s.size(). A bad sequence uses up only its first byte, so the bytes after it are
    // decoded afresh.
    const auto b = static_cast<unsigned char>(s[i]);
    size_t len = 0;
    uint32_t cp = 0, min = 0;
    if (b < 0x80) {
        ++i;
        return b;
    } else if (b >= 0xc2 && b < 0xe0) {
        len = 2, cp = b & 0x1f, min = 0x80;
    } else if (b >= 0xe0 && b < 0xf0) {
        len = 3, cp = b & 0x0f, min = 0x800;
    } else if (b >= 0xf0 && b < 0xf5) {
        len = 4, cp = b & 0x07, min = 0x10000;
    } else {
        ++i;
        return 0xfffd;
    }
    if (i + len > s.size()) {
        ++i;
        return 0xfffd;
    }
    for (size_t k = 1; k < len; ++k) {
        const auto c = static_cast<unsigned char>(s[i + k]);
        if ((c & 0xc0) != 0x80) {
            ++i;
            return 0xfffd;
        }
        cp = (cp << 6) | (c & 0x3f);
    }
    // Refuses overlong forms and surrogates: E0 80 80 gives 0, below the minimum of 0x800, and ED
    // A0 80 gives 0xD800.
    if (cp < min || cp > 0x10ffff || (cp >= 0xd800 && cp < 0xe000)) {
        ++i;
        return 0xfffd;
    }
    i += len;
    return cp;
}

}  // namespace

void append_utf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xc0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3f));
    } else if (cp < 0x10000) {
        out += char(0xe0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3f));
        out += char(0x80 | (cp & 0x3f));
    } else {
        out += char(0xf0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3f));
        out += char(0x80 | ((cp >> 6) & 0x3f));
        out += char(0x80 | (cp & 0x3f));
    }
}

std::string cut_psp_title(const std::string& utf8, size_t max_units) {
    std::string out;
    size_t units = 0;
    for (size_t i = 0; i < utf8.size();) {
        const uint32_t cp = next_char(utf8, i);
        if (cp == 0) break;  // the entry ends at a NUL
        // With 63 of 64 units used, U+1F600 needs 2, which makes 65, so the text ends before it.
        const size_t need = cp >= 0x10000 ? 2 : 1;
        if (units + need > max_units) break;
        units += need;
        append_utf8(out, cp);
    }
    return out;
}

std::string psp_writer_title(const std::string& utf8) {
    std::string out;
    for (size_t i = 0; i < utf8.size();) {
        const uint32_t cp = next_char(utf8, i);
        if (cp == 0) break;
        if (cp < 0x10000) {
            append_utf8(out, cp);
            continue;
        }
        // U+1F600 gives v = 0xF600 and the units D83D and DE00, written as ED A0 BD and ED B8 80.
        const uint32_t v = cp - 0x10000;
        for (const uint32_t unit : {0xd800 + (v >> 10), 0xdc00 + (v & 0x3ff)}) {
            out += char(0xe0 | (unit >> 12));
            out += char(0x80 | ((unit >> 6) & 0x3f));
            out += char(0x80 | (unit & 0x3f));
        }
    }
    return out;
}

bool is_psp_date(const std::string& t) {
    if (t.size() != kDateChars) return false;
    for (size_t i = 0; i < t.size(); ++i) {
        // '0' in the pattern stands for any digit. Checking this first means that std::stoi below
        // gets digits only and cannot throw.
        const char expect = i == 4 || i == 7 ? '/' : i == 10 ? ' ' : i == 13 || i == 16 ? ':' : '0';
        if (expect == '0' ? (t[i] < '0' || t[i] > '9') : t[i] != expect) return false;
    }
    auto num = [&](size_t at, size_t n) { return std::stoi(t.substr(at, n)); };
    const int year = num(0, 4), month = num(5, 2), day = num(8, 2);
    static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12 || day < 1 || day > kDays[month - 1]) return false;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (month == 2 && day == 29 && !leap) return false;
    return num(11, 2) < 24 && num(14, 2) < 60 && num(17, 2) < 60;
}

bool write_psp_date(int fd, const std::string& date) {
    if (fd < 0 || !is_psp_date(date)) return false;
    const off_t end = ::lseek(fd, 0, SEEK_END);
    if (end < 0) return false;
    const uint64_t file_end = uint64_t(end);
    uint64_t at = 0;
    unsigned char head[16];
    while (file_end - at >= 8) {
        if (!read_at(fd, at, head, 8)) return false;
        uint64_t size = be32(head), header = 8;
        if (size == 1) {
            if (file_end - at < 16 || !read_at(fd, at + 8, head + 8, 8)) return false;
            size = (uint64_t(be32(head + 8)) << 32) | be32(head + 12);
            header = 16;
        } else if (size == 0) {
            size = file_end - at;
        }
        if (size < header || size > file_end - at) return false;
        if (memcmp(head + 4, "moov", 4) == 0) {
            if (size - header > kMaxMoovSize) return false;
            std::vector<unsigned char> moov(size - header);
            if (!read_at(fd, at + header, moov.data(), moov.size())) return false;
            const int64_t text = find_date_text(moov);
            if (text < 0) return false;
            // UTF-16 with the high byte first: '2' becomes 00 32. These 38 bytes leave the entry's
            // last unit as it was.
            unsigned char units[2 * kDateChars];
            for (size_t i = 0; i < kDateChars; ++i) {
                units[2 * i] = 0;
                units[2 * i + 1] = static_cast<unsigned char>(date[i]);
            }
            return write_at(fd, at + header + uint64_t(text), units, sizeof units);
        }
        at += size;
    }
    return false;
}

}  // namespace engine
