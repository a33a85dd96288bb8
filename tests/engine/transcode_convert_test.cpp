// Conversions of generated inputs with the converter's argument vectors,
// checked by the structure of what the engine wrote.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "engine/engine.h"
#include "tests/engine/transcode_test_util.h"
#include "tools/mkmedia/mkmedia.h"

using transcode_test::inspect_output;
using transcode_test::OutputInfo;
using transcode_test::psp_vector;
using transcode_test::run_engine;

namespace {

struct InputCase {
    const char* preset;
    enum Damage { none, truncated, damaged } damage;
};

std::string case_name(const InputCase& c) {
    std::string n = c.preset;
    if (c.damage == InputCase::truncated) n += "_truncated";
    if (c.damage == InputCase::damaged) n += "_damaged";
    return n;
}

class PspConversion : public ::testing::TestWithParam<InputCase> {};

// Every kind of input becomes a file the PSP plays: "MSNV" brand, MPEG-4
// Simple Profile 320 × 240 at 29.97 fps, AAC-LC 24000 Hz stereo, as long as
// the source.
TEST_P(PspConversion, GivesAPlayablePspFile) {
    const InputCase& c = GetParam();
    mkmedia::TempDir dir("transcode");
    ASSERT_TRUE(dir.ok());
    const mkmedia::MediaRecipe recipe = mkmedia::preset(c.preset);
    const std::string in = dir.file(std::string("in.") + (recipe.container == "matroska" ? "mkv" : recipe.container));
    mkmedia::Result made = mkmedia::make_media(recipe, in);
    ASSERT_TRUE(made.ok) << made.error;
    if (c.damage == InputCase::truncated) {
        ASSERT_TRUE(mkmedia::truncate_file(in, 0.6).ok);
    }
    if (c.damage == InputCase::damaged) {
        ASSERT_TRUE(mkmedia::damage_file(in, 0.5, 4096, 7).ok);
    }
    const std::string out = dir.file("M4V20005.MP4");

    EXPECT_EQ(run_engine(psp_vector(in, out)), 2);
    // Only pictures that could not be decoded are counted as skipped.
    if (c.damage == InputCase::none) {
        EXPECT_EQ(engine_last_damaged_pictures(), 0);
    }

    OutputInfo o = inspect_output(out);
    ASSERT_EQ(o.error, "");
    EXPECT_EQ(o.brand, "MSNV");
    EXPECT_EQ(o.video_codec, AV_CODEC_ID_MPEG4);
    EXPECT_EQ(o.video_profile, FF_PROFILE_MPEG4_SIMPLE);
    EXPECT_EQ(o.width, 320);
    EXPECT_EQ(o.height, 240);
    EXPECT_EQ(o.frame_rate.num, 2997);
    EXPECT_EQ(o.frame_rate.den, 100);
    EXPECT_EQ(o.audio_codec, AV_CODEC_ID_AAC);
    EXPECT_EQ(o.audio_profile, FF_PROFILE_AAC_LOW);
    EXPECT_EQ(o.sample_rate, 24000);
    EXPECT_EQ(o.channels, 2);
    EXPECT_GT(o.video_packets, 0);
    EXPECT_GT(o.audio_packets, 0);
    if (c.damage == InputCase::none) {
        // Within one frame of the source (its frame or the output's).
        const double source_frame = static_cast<double>(recipe.frame_rate.den) / recipe.frame_rate.num;
        const double tolerance = source_frame + 100.0 / 2997.0 + 1e-3;
        EXPECT_NEAR(o.video_end - o.video_start, recipe.duration, tolerance);
        EXPECT_NEAR(o.video_start, 0.0, 1e-3);
        EXPECT_NEAR(o.audio_end, recipe.duration, tolerance);
    } else {
        EXPECT_LE(o.video_end, recipe.duration + 0.1);
    }
}

const InputCase kInputs[] = {
    {"avi_mpeg4_mp3", InputCase::none},
    {"asf_wmv2_wma", InputCase::none},
    {"mov_h264_aac", InputCase::none},
    {"mpeg_ps_mpeg2_mp2", InputCase::none},
    {"mpeg_ps_mpeg2_ac3", InputCase::none},
    {"vcd_mpeg1", InputCase::none},
    {"rm_rv10", InputCase::none},
    {"rm_rv20", InputCase::none},
    {"swf_flv1_mp3", InputCase::none},
    {"mkv_h264_ac3_51", InputCase::none},
    {"webm_vp9_opus", InputCase::none},
    {"dv", InputCase::none},
    {"3gp_h263", InputCase::none},
    {"odd_size", InputCase::none},
    {"portrait", InputCase::none},
    {"tiny_2x2", InputCase::none},
    {"anamorphic_mpeg2_16x9", InputCase::none},
    {"interlaced_mpeg2", InputCase::none},
    {"video_only", InputCase::none},
    {"audio_late", InputCase::none},
    {"timestamp_jump", InputCase::none},
    {"bframes", InputCase::none},
    {"avi_mpeg4_mp3", InputCase::truncated},
    {"mpeg_ps_mpeg2_ac3", InputCase::truncated},
    {"avi_mpeg4_mp3", InputCase::damaged},
    {"mpeg_ps_mpeg2_mp2", InputCase::damaged},
    {"mkv_h264_ac3_51", InputCase::damaged},
};

INSTANTIATE_TEST_SUITE_P(Inputs, PspConversion, ::testing::ValuesIn(kInputs),
                         [](const ::testing::TestParamInfo<InputCase>& i) { return case_name(i.param); });

class Transcode : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.ok()); }
    std::string make(const std::string& preset, const std::string& name) {
        const std::string path = dir.file(name);
        mkmedia::Result r = mkmedia::make_media(mkmedia::preset(preset), path);
        EXPECT_TRUE(r.ok) << r.error;
        return path;
    }
    mkmedia::TempDir dir{"transcode"};
};

