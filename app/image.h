// A decoded picture held in memory: the list thumbnails, the default picture
// and frame grabs travel through the program as this one simple value.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace media {

// Packed 8-bit RGB, rows top to bottom, width * 3 bytes per row, no padding:
// rgb.size() == width * height * 3. An image with no pixels is "no picture".
struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;

    bool empty() const { return width <= 0 || height <= 0 || rgb.empty(); }
};

// Pictures are shared read-only: several rows may show the same default
// picture, so a row holds a shared pointer to a const image. Null = none.
using ImagePtr = std::shared_ptr<const Image>;

}  // namespace media
