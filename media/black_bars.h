// Finding the black bars inside a video's frame (a wide film letterboxed into
// a 4:3 frame, a 4:3 programme pillarboxed into a 16:9 one), so that the
// conversion can cut them off before it scales the picture to the PSP's
// screen.
//
// Pictures are taken across the whole source, not only at its start, since
// openings and closing credits are often black. Each picture is scanned from
// every edge inward for rows and columns that are black throughout; the
// bands are then the smallest any picture with content shows, so a dark
// scene can only make a band smaller, never cut off picture.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace media {

// Rows (top, bottom) and columns (left, right) cut off each edge of a picture.
struct CropBands {
    int nTop = 0;
    int nBottom = 0;
    int nLeft = 0;
    int nRight = 0;

    bool IsEmpty() const { return nTop == 0 && nBottom == 0 && nLeft == 0 && nRight == 0; }
    bool operator==(const CropBands&) const = default;
};

// One picture's luma samples, 8 bits, video black at 16 (full-range
// pictures, black at 0, count the same). The caller keeps the samples.
struct LumaPicture {
    const uint8_t* data = nullptr;
    int linesize = 0;
    int width = 0;
    int height = 0;
};

// What one picture shows: whether anything in it is not black, and how far
// the black reaches in from each edge (rows and columns, not yet rounded).
struct BarScan {
    bool bContent = false;  // false: the whole picture is black
    CropBands bands;
};

// Scans one picture. A row or column counts as black when its average lies
// at or below the black limit and no sample in it stands out bright (a star
// in a night sky, a lamp in a dark room keeps its row).
BarScan ScanBlackBars(const LumaPicture& picture);

// The bands to cut from pictures of width x height, from the scans of the
// sampled pictures: each edge the smallest band of the pictures with
// content, rounded down to an even count; a band of a few rows (an encoder's
// edge) is left alone, and so is an axis that would keep less than a quarter
// of the picture. Empty bands when fewer than kMinContentPictures pictures
// showed content (a dark film cannot be judged).
inline constexpr int kMinContentPictures = 2;
CropBands CombineBarScans(const std::vector<BarScan>& scans, int width, int height);

struct BlackBarsResult {
    int nStatus = 0;  // 0, or the negative library code when the file could not be read
    int nWidth = 0;   // the upright picture's size the bands belong to
    int nHeight = 0;
    int nPictures = 0;         // pictures scanned
    int nContentPictures = 0;  // of them, pictures that were not black throughout
    CropBands bands;           // what to cut off; empty when nothing (or nothing safe) was found
};

// Pictures sampled from a source: at most this many, spread evenly over it.
inline constexpr int kBarSamplePoints = 24;

// Finds the black bars of the first video stream of the file at `path`,
// from keyframes spread over the whole stream, turned upright as the stream
// asks. While *cancel (when given) is true it gives up with AVERROR_EXIT.
BlackBarsResult DetectBlackBars(const std::string& path, const std::atomic<bool>* cancel = nullptr);

}  // namespace media
