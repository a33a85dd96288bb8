// Frame grabs: one decoded picture of a source file at a given time, the
// scratch bitmap "grabImage.bmp" and the 89 x 68 list thumbnails.
#pragma once

#include <string>

#include "app/image.h"

namespace media {

inline constexpr int kThumbWidth = 89;
inline constexpr int kThumbHeight = 68;
inline constexpr const char* kGrabFileName = "grabImage.bmp";
inline constexpr const char* kDefaultThumbName = "DefaulImage.bmp";

// The time at which a file's thumbnail is grabbed: 0 for ASF content or a
// path containing "asf" or "wmv" (compared in lower case), otherwise a tenth
// of the video stream's length.
double GrabTimeSeconds(const std::string& path, bool bAsfContent, double dStreamLength);

// Decodes the picture of the first video stream that is showing `seconds`
// after the stream's first timestamp (seek to the keyframe before, decode
// forward) and scales it to w x h (w or h <= 0: the picture's own size).
// A time past the end gives the last picture. Empty when the file has no
// video stream or nothing could be decoded; *status (when given) gets the
// negative library code or kStatusFail of media/probe.h then, else 0.
Image GrabFrame(const std::string& path, double seconds, int w, int h, int* status = nullptr);

// The path of the scratch file in the private temporary folder; empty when
// there is none.
std::string GrabImagePath();

// Deletes bmp_path, then writes the 89 x 68 picture of the file at its grab
// time (GrabTimeSeconds) to bmp_path as a 24-bit BMP, keeping the picture's
// shape with black bands (a portrait video is pillarboxed). Returns 1 when the
// file was written, else 0. A file without a video stream gives the text
// "<path> is not a video media file." in *message (when given).
int GrabImage(const std::string& path, const std::string& bmp_path, std::string* message = nullptr);
// The same into GrabImagePath().
int GrabImage(const std::string& path, std::string* message = nullptr);

// The thumbnail step of adding a file: grab into grab_path and load it; when
// that fails, load default_path ("DefaulImage.bmp" of the program folder);
// when that is missing too, a plain dark grey picture. The result is always
// 89 x 68 and never null.
ImagePtr MakeThumbnail(const std::string& path, const std::string& grab_path, const std::string& default_path,
                       std::string* message = nullptr);
// The same with GrabImagePath() and the program folder's default picture.
ImagePtr MakeThumbnail(const std::string& path, std::string* message = nullptr);

}  // namespace media
