// The crop step on a letterboxed 4:3 DVD source.
//
//   bench_crop [ROUNDS] [--source FILE]
//
// Converts 60 s of a 16:9 film letterboxed into a 720 × 576 4:3 MPEG-2 frame
// (black for its first 5 s) to a 480 × 272 MPEG-4 PSP file with the aspect
// kept, without the crop step and with it (the search for the bars, then the
// conversion of the picture they leave), ROUNDS times each (default 3,
// alternating), and prints the median times, what the step adds, the search
// alone, the bars found and the output sizes. --source converts FILE instead.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_common.h"
#include "convert/crop_step.h"
#include "convert/video_converter.h"

namespace {

constexpr const char* kLetterboxClip = "bench_dvd_letterbox_60s.mpg";

mkmedia::MediaRecipe letterbox_clip() {
    mkmedia::MediaRecipe r = mkmedia::preset("dvd_letterbox_4x3");
    r.gop_size = 15;
    r.max_b_frames = 2;
    r.black_until = 5.0;
    r.duration = 60.0;
    return r;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One conversion; returns its seconds (the search included when `crop` is
// "auto"), or a negative number when the output is missing.
double convert(const std::string& source, const std::string& output, const CropChoice& crop,
               media::CropBands* used) {
    std::remove(output.c_str());
    const auto start = std::chrono::steady_clock::now();
    CPspVideoConverter conv;
    conv.SetInputFile(source);
    conv.SetOutputFile(output);
    conv.SetSize(480, 272);
    conv.dOutputFramerate = 29.97;
    conv.nVideoBitrate = 768;
    conv.nAudioBitrate = 96;
    conv.bFixAspect = true;
    conv.crop = JobCropBands(crop, true, source, 0, 0);
    if (used) *used = conv.crop;
    conv.Convert();
    const double s = seconds_since(start);
    return bench::file_size(output) > 0 ? s : -1.0;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 3;
    std::string source;
    for (int i = 1; i < argc; ++i) {
        if (!strcmp(argv[i], "--source") && i + 1 < argc)
            source = argv[++i];
        else if (atoi(argv[i]) > 0)
            rounds = atoi(argv[i]);
        else {
            fprintf(stderr, "usage: bench_crop [ROUNDS] [--source FILE]\n");
            return 2;
        }
    }
    const std::string cache = bench::cache_folder();
    if (source.empty()) {
        source = cache + "/" + kLetterboxClip;
        if (!bench::make_clip(letterbox_clip(), source)) {
            fprintf(stderr, "bench_crop: cannot make %s\n", source.c_str());
            return 1;
        }
    }
    const std::string out_whole = cache + "/bench_crop_whole.mp4";
    const std::string out_cropped = cache + "/bench_crop_cropped.mp4";

    std::vector<double> whole, cropped, search;
    media::CropBands bands;
    for (int r = 0; r < rounds; ++r) {
        const double w = convert(source, out_whole, CropChoice{CropChoice::Mode::None}, nullptr);
        const double c = convert(source, out_cropped, CropChoice{}, &bands);
        const auto start = std::chrono::steady_clock::now();
        const media::BlackBarsResult found = media::DetectBlackBars(source);
        search.push_back(seconds_since(start));
        if (w < 0 || c < 0 || found.nStatus < 0) {
            fprintf(stderr, "bench_crop: a conversion failed\n");
            return 1;
        }
        whole.push_back(w);
        cropped.push_back(c);
        if (r == 0)
            printf("source %s: %d x %d, %d pictures searched, %d with content\n", source.c_str(),
                   found.nWidth, found.nHeight, found.nPictures, found.nContentPictures);
    }
    const double w = bench::median(whole), c = bench::median(cropped), s = bench::median(search);
    printf("bars cut off: top %d, bottom %d, left %d, right %d\n", bands.nTop, bands.nBottom, bands.nLeft,
           bands.nRight);
    printf("without the crop step: %7.2f s  (%lld bytes)\n", w,
           static_cast<long long>(bench::file_size(out_whole)));
    printf("with the crop step:    %7.2f s  (%lld bytes)  %+6.1f %%\n", c,
           static_cast<long long>(bench::file_size(out_cropped)), (c - w) / w * 100.0);
    printf("the search alone:      %7.3f s  (%.1f %% of the conversion without it)\n", s, s / w * 100.0);
    printf("medians of %d rounds\n", rounds);
    return 0;
}
