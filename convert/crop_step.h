// The crop step of a conversion: which rows and columns of the source's
// picture are cut off before it is scaled to the PSP's screen.
#pragma once

#include <atomic>
#include <string>

#include "app/model.h"
#include "media/black_bars.h"

using BarDetector = media::BlackBarsResult (*)(const std::string& path, const std::atomic<bool>* cancel);

// The bands the conversion of a job cuts off. Nothing when the aspect is not
// kept (the picture is stretched to the screen as it is) or the choice is
// "none"; the bars `detect` finds for "auto"; the manual counts, rounded
// down to even ones, for a manual choice, each axis left whole when its
// counts would leave less than 16 pixels of a picture of width x height
// (a size of 0: not known, the counts are taken as they are).
media::CropBands JobCropBands(const CropChoice& choice, bool bKeepAspect, const std::string& path, int nWidth,
                              int nHeight, BarDetector detect = &media::DetectBlackBars);