// The thumbnail vector writes one 160 × 120 baseline JPEG of the picture at
// the seek point.
TEST_F(Transcode, ThumbnailIsOneBaselineJpeg) {
    const std::string in = make("long_10s", "in.avi");
    const std::string out = dir.file("M4V20005.THM");
    EXPECT_EQ(run_engine({"-ss", "7.00", "-i", in, "-r", "25", "-an", "-vframes", "1", "-s", "160X120", "-ss", "0",
                          "-f", "singlejpeg", out}),
              2);
    std::vector<uint8_t> bytes = transcode_test::read_file(out);
    ASSERT_GT(bytes.size(), 4u);
    EXPECT_EQ(bytes[0], 0xFF);
    EXPECT_EQ(bytes[1], 0xD8);  // SOI
    bool sof0 = false, other_sof = false;
    for (size_t i = 2; i + 1 < bytes.size(); ++i) {
        if (bytes[i] != 0xFF) continue;
        if (bytes[i + 1] == 0xC0) sof0 = true;
        if (bytes[i + 1] >= 0xC1 && bytes[i + 1] <= 0xCF && bytes[i + 1] != 0xC4 && bytes[i + 1] != 0xC8 &&
            bytes[i + 1] != 0xCC)
            other_sof = true;
    }
    EXPECT_TRUE(sof0);
    EXPECT_FALSE(other_sof);
    int w = 0, h = 0;
    std::vector<uint8_t> luma = transcode_test::decode_luma(out, 0, &w, &h);
    ASSERT_EQ(w, 160);
    ASSERT_EQ(h, 120);
    // The picture is the one at (or the key frame just before) 7 s.
    const int index = mkmedia::read_frame_index(luma.data(), w, w, h);
    EXPECT_GE(index, 7 * 25 - 12);
    EXPECT_LE(index, 7 * 25);
}

// -ss before and after -i with -t: output starts at the asked time and lasts
// the asked length.
TEST_F(Transcode, TrimmedRangeStartsAtTheSeekPointAndLastsTheLength) {
    const std::string in = make("long_10s", "in.avi");
    const std::string out = dir.file("out.MP4");
    std::vector<std::string> v = psp_vector(in, out, "2.50", "3.00");
    // Keep the source size so the frame index band stays readable.
    for (size_t i = 0; i + 1 < v.size(); ++i)
        if (v[i] == "-s") v[i + 1] = "160X120";
    EXPECT_EQ(run_engine(v), 2);
    OutputInfo o = inspect_output(out);
    ASSERT_EQ(o.error, "");
    EXPECT_NEAR(o.video_end - o.video_start, 3.0, 1.0 / 29.97);
    EXPECT_NEAR(o.audio_end, 3.0, 1.0 / 29.97);
    int w = 0, h = 0;
    std::vector<uint8_t> luma = transcode_test::decode_luma(out, 0, &w, &h);
    ASSERT_FALSE(luma.empty());
    const int first = mkmedia::read_frame_index(luma.data(), w, w, h);
    EXPECT_NEAR(first, 2.5 * 25, 1.0);
}

