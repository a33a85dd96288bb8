// Interlaced sources (fields recorded at different moments, fast motion)
// are deinterlaced unless told not to: the output lies close to the
// conversion of the progressive original, with as many pictures; a
// progressive source is left alone. Outputs with no more rows than a field
// take the first field in the scaler; taller ones go through the filter.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "tests/engine/transcode_test_util.h"
#include "tools/mkmedia/mkmedia.h"

using transcode_test::decode_luma;
using transcode_test::inspect_output;
using transcode_test::psp_vector;
using transcode_test::read_file;
using transcode_test::run_engine;

namespace {

double luma_psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size() || a.empty()) return 0.0;
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const double d = static_cast<double>(a[i]) - b[i];
        sum += d * d;
    }
    const double mse = sum / static_cast<double>(a.size());
    return mse <= 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// Mean PSNR over pictures 4..14 of two outputs.
double mean_psnr(const std::string& a, const std::string& b) {
    double total = 0;
    int n = 0;
    for (int i = 4; i < 15; ++i) {
        int w = 0, h = 0, w2 = 0, h2 = 0;
        const std::vector<uint8_t> x = decode_luma(a, i, &w, &h), y = decode_luma(b, i, &w2, &h2);
        if (x.empty() || w != w2 || h != h2) return 0.0;
        total += luma_psnr(x, y);
        ++n;
    }
    return total / n;
}

struct DeintCase {
    const char* name;
    const char* mode;  // -deint value, "" = none given
    double min_psnr, max_psnr;
    bool stored_progressive = false;  // the fields stored as a progressive stream says nothing of them
    const char* size = "320X240";     // 640X480 has more rows than a field of the 576-row source
    bool bottom_first = false;        // the odd rows show the frame's first moment
    int crop_top = 0, crop_bottom = 0;  // rows cut off before scaling
};

// The PSP vector at another picture size, with rows cut off.
std::vector<std::string> sized_vector(const std::string& in, const std::string& out, const char* size,
                                      int crop_top = 0, int crop_bottom = 0) {
    std::vector<std::string> args = psp_vector(in, out);
    for (size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == "-s") args[i + 1] = size;
    if (crop_top || crop_bottom)
        args.insert(args.end() - 1,
                    {"-croptop", std::to_string(crop_top), "-cropbottom", std::to_string(crop_bottom)});
    return args;
}

TEST(Deinterlacing, InterlacedSourceLooksLikeItsProgressiveOriginal) {
    mkmedia::TempDir dir("deint");
    ASSERT_TRUE(dir.ok());
    mkmedia::MediaRecipe r = mkmedia::preset("interlaced_mpeg2");
    r.duration = 0.8;
    r.video_bit_rate = 8000000;
    r.field_motion = true;
    const std::string interlaced = dir.file("interlaced.mpg"), progressive = dir.file("progressive.mpg"),
                      unflagged = dir.file("unflagged.mpg");
    ASSERT_TRUE(mkmedia::make_media(r, interlaced).ok);
    r.flagged_progressive = true;
    ASSERT_TRUE(mkmedia::make_media(r, unflagged).ok);
    r.flagged_progressive = false;
    const std::string bottom_first = dir.file("bottom_first.mpg");
    r.bottom_first = true;
    ASSERT_TRUE(mkmedia::make_media(r, bottom_first).ok);
    r.bottom_first = false;
    r.interlaced = false;
    ASSERT_TRUE(mkmedia::make_media(r, progressive).ok);

    const std::string want = dir.file("progressive.MP4");
    ASSERT_EQ(run_engine(psp_vector(progressive, want)), 2);
    const int pictures = inspect_output(want).video_packets;

    // (Doubled edges leave an output below 30 dB; deinterlaced ones lie at
    // 37 dB and more, and a row pair lost at the bottom of a cropped picture
    // gave 32.6.)
    const DeintCase cases[] = {
        {"automatic (the default)", "", 35.0, 99.0},
        {"automatic", "auto", 35.0, 99.0},
        {"always", "on", 35.0, 99.0},
        {"never: both fields scaled together, moving edges doubled", "off", 0.0, 30.0},
        // The combing is found on a sample of its first pictures.
        {"stored as progressive, automatic (the default)", "", 35.0, 99.0, true},
        {"stored as progressive, automatic", "auto", 35.0, 99.0, true},
        {"stored as progressive, never", "off", 0.0, 30.0, true},
        {"taller than a field: the filter", "", 35.0, 99.0, false, "640X480"},
        {"taller than a field, stored as progressive", "", 35.0, 99.0, true, "640X480"},
        {"taller than a field, never", "off", 0.0, 30.0, false, "640X480"},
        // The first field's moment is shown, whichever field comes first.
        {"bottom field first", "", 35.0, 99.0, false, "320X240", true},
        {"bottom field first, taller than a field", "", 35.0, 99.0, false, "640X480", true},
        // Rows cut off: merged from a row pair's start, else through the filter.
        {"cropped 8 and 6 rows", "", 35.0, 99.0, false, "320X240", false, 8, 6},
        {"cropped 2 and 2 rows: the filter", "", 35.0, 99.0, false, "320X240", false, 2, 2},
        {"cropped 2 and 2 rows, never", "off", 0.0, 30.0, false, "320X240", false, 2, 2},
    };
    for (const DeintCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The progressive original, converted the same way.
        const std::string reference = dir.file("reference.MP4"), out = dir.file("out.MP4");
        ASSERT_EQ(run_engine(sized_vector(progressive, reference, c.size, c.crop_top, c.crop_bottom)), 2);
        const std::string& source = c.bottom_first ? bottom_first : c.stored_progressive ? unflagged : interlaced;
        std::vector<std::string> args = sized_vector(source, out, c.size, c.crop_top, c.crop_bottom);
        if (*c.mode) args.insert(args.end() - 1, {"-deint", c.mode});
        ASSERT_EQ(run_engine(args), 2);
        EXPECT_EQ(inspect_output(out).video_packets, pictures);  // one picture per source frame, as before
        const double p = mean_psnr(out, reference);
        std::printf("%s: %.1f dB\n", c.name, p);
        EXPECT_GE(p, c.min_psnr);
        EXPECT_LE(p, c.max_psnr);
    }

    // A progressive source converts to the same bytes under automatic and never.
    const std::string never = dir.file("never.MP4");
    std::vector<std::string> args = psp_vector(progressive, never);
    args.insert(args.end() - 1, {"-deint", "off"});
    ASSERT_EQ(run_engine(args), 2);
    EXPECT_TRUE(read_file(never) == read_file(want));
}

}  // namespace
