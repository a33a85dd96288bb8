// Why a file could not be added to the job list, sorted into the kinds a
// user can act on: a file that is not there, an empty file, a damaged one,
// one that is not a video at all, and one whose video or sound this
// system's FFmpeg libraries cannot decode. Plain C++: the window shows the
// result, the classification lives here.
#pragma once

#include <string>

namespace media {

enum class OpenProblemKind {
    kMissing,    // no such file, or one that may not be read
    kEmpty,      // zero bytes
    kDamaged,    // a video container the libraries recognise but cannot read
    kNotVideo,   // no pictures in it: sound only, a picture, a text, a folder
    kNoDecoder,  // a stream whose codec the libraries cannot decode
};

struct OpenProblem {
    OpenProblemKind kind = OpenProblemKind::kDamaged;
    std::string headline;  // the window's line for this kind
    std::string reason;    // what the libraries found, in plain words
};

// Headlines, one per kind.
inline constexpr const char* kMissingHeadline = "This file cannot be found.";
inline constexpr const char* kUnreadableHeadline = "This file cannot be read.";
inline constexpr const char* kEmptyHeadline = "This file is empty.";
inline constexpr const char* kDamagedHeadline = "This file is damaged.";
inline constexpr const char* kNotVideoHeadline = "This file is not a video.";
// The same text as the long-standing "No decoder" window.
inline constexpr const char* kNoDecoderHeadline = "No decoder to decode this video file.";

// The problem of a file that AddMediaFile refused; status is its nStatus.
// Looks at the file again (size, container, streams, codecs).
OpenProblem ExplainOpenProblem(const std::string& path, int status);

// "H.265 (HEVC) Main 12": the codec's usual name and, when known, its
// profile. For a codec the libraries do not know at all, its tag.
std::string CodecDisplayName(int codecId, int profile, unsigned codecTag);

}  // namespace media
