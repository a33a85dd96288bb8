/*
 * Settles the cut by one of three ways out: no bands at all, the detector's own result, or the
 * manual counts made even and checked for what they leave.
 */
#include "convert/crop_step.h"

namespace {

// The smallest picture side a manual crop may leave.
constexpr int kMinKeptSide = 16;

}  // namespace

media::CropBands JobCropBands(const CropChoice& choice, bool bKeepAspect, const std::string& path, int nWidth,
                              int nHeight, BarDetector detect) {
    if (!bKeepAspect) return {};
    switch (choice.mode) {
        case CropChoice::Mode::None:
            return {};
        case CropChoice::Mode::Auto: {
            if (!detect) return {};
            const media::BlackBarsResult found = detect(path, nullptr);
            return found.nStatus < 0 ? media::CropBands{} : found.bands;
        }
        case CropChoice::Mode::Manual:
            break;
    }
    // 5 becomes 4; 1, 0 and a negative count become 0.
    auto even = [](int v) { return v > 0 ? v / 2 * 2 : 0; };
    media::CropBands b{even(choice.nTop), even(choice.nBottom), even(choice.nLeft), even(choice.nRight)};
    // At height 100, counts of 50 and 40 would leave 10 rows, so both go back to 0; left and right
    // are judged apart.
    if (nHeight > 0 && nHeight - b.nTop - b.nBottom < kMinKeptSide) b.nTop = b.nBottom = 0;
    if (nWidth > 0 && nWidth - b.nLeft - b.nRight < kMinKeptSide) b.nLeft = b.nRight = 0;
    return b;
}
