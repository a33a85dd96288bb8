// A subtitle file read as text: its bytes checked, their encoding found
// (or taken as given) and converted to UTF-8, then offered to the demuxer
// from memory, so that the subtitle decoder and libass only see UTF-8.
#pragma once

#include <memory>
#include <string>

#include "av_ptr.h"

namespace engine {

// The converted text and the byte stream the demuxer reads it through. The
// format context opened on it must be closed before this goes.
struct SubtitleText {
    std::string text;  // UTF-8, no byte-order mark
    size_t pos = 0;
    av::CustomIOContextPtr io;
};

// Reads the file at `path` as text in `encoding` (an iconv name; "" finds
// it). Empty on success, else why the file cannot be used for subtitles.
std::string read_subtitle_text(const std::string& path, const std::string& encoding, SubtitleText* out);

// Opens a demuxer on the text (the path helps it tell the format).
int open_subtitle_text(const std::string& path, SubtitleText& text, av::InputFormatPtr* out);

}  // namespace engine
