/*
 * Decides which encoding a text is written in and converts it to UTF-8. Detection tries the
 * cheapest certain signs first: a byte-order mark, then strict UTF-8 validity, and only then a
 * guess by uchardet. A guess counts only if the bytes convert under it and the result passes a
 * plausibility check on scripts, letter case and rare symbols. Conversion maps the given name to
 * the code page actually used for reading, so a detected name can be handed back to it unchanged.
 * An undecided answer is a default TextEncoding with empty strings.
 */
#include "text_encoding.h"

#include <iconv.h>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <memory>

#include <uchardet/uchardet.h>

namespace engine {

namespace {

// 67,108,864 bytes. A file of exactly this size is still read, since the test is for a greater
// one.
constexpr off_t kMaxTextFile = 64 * 1024 * 1024;

// The names must stay in capitals: encoding_label raises its argument to capitals and then
// compares exactly. The order here is the order callers receive.
const std::vector<EncodingChoice> kChoices = {
    {"UTF-8", "Unicode (UTF-8)"},
    {"UTF-16LE", "Unicode (UTF-16LE)"},
    {"UTF-16BE", "Unicode (UTF-16BE)"},
    {"WINDOWS-1252", "Western (Windows-1252)"},
    {"ISO-8859-1", "Western (ISO-8859-1)"},
    {"ISO-8859-15", "Western (ISO-8859-15)"},
    {"WINDOWS-1250", "Central European (Windows-1250)"},
    {"ISO-8859-2", "Central European (ISO-8859-2)"},
    {"WINDOWS-1257", "Baltic (Windows-1257)"},
    {"ISO-8859-13", "Baltic (ISO-8859-13)"},
    {"WINDOWS-1251", "Cyrillic (Windows-1251)"},
    {"KOI8-R", "Cyrillic (KOI8-R)"},
    {"KOI8-U", "Cyrillic (KOI8-U)"},
    {"ISO-8859-5", "Cyrillic (ISO-8859-5)"},
    {"IBM866", "Cyrillic (CP866)"},
    {"WINDOWS-1253", "Greek (Windows-1253)"},
    {"ISO-8859-7", "Greek (ISO-8859-7)"},
    {"WINDOWS-1254", "Turkish (Windows-1254)"},
    {"ISO-8859-9", "Turkish (ISO-8859-9)"},
    {"WINDOWS-1255", "Hebrew (Windows-1255)"},
    {"ISO-8859-8", "Hebrew (ISO-8859-8)"},
    {"WINDOWS-1256", "Arabic (Windows-1256)"},
    {"ISO-8859-6", "Arabic (ISO-8859-6)"},
    {"WINDOWS-1258", "Vietnamese (Windows-1258)"},
    {"TIS-620", "Thai (TIS-620)"},
    {"WINDOWS-874", "Thai (Windows-874)"},
    {"SHIFT_JIS", "Japanese (Shift-JIS)"},
    {"EUC-JP", "Japanese (EUC-JP)"},
    {"ISO-2022-JP", "Japanese (ISO-2022-JP)"},
    {"GB18030", "Chinese Simplified (GB18030)"},
    {"BIG5", "Chinese Traditional (Big5)"},
    {"EUC-TW", "Chinese Traditional (EUC-TW)"},
    {"EUC-KR", "Korean (EUC-KR)"},
    {"UHC", "Korean (UHC)"},
};

std::string upper(std::string s) {
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // bytes from 0x80 up have where char is signed.
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The encoding a file labelled `name` is read with: the larger code page
// that Windows programs write under that name, so that their extra
// characters convert too.
std::string reading_name(const std::string& name) {
    // The result is in capitals, so text_to_utf8 can compare it with "UTF-8" or "UTF-16LE"
    // whatever case the caller used. A name not listed below goes on to iconv in capitals,
    // otherwise unchanged.
    const std::string n = upper(name);
    if (n == "SHIFT_JIS" || n == "SHIFT-JIS" || n == "SJIS") return "CP932";
    if (n == "EUC-KR" || n == "UHC") return "CP949";
    if (n == "BIG5") return "CP950";
    if (n == "GB2312" || n == "GBK" || n == "EUC-CN") return "GB18030";
    // As an example, byte 0x80 becomes the euro sign this way and not a C1 control, which
    // odd_character would count against the text.
    if (n == "ISO-8859-1" || n == "LATIN1") return "WINDOWS-1252";
    if (n == "TIS-620" || n == "ISO-8859-11") return "WINDOWS-874";
    return n;
}

// Lets unique_ptr own a conversion descriptor, so that each early return in text_to_utf8 closes
// it.
struct IconvCloser {
    void operator()(void* cd) const { iconv_close(static_cast<iconv_t>(cd)); }
};
using IconvPtr = std::unique_ptr<void, IconvCloser>;

IconvPtr open_to_utf8(const std::string& from) {
    iconv_t cd = iconv_open("UTF-8", from.c_str());
    // iconv_open reports failure as -1, not null. Turning that into null keeps the closer from
    // running on it and lets callers test the pointer.
    return IconvPtr(cd == reinterpret_cast<iconv_t>(-1) ? nullptr : cd);
}

// Strict check, one sequence at a time: the lead byte gives the length and its top bits, and each
// further byte adds six more. C3 A9 gives 0x03, then (0x03 << 6) | 0x29 = 0xE9. Empty and pure
// ASCII input are valid.
bool valid_utf8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        int extra = 0;
        uint32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xe0) == 0xc0) {
            extra = 1;
            cp = c & 0x1f;
        } else if ((c & 0xf0) == 0xe0) {
            extra = 2;
            cp = c & 0x0f;
        } else if ((c & 0xf8) == 0xf0) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        // The sum i + extra is the index of the sequence's last byte, so a text cut in the middle
        // of a character is refused before anything past its end is read.
        if (i + extra >= s.size()) return false;
        for (int e = 1; e <= extra; ++e) {
            const unsigned char t = static_cast<unsigned char>(s[i + e]);
            if ((t & 0xc0) != 0x80) return false;
            cp = (cp << 6) | (t & 0x3f);
        }
        // Overlong forms, surrogates and values past Unicode's range.
        static constexpr uint32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
        // The shortest-form test indexes by the number of extra bytes: C0 AF decodes to 0x2F,
        // which is below 0x80, and is refused.
        if (cp < kLeast[extra] || (cp >= 0xd800 && cp <= 0xdfff) || cp > 0x10ffff) return false;
        i += 1 + extra;
    }
    return true;
}

