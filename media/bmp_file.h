// Reading and writing uncompressed Windows bitmap files (BMP), the format of
// the frame grab, the default thumbnail and the row frame picture.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/image.h"

namespace media {

// Bytes of a 24-bit uncompressed bottom-up BMP of the image; empty when the
// image is empty.
std::vector<uint8_t> EncodeBmp(const Image& img);

// Decodes an uncompressed (BI_RGB) BMP of 24 or 32 bits per pixel, bottom-up
// or top-down. Any other kind, a damaged header or missing pixel data gives
// an empty image. Pictures above 16384 pixels on a side are refused.
Image DecodeBmp(const uint8_t* data, size_t size);

// File versions of the two; WriteBmpFile returns false when the file could
// not be written completely.
bool WriteBmpFile(const std::string& path, const Image& img);
Image ReadBmpFile(const std::string& path);

}  // namespace media