// -fixaspect letterboxes a 720 × 480 square-pixel picture into 320 × 240:
// picture 320 × 212, bands of 14 rows in the pad colour above and below.
TEST_F(Transcode, LetterboxBandsHaveThePadColour) {
    const std::string in = make("dvd_720x480_dar15", "in.avi");
    const std::string out = dir.file("out.MP4");
    EXPECT_EQ(run_engine(psp_vector(in, out)), 2);
    int w = 0, h = 0;
    std::vector<uint8_t> luma = transcode_test::decode_luma(out, 5, &w, &h);
    ASSERT_EQ(w, 320);
    ASSERT_EQ(h, 240);
    auto row_mean = [&](int y) {
        double sum = 0;
        for (int x = 0; x < w; ++x) sum += luma[static_cast<size_t>(y) * w + x];
        return sum / w;
    };
    auto row_max_dev = [&](int y, int value) {
        int dev = 0;
        for (int x = 0; x < w; ++x) dev = std::max(dev, std::abs(luma[static_cast<size_t>(y) * w + x] - value));
        return dev;
    };
    for (int y : {0, 4, 7, 232, 236, 239}) EXPECT_LE(row_max_dev(y, 16), 3) << "row " << y;
    // The picture itself (moving gradient) is not black.
    EXPECT_GT(row_mean(120), 30.0);
    EXPECT_GT(row_mean(16), 20.0);
}

// Frame-rate following end to end: 60 pictures at 29.97 fps become 51 frames
// at 25 fps; 30 pictures at 15 fps become 58 frames at 30 fps.
TEST_F(Transcode, VsyncDropsAndDuplicatesToTheOutputRate) {
    struct Case {
        const char* preset;
        const char* rate;
        int frames;
    } cases[] = {{"fps_29_97", "25", 51}, {"fps_15", "30", 58}};
    for (const Case& c : cases) {
        const std::string in = make(c.preset, std::string(c.preset) + ".avi");
        const std::string out = dir.file(std::string(c.preset) + ".MP4");
        EXPECT_EQ(run_engine({"-i", in, "-f", "psp", "-bitexact", "-r", c.rate, "-s", "160X120", "-ac", "2", "-ar",
                              "24000", "-ab", "64", out}),
                  2);
        OutputInfo o = inspect_output(out);
        EXPECT_EQ(o.video_packets, c.frames) << c.preset;
    }
}

// -deinterlace keeps the timing of the pictures (the deinterlacer's delay is
// absorbed).
TEST_F(Transcode, DeinterlaceKeepsFrameCountAndDuration) {
    const std::string in = make("interlaced_mpeg2", "in.mpg");
    const std::string plain = dir.file("plain.MP4"), deint = dir.file("deint.MP4");
    std::vector<std::string> v = psp_vector(in, plain);
    EXPECT_EQ(run_engine(v), 2);
    v.back() = deint;
    v.insert(v.end() - 1, "-deinterlace");
    EXPECT_EQ(run_engine(v), 2);
    OutputInfo a = inspect_output(plain), b = inspect_output(deint);
    ASSERT_EQ(b.error, "");
    EXPECT_EQ(b.video_packets, a.video_packets);
    EXPECT_NEAR(b.video_end, a.video_end, 1e-3);
}

// -async 1 pads the start of audio that begins after the video with silence;
// without it the audio track starts late.
TEST_F(Transcode, AsyncPadsLateAudioAtTheStart) {
    const std::string in = make("audio_late", "in.mkv");
    const std::string plain = dir.file("plain.MP4"), padded = dir.file("padded.MP4");
    std::vector<std::string> v = psp_vector(in, plain);
    EXPECT_EQ(run_engine(v), 2);
    v.back() = padded;
    v.insert(v.end() - 1, {"-async", "1"});
    EXPECT_EQ(run_engine(v), 2);
    OutputInfo a = inspect_output(plain), b = inspect_output(padded);
    EXPECT_NEAR(a.audio_packets * 1024 / 24000.0, 1.5, 0.1);
    EXPECT_NEAR(b.audio_packets * 1024 / 24000.0, 2.0, 0.1);
}

}  // namespace
