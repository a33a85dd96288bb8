// Pure helpers of the transcode: frame-rate following, volume, pad bands.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "engine/transcode_internal.h"

namespace {

using engine::vsync_decision;

// Feeds pictures at `in_rate` through the decision for an encoder at
// `out_rate`, starting at time 0, and records which pictures were dropped and
// how often each was emitted.
struct VsyncRun {
    std::vector<int> emitted;  // per input picture
    // Indices of dropped pictures; each still has an entry in emitted, so emitted[k] stays aligned
    // with picture k.
    std::set<int> dropped;
    int duplicates = 0;
};

VsyncRun run_vsync(AVRational in_rate, AVRational out_rate, int pictures) {
    VsyncRun r;
    int64_t position = 0;
    for (int k = 0; k < pictures; ++k) {
        // Each time is computed from k rather than summed, so rounding errors don't build up and
        // shift a decision near a threshold.
        const double t = static_cast<double>(k) * in_rate.den / in_rate.num;
        engine::VsyncDecision d = vsync_decision(t, out_rate, position, 1);
        if (d.dropped) r.dropped.insert(k);
        r.duplicates += d.duplicated;
        r.emitted.push_back(d.frames);
        // The decision returns the position before its own frames are counted, so the caller adds
        // them; without this every picture would be measured against output frame 0.
        position = d.position + d.frames;
    }
    return r;
}

// Each picture spans 25 * 1001 / 30000 = 0.834 output frames, so the lag grows by 0.166 per
// picture: -0.995 at picture 6, -1.161 at picture 7, which is below -1.1 and dropped. Each cycle
// of six regains 0.005, so the regular pattern holds for these 60 pictures but would slip at
// picture 85.
TEST(TranscodeVsync, NtscToPalDropsEverySixthFromTheSeventh) {
    VsyncRun r = run_vsync({30000, 1001}, {25, 1}, 60);
    std::set<int> expected;
    for (int k = 7; k < 60; k += 6) expected.insert(k);
    EXPECT_EQ(r.dropped, expected);
    EXPECT_EQ(r.duplicates, 0);
}

TEST(TranscodeVsync, FifteenToThirtyEmitsEveryLaterPictureTwice) {
    VsyncRun r = run_vsync({15, 1}, {30, 1}, 20);
    // Picture 1 is due at frame 2 with position 1, a lead of 1, so one frame; picture 2 is due at
    // 4 with position 2, so two, and the lead stays 2 from there on.
    EXPECT_EQ(r.emitted[0], 1);
    EXPECT_EQ(r.emitted[1], 1);
    for (int k = 2; k < 20; ++k) EXPECT_EQ(r.emitted[k], 2) << "picture " << k;
    EXPECT_EQ(r.duplicates, 18);
    EXPECT_TRUE(r.dropped.empty());
}

TEST(TranscodeVsync, PalToNtscDuplicatesEveryFifthFromTheEighth) {
    VsyncRun r = run_vsync({25, 1}, {30000, 1001}, 40);
    for (int k = 0; k < 40; ++k) {
        // The lead grows by 0.199 per picture: 1.39 at picture 7 still rounds to one frame, 1.59
        // at picture 8 rounds to two.
        const bool dup = k >= 8 && (k - 8) % 5 == 0;
        EXPECT_EQ(r.emitted[k], dup ? 2 : 1) << "picture " << k;
    }
}

TEST(TranscodeVsync, DecisionTable) {
    struct Case {
        double t;
        AVRational rate;
        int64_t position;
        int method;
        int frames;
        int64_t position_after;
        bool dropped;
        int duplicated;
    } cases[] = {
        {1.1, {1, 1}, 0, 1, 1, 0, false, 0},     // v = 1.1 exactly: one frame
        {-1.1, {1, 1}, 0, 1, 1, 0, false, 0},    // v = -1.1 exactly: one frame
        {-1.2, {1, 1}, 0, 1, 0, 0, true, 0},     // below -1.1: dropped
        {2.5, {1, 1}, 0, 1, 3, 0, false, 2},     // halves away from zero
        {1.4, {1, 1}, 0, 1, 1, 0, false, 0},     // inside the band
        {3.0, {25, 1}, 10, 0, 1, 75, false, 0},  // method 0 re-times the position
        {0.5, {0, 1}, 4, 1, 1, 4, false, 0},     // no rate: one frame, position kept
        {1e9, {25, 1}, 0, 1, 276, 0, false, 275},  // garbage time: bounded
    };
    for (const Case& c : cases) {
        engine::VsyncDecision d = vsync_decision(c.t, c.rate, c.position, c.method);
        EXPECT_EQ(d.frames, c.frames) << c.t;
        EXPECT_EQ(d.position, c.position_after) << c.t;
        EXPECT_EQ(d.dropped, c.dropped) << c.t;
        EXPECT_EQ(d.duplicated, c.duplicated) << c.t;
    }
}

// Results are cut toward zero (50% of -3 is -1.5, giving -1) and clamped to 16 bits (200% of 20000
// gives 32767).
TEST(TranscodeVolume, Table) {
    struct Case {
        int volume;
        int16_t in, out;
    } cases[] = {
        {100, 12345, 12345}, {100, -32768, -32768}, {200, 20000, 32767}, {200, -20000, -32768},
        {200, 100, 200},     {50, -3, -1},          {50, 3, 1},          {50, -32768, -16384},
        {0, 1234, 0},        {150, 21845, 32767},   {1000, -4, -40},
    };
    for (const Case& c : cases) {
        int16_t s = c.in;
        engine::apply_volume(&s, 1, c.volume);
        EXPECT_EQ(s, c.out) << c.volume << "% of " << c.in;
    }
}

TEST(TranscodePadBands, FillsOnlyOutsideTheInnerRectangle) {
    av::FramePtr f = av::make_frame();
    f->width = 16;
    f->height = 12;
    f->format = AV_PIX_FMT_YUV420P;
    ASSERT_GE(av_frame_get_buffer(f.get(), 0), 0);
    for (int p = 0; p < 3; ++p)
        for (int y = 0; y < (p ? 6 : 12); ++y) memset(f->data[p] + y * f->linesize[p], 77, p ? 8 : 16);
    // The two chroma values differ so that swapped planes would show, and none equals the 77
    // filler.
    const int color[3] = {16, 128, 129};
    engine::fill_pad_bands(f.get(), 2, 4, 2, 0, color);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 16; ++x) {
            // The pads are 2 above, 4 below, 2 left and 0 right, so the lower band starts at row
            // 12 - 4 = 8.
            const bool band = y < 2 || y >= 8 || x < 2;
            EXPECT_EQ(f->data[0][y * f->linesize[0] + x], band ? 16 : 77) << x << "," << y;
        }
    for (int p = 1; p < 3; ++p)
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 8; ++x) {
                // Chroma planes have half the size both ways, so the pads halve to 1, 2 and 1, and
                // the lower band starts at row 6 - 2 = 4.
                const bool band = y < 1 || y >= 4 || x < 1;
                EXPECT_EQ(f->data[p][y * f->linesize[p] + x], band ? color[p] : 77) << p << ":" << x << "," << y;
            }
    // Pads larger than the picture never write outside it.
    engine::fill_pad_bands(f.get(), 100, 100, 100, 100, color);
    EXPECT_EQ(f->data[0][0], 16);
}

}  // namespace