// Code points of valid UTF-8.
std::vector<uint32_t> code_points(std::string_view s) {
    std::vector<uint32_t> out;
    // A code point takes at least one byte, so the byte count is an upper bound and the vector
    // never grows.
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        const int extra = c < 0x80 ? 0 : (c & 0xe0) == 0xc0 ? 1 : (c & 0xf0) == 0xe0 ? 2 : 3;
        uint32_t cp = extra == 0 ? c : extra == 1 ? (c & 0x1f) : extra == 2 ? (c & 0x0f) : (c & 0x07);
        for (int e = 1; e <= extra && i + e < s.size(); ++e) cp = (cp << 6) | (s[i + e] & 0x3f);
        out.push_back(cp);
        i += 1 + extra;
    }
    return out;
}

// None marks what ends a word (digits, spaces, signs), while Other stands for scripts that may
// share a word with another alphabet without being counted as odd.
enum class Script { None, Latin, Greek, Cyrillic, Hebrew, Arabic, Thai, Other };

Script script_of(uint32_t cp) {
    if ((cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z')) return Script::Latin;
    // Covers ASCII digits and punctuation, C1 controls and the Latin-1 signs; the ASCII letters
    // have already returned above.
    if (cp < 0xc0) return Script::None;
    if (cp == 0xd7 || cp == 0xf7) return Script::None;
    if (cp <= 0x24f || (cp >= 0x1e00 && cp <= 0x1eff)) return Script::Latin;
    if (cp >= 0x300 && cp <= 0x36f) return Script::None;  // combining accents: part of the letter before
    if (cp >= 0x370 && cp <= 0x3ff) return Script::Greek;
    if (cp >= 0x400 && cp <= 0x52f) return Script::Cyrillic;
    if (cp >= 0x5d0 && cp <= 0x5ea) return Script::Hebrew;
    if (cp >= 0x620 && cp <= 0x64a) return Script::Arabic;
    if (cp >= 0xe01 && cp <= 0xe5b) return Script::Thai;
    // Reached only by what no earlier range took, chiefly East Asian characters. Scripts between
    // the ranges, such as Armenian, fall through to None and so act as word breaks.
    if (cp >= 0x2e80) return Script::Other;
    return Script::None;
}

// 1 for an upper-case letter, -1 for a lower-case one, 0 otherwise (the
// alphabets whose single-byte code pages get mixed up).
int letter_case(uint32_t cp) {
    // Latin letters from 0x100 up and accented Greek ones such as 0x3AC give 0, so a change of
    // case next to them is not counted.
    if (cp >= 'A' && cp <= 'Z') return 1;
    if (cp >= 'a' && cp <= 'z') return -1;
    if (cp >= 0xc0 && cp <= 0xde && cp != 0xd7) return 1;
    if (cp >= 0xdf && cp <= 0xff && cp != 0xf7) return -1;
    if (cp >= 0x391 && cp <= 0x3a9) return 1;
    if (cp >= 0x3b1 && cp <= 0x3c9) return -1;
    if (cp >= 0x400 && cp <= 0x42f) return 1;
    if (cp >= 0x430 && cp <= 0x45f) return -1;
    return 0;
}

// Characters that real text hardly has but a wrongly guessed code page
// produces: C1 controls, most Latin-1 symbols, box drawing, the private
// use area, the replacement character, the Windows code page's rarer signs.
bool odd_character(uint32_t cp) {
    if (cp >= 0x80 && cp <= 0x9f) return true;
    if (cp >= 0xa0 && cp <= 0xbf) {
        // These signs do turn up in ordinary text, such as the no-break space, guillemets, the
        // degree sign and inverted punctuation, so they do not count against a guess.
        switch (cp) {
            case 0xa0: case 0xa1: case 0xa3: case 0xa7: case 0xa9: case 0xab:
            case 0xae: case 0xb0: case 0xb7: case 0xbb: case 0xbf:
                return false;
            default:
                return true;
        }
    }
    if (cp == 0xd7 || cp == 0xf7) return true;
    if (cp >= 0x2500 && cp <= 0x259f) return true;
    if (cp >= 0xe000 && cp <= 0xf8ff) return true;
    switch (cp) {
        case 0x192: case 0x2c6: case 0x2dc: case 0x2020: case 0x2021: case 0x2030: case 0x201a: case 0x2122:
        case 0xfffd:
            return true;
        default:
            return false;
    }
}

// Whether text converted from a guessed code page reads like text: few odd
// characters among those outside ASCII, and words that keep to one
// alphabet and do not turn from small to capital letters in their middle.
bool reads_as_text(std::string_view utf8) {
    const std::vector<uint32_t> cps = code_points(utf8);
    size_t wide = 0, odd = 0;
    Script word = Script::None;
    uint32_t prev = 0;
    int run = 0;  // accented Latin letters in a row
    for (const uint32_t cp : cps) {
        const Script s = script_of(cp);
        if (cp >= 0x80) {
            ++wide;
            if (odd_character(cp)) ++odd;
        }
        // A combining accent has been counted as wide but leaves word, run and prev alone, so the
        // letters on both sides of it are still compared with each other.
        if (cp >= 0x300 && cp <= 0x36f) continue;
        if (s == Script::None) {
            word = Script::None;
            run = 0;
            prev = 0;
            continue;
        }
        if (word != Script::None && s != word && s != Script::Other && word != Script::Other &&
            (cp >= 0x80 || prev >= 0x80))
            ++odd;  // one word in two alphabets
        // At the start of a word prev is 0 and nothing is compared. Pairs wholly in ASCII are
        // exempt, so names such as "iPhone" cost nothing.
        if (prev && letter_case(prev) < 0 && letter_case(cp) > 0 && (cp >= 0x80 || prev >= 0x80)) ++odd;
        run = s == Script::Latin && cp >= 0x80 ? run + 1 : 0;
        // Tested for equality, so a run adds one mark however long it grows. An unaccented letter
        // sets the count back to 0.
        if (run == 4) ++odd;
        word = s;
        prev = cp;
    }
    // At most one mark per 20 characters outside ASCII: one mark passes with 20 of them and fails
    // with 19. A single character can earn several marks, for instance for its script and its
    // case.
    return odd == 0 || odd * 20 <= wide;
}

bool has_prefix(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

}  // namespace

// Opens a descriptor only as a test; the temporary closes it again at the end of the expression.
bool is_known_encoding(const std::string& encoding) {
    return !encoding.empty() && open_to_utf8(reading_name(encoding)) != nullptr;
}

// The output string is assigned only on success, so after a false result it still holds what the
// caller had in it.
bool text_to_utf8(std::string_view bytes, const std::string& encoding, std::string* out) {
    const std::string from = reading_name(encoding);
    if (from == "UTF-8" && has_prefix(bytes, "\xef\xbb\xbf")) bytes.remove_prefix(3);
    if (from == "UTF-16LE" && has_prefix(bytes, "\xff\xfe")) bytes.remove_prefix(2);
    if (from == "UTF-16BE" && has_prefix(bytes, "\xfe\xff")) bytes.remove_prefix(2);
    // UTF-8 input needs no conversion, only the strict check, so it never reaches iconv.
    if (from == "UTF-8") {
        if (!valid_utf8(bytes)) return false;
        out->assign(bytes);
        return true;
    }
    IconvPtr cd = open_to_utf8(from);
    if (!cd) return false;
    std::string result;
    // Only a first estimate: a single-byte Thai letter takes three bytes in UTF-8. The added 16
    // keeps the size above zero for empty input, so that doubling it always gains room.
    result.resize(bytes.size() * 2 + 16);
    char* in = const_cast<char*>(bytes.data());
    size_t in_left = bytes.size();
    size_t done = 0;
    for (;;) {
        // Worked out afresh on each turn, because a resize may have moved the buffer.
        char* to = result.data() + done;
        size_t to_left = result.size() - done;
        // iconv moves the input pointer and count past what it has converted, so after E2BIG the
        // next turn carries on from there. For empty input a null source is passed, which only
        // resets the state, and the loop ends at once.
        const size_t r = iconv(static_cast<iconv_t>(cd.get()), in_left ? &in : nullptr, &in_left, &to, &to_left);
        done = result.size() - to_left;
        if (r != static_cast<size_t>(-1)) {
            if (in_left == 0) break;
            continue;
        }
        if (errno != E2BIG) return false;  // a byte sequence the encoding does not have, or a cut one
        result.resize(result.size() * 2);
    }
    // The shift state back to its start (stateful encodings).
    for (;;) {
        char* to = result.data() + done;
        size_t to_left = result.size() - done;
        const size_t r = iconv(static_cast<iconv_t>(cd.get()), nullptr, nullptr, &to, &to_left);
        done = result.size() - to_left;
        if (r != static_cast<size_t>(-1)) break;
        if (errno != E2BIG) return false;
        result.resize(result.size() * 2);
    }
    // Cuts off the unused tail; until here the string's size is its capacity for iconv, not the
    // length of the text.
    result.resize(done);
    // A byte-order mark that the conversion kept.
    if (has_prefix(result, "\xef\xbb\xbf")) result.erase(0, 3);
    *out = std::move(result);
    return true;
}

TextEncoding detect_text_encoding(std::string_view bytes) {
    TextEncoding e;
    if (has_prefix(bytes, "\xef\xbb\xbf")) {
        e = {"UTF-8", "", true};
    } else if (has_prefix(bytes, "\xff\xfe")) {
        e = {"UTF-16LE", "", true};
    } else if (has_prefix(bytes, "\xfe\xff")) {
        e = {"UTF-16BE", "", true};
    }
    if (e.bom) {
        std::string text;
        // A mark whose text does not convert gives the undecided answer, with no guess to follow.
        // FF FE 41 00 42 fails this way, as the last UTF-16 unit is cut in half.
        if (!text_to_utf8(bytes, e.name, &text)) return {};
        e.label = encoding_label(e.name) + " with BOM";
        return e;
    }
    // Must come before the guess: ASCII and empty texts are settled here as UTF-8.
    if (valid_utf8(bytes)) return {"UTF-8", encoding_label("UTF-8"), false};

    std::unique_ptr<std::remove_pointer_t<uchardet_t>, void (*)(uchardet_t)> detector(uchardet_new(), uchardet_delete);
    if (!detector) return {};
    if (uchardet_handle_data(detector.get(), bytes.data(), bytes.size()) != 0) return {};
    // uchardet gives its final answer only after it has been told that the data ended.
    uchardet_data_end(detector.get());
    const char* found = uchardet_get_charset(detector.get());
    // Copied into a string because the returned pointer belongs to the detector.
    const std::string name = upper(found ? found : "");
    // uchardet names no encoding when it is unsure, and says ASCII or UTF-8
    // only for bytes already found not to be.
    if (name.empty() || name == "ASCII" || name == "UTF-8") return {};
    std::string text;
    if (!text_to_utf8(bytes, name, &text) || !reads_as_text(text)) return {};
    // Returns the detected name, not the wider code page it was tested with; text_to_utf8 makes
    // the same substitution when it is given this name.
    return {name, encoding_label(name), false};
}

TextEncoding detect_file_encoding(const std::string& path) {
    struct stat info {};
    // Asking for a regular file keeps directories and pipes out, where the size says nothing and
    // opening could block.
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > kMaxTextFile) return {};
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return {};
    std::string bytes(static_cast<size_t>(info.st_size), '\0');
    // Cuts the buffer to what was really read, so a file that shrank after the stat leaves no zero
    // bytes at the end.
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
    std::fclose(f);
    return detect_text_encoding(bytes);
}

const std::vector<EncodingChoice>& encoding_choices() { return kChoices; }

// Any case finds the entry: "koi8-r" gives "Cyrillic (KOI8-R)". A name not in the list comes back
// in the caller's own spelling.
std::string encoding_label(const std::string& name) {
    const std::string n = upper(name);
    for (const EncodingChoice& c : kChoices)
        if (n == c.name) return c.label;
    return name;
}

}  // namespace engine
