// Subtitles drawn onto the pictures (-subfile, -substream) and the audio
// stream chosen with -map: the subtitle shows only while its cue lasts, at
// its place, also in a trimmed run; a subtitle file that cannot be used
// leaves a playable file without subtitles and says why; the mapped audio
// stream is the one that comes out.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/engine.h"
#include "tests/engine/transcode_test_util.h"
#include "tools/mkmedia/mkmedia.h"

namespace {

using transcode_test::decode_luma;
using transcode_test::run_engine;

constexpr int kWidth = 320, kHeight = 240;

mkmedia::MediaRecipe Source() {
    mkmedia::MediaRecipe r;
    r.container = "matroska";
    r.video_codec = "mpeg4";
    r.width = kWidth;
    r.height = kHeight;
    r.frame_rate = {25, 1};
    r.audio_codec = "mp2";
    r.duration = 4.0;
    return r;
}

// The subtitle's pixels in picture n: bright, much brighter than in the same
// picture converted without subtitles, and in a solid patch.
struct Bright {
    int count = 0;
    int left = 1 << 30, right = -1, top = 1 << 30, bottom = -1;
};

Bright BrightPixels(const std::string& path, const std::string& reference, int n) {
    int w = 0, h = 0, rw = 0, rh = 0;
    const std::vector<uint8_t> luma = decode_luma(path, n, &w, &h);
    const std::vector<uint8_t> ref = decode_luma(reference, n, &rw, &rh);
    Bright b;
    if (luma.empty() || w != rw || h != rh) {
        b.count = -1;
        return b;
    }
    auto marked = [&](int x, int y) {
        const size_t at = static_cast<size_t>(y) * w + x;
        return luma[at] >= 215 && luma[at] >= ref[at] + 25;
    };
    // Only pixels whose neighbours are marked too: coding differences at
    // the pattern's edges are thin, subtitles are not.
    for (int y = 1; y + 1 < h; ++y)
        for (int x = 1; x + 1 < w; ++x) {
            bool all = true;
            for (int dy = -1; dy <= 1 && all; ++dy)
                for (int dx = -1; dx <= 1 && all; ++dx) all = marked(x + dx, y + dy);
            if (!all) continue;
            ++b.count;
            b.left = std::min(b.left, x);
            b.right = std::max(b.right, x);
            b.top = std::min(b.top, y);
            b.bottom = std::max(b.bottom, y);
        }
    return b;
}

std::vector<std::string> Vector(const std::string& in, const std::string& out, const std::vector<std::string>& extra,
                                const char* start = nullptr, const char* length = nullptr) {
    std::vector<std::string> v;
    if (start) v.insert(v.end(), {"-ss", start});
    v.insert(v.end(), {"-i", in, "-f", "psp", "-r", "25", "-s", "320X240"});
    if (start) v.insert(v.end(), {"-ss", start});
    if (length) v.insert(v.end(), {"-t", length});
    v.insert(v.end(), extra.begin(), extra.end());
    v.push_back(out);
    return v;
}

struct BurnCase {
    const char* name;
    const char* kind;      // "srt", "ass": a file beside; "ass_stream", "dvd_stream": a stream of the source
                           // (Matroska); "dvd_stream_ps": DVD subtitles in an MPEG program stream
    const char* start;     // trim start, or null
    double cue_start, cue_end;
    std::vector<double> shown, hidden;  // output times (seconds) with and without the subtitle
};

class SubtitleBurn : public ::testing::TestWithParam<BurnCase> {};

TEST_P(SubtitleBurn, ShowsOnlyDuringTheCueAtItsPlace) {
    const BurnCase& c = GetParam();
    mkmedia::TempDir dir("burn");
    const bool ps = std::string(c.kind) == "dvd_stream_ps";
    const std::string in = dir.file(ps ? "film.vob" : "film.mkv");
    const std::string out = dir.file("M4V00001.MP4");
    mkmedia::SubtitleCue cue;
    cue.start = c.cue_start;
    cue.end = c.cue_end;
    const bool picture = std::string(c.kind).rfind("dvd_stream", 0) == 0;
    cue.box_x = 100;
    cue.box_y = 180;
    cue.box_w = 120;
    cue.box_h = 30;
    mkmedia::MediaRecipe r = Source();
    if (ps) {
        r.container = "vob";
        r.video_codec = "mpeg2video";
    }
    std::vector<std::string> extra;
    if (std::string(c.kind) == "srt" || std::string(c.kind) == "ass") {
        const std::string file = dir.file(std::string("film.en.") + c.kind);
        ASSERT_TRUE(mkmedia::write_subtitle_file(file, c.kind, {cue}).ok);
        extra = {"-subfile", file};
    } else {
        mkmedia::SubtitleTrackRecipe t;
        t.codec = picture ? "dvdsub" : "ass";
        t.language = "eng";
        t.cues = {cue};
        r.subtitles.push_back(t);
        extra = {"-substream", "0:2"};
    }
    const mkmedia::Result made = mkmedia::make_media(r, in);
    ASSERT_TRUE(made.ok) << made.error;
    const char* length = c.start ? "2.00" : nullptr;
    const std::string ref = dir.file("M4V00000.MP4");
    ASSERT_EQ(run_engine(Vector(in, ref, {}, c.start, length)), 2);
    ASSERT_EQ(run_engine(Vector(in, out, extra, c.start, length)), 2);
    EXPECT_EQ(engine_last_subtitle_warning(), "");

    for (double t : c.hidden) EXPECT_EQ(BrightPixels(out, ref, static_cast<int>(std::lround(t * 25))).count, 0) << t;
    for (double t : c.shown) {
        const Bright b = BrightPixels(out, ref, static_cast<int>(std::lround(t * 25)));
        SCOPED_TRACE(t);
        ASSERT_GT(b.count, 150);
        if (picture) {
            // The box, scaled with the picture (here 1:1), within a pixel or two of coding blur.
            EXPECT_NEAR(b.left, 100, 3);
            EXPECT_NEAR(b.right, 219, 3);
            EXPECT_NEAR(b.top, 180, 3);
            EXPECT_NEAR(b.bottom, 209, 3);
        } else {
            // Bottom centre, as the style says.
            EXPECT_GT(b.top, kHeight * 2 / 3);
            EXPECT_NEAR((b.left + b.right) / 2.0, kWidth / 2.0, 12);
        }
    }
}

const BurnCase kBurnCases[] = {
    {"srt_file", "srt", nullptr, 1.0, 2.0, {1.2, 1.8}, {0.6, 2.4, 3.5}},
    {"ass_file", "ass", nullptr, 1.0, 2.0, {1.2, 1.8}, {0.6, 2.4}},
    {"ass_stream", "ass_stream", nullptr, 1.0, 2.0, {1.2, 1.8}, {0.6, 2.4}},
    {"dvd_stream", "dvd_stream", nullptr, 1.0, 2.0, {1.2, 1.8}, {0.6, 2.4}},
    {"dvd_stream_ps", "dvd_stream_ps", nullptr, 1.0, 2.0, {1.2, 1.8}, {0.6, 2.4}},
    // Trimmed to start at 1 s: the cue at 1.5 to 2.5 s of the source shows at 0.5 to 1.5 s.
    {"srt_file_trimmed", "srt", "1.00", 1.5, 2.5, {0.7, 1.3}, {0.2, 1.8}},
    {"ass_stream_trimmed", "ass_stream", "1.00", 1.5, 2.5, {0.7, 1.3}, {0.2, 1.8}},
    {"dvd_stream_trimmed", "dvd_stream", "1.00", 1.5, 2.5, {0.7, 1.3}, {0.2, 1.8}},
};

INSTANTIATE_TEST_SUITE_P(Sources, SubtitleBurn, ::testing::ValuesIn(kBurnCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SubtitleBurn, UnusableFileLeavesThePictureAloneAndSaysWhy) {
    mkmedia::TempDir dir("badsubs");
    const std::string in = dir.file("film.mkv");
    ASSERT_TRUE(mkmedia::make_media(Source(), in).ok);
    const std::string ref = dir.file("M4V00000.MP4");
    ASSERT_EQ(run_engine(Vector(in, ref, {})), 2);
    struct Bad {
        const char* name;
        std::string content;
        const char* reason;
    };
    const Bad cases[] = {
        {"empty.srt", "", "the subtitle file is empty"},
        {"blank.srt", "\n\n  \n", "the subtitle file is empty"},
        {"binary.srt", std::string("1\n00:00:01,000 --> 00:00:02,000\n\x01\x02") + '\0' + "\x03", "the subtitle file is not text"},
        {"backwards.srt", "1\n00:00:02,000 --> 00:00:01,000\nHello\n\n", "the subtitle file has broken timing"},
        {"prose.srt", "This is a letter, not subtitles.\nKind regards\n", "the subtitle file is not in a subtitle format"},
        {"missing.srt", "-", "the subtitle file cannot be read"},
    };
    for (const Bad& b : cases) {
        SCOPED_TRACE(b.name);
        const std::string file = dir.file(b.name);
        if (b.content != "-") {
            FILE* f = fopen(file.c_str(), "wb");
            ASSERT_NE(f, nullptr);
            fwrite(b.content.data(), 1, b.content.size(), f);
            fclose(f);
        }
        const std::string out = dir.file(std::string(b.name) + ".MP4");
        EXPECT_EQ(run_engine(Vector(in, out, {"-subfile", file})), 2);
        EXPECT_EQ(engine_last_subtitle_warning(), b.reason);
        const transcode_test::OutputInfo info = transcode_test::inspect_output(out);
        EXPECT_EQ(info.error, "");
        EXPECT_EQ(info.video_packets, 100);
        EXPECT_EQ(BrightPixels(out, ref, 37).count, 0);
    }
}

// Zero crossings per second of the first channel: twice the tone's frequency.
double ToneHz(const std::string& path) {
    std::vector<int16_t> samples;
    int channels = 0, rate = 0;
    if (!mkmedia::decode_audio_s16(path, 48000, &samples, &channels, &rate).ok || channels <= 0 || rate <= 0) return 0;
    const size_t frames = samples.size() / channels;
    // Skip the encoder's start-up.
    const size_t from = static_cast<size_t>(rate) / 5;
    int crossings = 0;
    for (size_t i = from + 1; i < frames; ++i)
        if ((samples[(i - 1) * channels] < 0) != (samples[i * channels] < 0)) ++crossings;
    return frames > from ? crossings / 2.0 / (static_cast<double>(frames - from) / rate) : 0;
}

TEST(AudioChoice, TheMappedStreamIsTheOneHeard) {
    mkmedia::TempDir dir("audio");
    const std::string in = dir.file("film.mkv");
    mkmedia::MediaRecipe r = Source();
    r.tone_hz = 440;
    r.audio_language = "eng";
    r.extra_audio = {{1000.0, "jpn", false}};
    ASSERT_TRUE(mkmedia::make_media(r, in).ok);
    struct Case {
        std::vector<std::string> maps;
        double hz;
    };
    const Case cases[] = {{{}, 440}, {{"-map", "0:0", "-map", "0:2"}, 1000}, {{"-map", "0:0", "-map", "0:1"}, 440}};
    int n = 0;
    for (const Case& c : cases) {
        const std::string out = dir.file("M4V" + std::to_string(++n) + ".MP4");
        std::vector<std::string> v{"-i", in};
        v.insert(v.end(), c.maps.begin(), c.maps.end());
        v.insert(v.end(), {"-f", "psp", "-r", "25", "-s", "320X240", "-ar", "24000", "-ac", "2", out});
        ASSERT_EQ(run_engine(v), 2);
        EXPECT_NEAR(ToneHz(out), c.hz, c.hz * 0.03) << out;
    }
}

}  // namespace
