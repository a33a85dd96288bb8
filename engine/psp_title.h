// The PSP's title box as the PSP reads it: the title the writer stores as
// UTF-16, cut to what the PSP shows, and the date entry, which the library's
// writer fills with one fixed text and which is set here after the file is
// written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace engine {

// The longest title kept, in UTF-16 code units. The PSP shows a video's title
// on one line of its video list and on its information screen; 64 units hold
// every title that line shows in full and stay far within the entry's 16-bit
// size field.
inline constexpr size_t kPspTitleUnits = 64;

// The UTF-8 text cut to at most `max_units` UTF-16 code units at a character
// boundary: a character needing a surrogate pair is kept whole or not at all,
// and no UTF-8 sequence is split. Bytes that are not UTF-8 become U+FFFD.
std::string cut_psp_title(const std::string& utf8, size_t max_units = kPspTitleUnits);

// The title in the form the library's "psp" writer turns into UTF-16: it
// writes every character it decodes as one 16-bit unit, so a character
// beyond U+FFFF is handed to it as its two surrogates, each encoded on its
// own (three bytes each). `utf8` is valid UTF-8 (cut_psp_title's result).
std::string psp_writer_title(const std::string& utf8);

// Appends the code point `cp` (at most U+10FFFF) to `out` in UTF-8.
void append_utf8(std::string& out, uint32_t cp);

// Whether the text has the date entry's form, "YYYY/MM/DD hh:mm:ss" with a
// real calendar date and time (the PSP shows it as it stands).
bool is_psp_date(const std::string& text);

// Writes `date` (is_psp_date) over the date entry of the movie's title box
// in an MP4 file of the PSP variant open for reading and writing as `fd`.
// Only an entry holding a date of the same length is replaced. False when no
// such entry is found or the file cannot be read or written.
bool write_psp_date(int fd, const std::string& date);

}  // namespace engine
