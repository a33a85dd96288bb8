// The character encoding of a text file (subtitles): a byte-order mark when
// there is one, UTF-8 when the bytes are valid UTF-8, else what uchardet
// finds, checked by reading the text back. Conversion to UTF-8 goes through
// iconv. No FFmpeg and no Qt here, so the probe and the windows use it too.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace engine {

struct TextEncoding {
    std::string name;   // iconv's name for it ("UTF-8", "SHIFT_JIS", ...); "" when it could not be decided
    std::string label;  // as the user reads it ("Shift-JIS", "UTF-16LE with BOM"); "" when undecided
    bool bom = false;   // the bytes start with a byte-order mark (it is not part of the text)
};

// What the bytes are written in.
TextEncoding detect_text_encoding(std::string_view bytes);

// The encoding of the file at `path` (read whole; files over 64 MiB and files
// that cannot be read give the undecided answer).
TextEncoding detect_file_encoding(const std::string& path);

// The bytes as UTF-8, read in `encoding` (an iconv name; a leading
// byte-order mark of that encoding is dropped). False when the name is not
// known or the bytes are not valid in it, or when what comes out reads
// like the wrong encoding (symbols and case changes where words should be).
bool text_to_utf8(std::string_view bytes, const std::string& encoding, std::string* out);

// True when iconv can read `encoding`.
bool is_known_encoding(const std::string& encoding);

// The encodings a user may choose for a subtitle file, in the order offered.
struct EncodingChoice {
    const char* name;   // iconv's name
    const char* label;  // "Cyrillic (Windows-1251)"
};
const std::vector<EncodingChoice>& encoding_choices();

// The label of an iconv name: the choice's label when it is one of them,
// else the name as given.
std::string encoding_label(const std::string& name);

}  // namespace engine
