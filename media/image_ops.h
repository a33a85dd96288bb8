// Picture helpers of the job list: loading a picture file, resampling, and
// fitting a picture into a box (the row frame picture).
#pragma once

#include <string>

#include "app/image.h"

namespace media {

// Loads a picture file; the decoder is chosen by the lower-cased extension.
// Only ".bmp" files are read here; anything else gives an empty image.
Image LoadPictureFile(const std::string& path);

// The picture scaled to w x h (separable linear filter, widened when
// shrinking so every source pixel counts). Empty when src is empty or the
// size is not positive.
Image ResampleImage(const Image& src, int w, int h);

// A w x h picture of one colour.
Image MakePlainPicture(int w, int h, uint8_t r, uint8_t g, uint8_t b);

// Where a picture of iw x ih goes in a box of w x h: a picture wider than a
// relatively taller box is scaled to the box width, else one taller than the
// box to the box height (scaled sizes rounded like MulDiv); a picture that
// fits keeps its size (never enlarged). Centred with integer halves. A
// picture of width 0 gives an empty rectangle (all zero).
struct FitRect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    bool operator==(const FitRect&) const = default;
};
FitRect FitPictureRect(int w, int h, int iw, int ih);

// Copies src into dst at (left, top); parts outside dst are cut off.
void DrawImage(Image& dst, const Image& src, int left, int top);

// The row frame picture: a w x h black picture with the picture file fitted
// into it (FitPictureRect). Empty when the picture cannot be loaded. Logs
// "Load image false in LoadImage" / "Load image successfully in LoadImage".
Image LoadImage(int w, int h, const std::string& path);

}  // namespace media
