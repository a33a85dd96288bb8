// Temporary folders and deliberately damaged files.
#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "tools/mkmedia/mkmedia.h"

namespace mkmedia {
namespace {

namespace fs = std::filesystem;

// Creates and removes scratch folders and makes broken media files, by cutting or overwriting an
// existing file or by writing plain noise. Failures come back as a Result with text, or as an
// empty string or false from the folder functions. Both noise writers draw from the seeded Garbage
// generator, so the same seed repeats the same bytes.
Result fail(const std::string& what) { return Result{false, what}; }

// Small deterministic generator (xorshift32), the same bytes on every platform.
struct Garbage {
    uint32_t state;
    // Xorshift maps a zero state to zero forever, so seed 0 is swapped for a fixed nonzero
    // constant.
    explicit Garbage(unsigned seed) : state(seed ? seed : 0x9e3779b9u) {}
    uint8_t next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return static_cast<uint8_t>(state >> 24);
    }
};

}  // namespace

std::string temp_dir(const std::string& tag) {
    const char* base = getenv("TMPDIR");
    std::string pattern = (base && *base) ? base : "/tmp";
    pattern += "/tavelo-";
    // Tag "a/b" becomes "a_b", so a tag cannot add a path level.
    for (char c : tag) pattern += (isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-') ? c : '_';
    pattern += "-XXXXXX";
    // mkdtemp replaces the X characters in place, so it needs a writable, NUL-terminated copy.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) return {};
    return buf.data();
}

bool remove_tree(const std::string& path) {
    std::error_code ec;
    fs::remove_all(path, ec);
    return !ec;
}

Result truncate_file(const std::string& path, double keep_fraction) {
    // A negated range test also refuses NaN, for which both comparisons are false.
    if (!(keep_fraction >= 0 && keep_fraction <= 1)) return fail("keep fraction must lie in 0..1");
    std::error_code ec;
    const uintmax_t size = fs::file_size(path, ec);
    if (ec) return fail("reading the size of " + path + ": " + ec.message());
    fs::resize_file(path, static_cast<uintmax_t>(static_cast<double>(size) * keep_fraction), ec);
    if (ec) return fail("truncating " + path + ": " + ec.message());
    return {};
}

Result damage_file(const std::string& path, double at_fraction, size_t bytes, unsigned seed) {
    if (!(at_fraction >= 0 && at_fraction <= 1)) return fail("damage position must lie in 0..1");
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    if (!f) return fail("cannot open " + path);
    f.seekg(0, std::ios::end);
    const auto size = static_cast<size_t>(f.tellg());
    size_t at = static_cast<size_t>(static_cast<double>(size) * at_fraction);
    // Catches an empty file and at_fraction 1, where no byte is left to change.
    if (at >= size) return fail(path + " is too small to damage there");
    bytes = std::min(bytes, size - at);
    std::vector<char> data(bytes);
    f.seekg(static_cast<std::streamoff>(at));
    f.read(data.data(), static_cast<std::streamsize>(bytes));
    if (!f) return fail("reading " + path);
    Garbage g(seed);
    for (char& c : data) {
        uint8_t b = g.next();
        // XOR with a nonzero value always changes a byte, so a matching one ends up different.
        if (b == static_cast<uint8_t>(c)) b ^= 0xA5;
        c = static_cast<char>(b);
    }
    // The read moved the position past the block; a file stream also needs a seek between reading
    // and writing.
    f.seekp(static_cast<std::streamoff>(at));
    f.write(data.data(), static_cast<std::streamsize>(bytes));
    f.flush();
    if (!f) return fail("writing " + path);
    return {};
}

Result write_garbage_file(const std::string& path, size_t bytes, unsigned seed) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    if (!f) return fail("cannot create " + path);
    Garbage g(seed);
    std::vector<char> data(bytes);
    for (char& c : data) c = static_cast<char>(g.next());
    f.write(data.data(), static_cast<std::streamsize>(bytes));
    f.flush();
    if (!f) return fail("writing " + path);
    return {};
}

}  // namespace mkmedia
