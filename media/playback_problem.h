// Why a file cannot be played, in the words a Linux user can act on: what
// the FFmpeg libraries reported and which stream has no decoder.
#pragma once

#include <string>

namespace media {

// status: the playability check's result for path (CheckPlayBack).
// Examples: "the file is empty", "No such file or directory",
// "Invalid data found when processing input", "the installed FFmpeg
// libraries have no decoder for its video stream (codec tag ZQZQ)".
std::string PlayBackProblem(const std::string& path, int status);

}  // namespace media
