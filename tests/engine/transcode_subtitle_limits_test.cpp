// Subtitles that ask for more than a 480 x 272 screen can show (a font of
// 99999 points, a scale of 99999 %, thousands of cues at once) are drawn
// within bounds: about as fast as the job without subtitles and far below
// its memory bound. A cue with impossible times or no text is left out on
// its own; the others are drawn and the run says how many were left out.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/engine.h"
#include "engine/subtitle_limits.h"
#include "tests/engine/transcode_test_util.h"
#include "tools/mkmedia/mkmedia.h"

namespace {

using transcode_test::decode_luma;
using transcode_test::run_engine;

TEST(SubtitleLimits, OverrideTagsAreClampedToTheScreen) {
    const engine::SubtitleLimits l = engine::subtitle_limits_for(288);
    EXPECT_EQ(l.max_font, 288);
    EXPECT_EQ(l.max_border, 36);
    struct Case {
        const char* text;
        const char* clamped;
    };
    const Case cases[] = {
        {"{\\fs99999}Huge font", "{\\fs288}Huge font"},
        {"{\\fscx99999\\fscy50}Wide", "{\\fscx400\\fscy50}Wide"},
        {"{\\fscx-5}Mirror", "{\\fscx0}Mirror"},
        {"{\\bord500\\shad-900\\xbord1e9\\yshad 99999}x", "{\\bord36\\shad-36\\xbord36\\yshad36}x"},
        {"{\\fs 20.5}ok{\\bord2}ok", "{\\fs20.5}ok{\\bord2}ok"},
        // Inside an animation too.
        {"{\\t(0,1000,\\fs99999\\fscy99999)}grow", "{\\t(0,1000,\\fs288\\fscy400)}grow"},
        // Relative sizes become the size they give; they cannot add up past the screen.
        {"{\\fs+10}{\\fs+10}{\\fs+10}{\\fs+10}x", "{\\fs72}{\\fs144}{\\fs288}{\\fs288}x"},
        {"{\\fs+10\\r\\fs+10}x", "{\\fs72\\r\\fs72}x"},
        // Not clamped: spacing, a bare \fs (the style's size), text outside blocks, NaN.
        {"{\\fsp99999\\fs}x", "{\\fsp99999\\fs}x"},
        {"\\fs99999 as text", "\\fs99999 as text"},
        {"{\\fsnan}x", "{\\fsnan}x"},
        {"{\\fs99999", "{\\fs288"},
    };
    for (const Case& c : cases) EXPECT_EQ(engine::clamp_subtitle_text(c.text, l, 36), c.clamped) << c.text;
    // A taller script allows a larger size in its own units.
    EXPECT_EQ(engine::clamp_subtitle_text("{\\fs99999}", engine::subtitle_limits_for(1080), 50), "{\\fs1080}");
}

TEST(SubtitleLimits, CueTimesAndText) {
    using engine::bad_cue_times;
    EXPECT_EQ(bad_cue_times(1000, true, 1000), "");
    EXPECT_EQ(bad_cue_times(1000, false, 0), "");
    EXPECT_EQ(bad_cue_times(-1, true, 1000), "a cue starts before 0:00:00");
    EXPECT_EQ(bad_cue_times(2000, true, -1), "a cue ends before it starts");
    EXPECT_EQ(bad_cue_times(362439999, true, 0), "a cue starts after 100 hours");
    EXPECT_EQ(bad_cue_times(1000, true, engine::kLatestCueMs), "a cue ends after 100 hours");
    EXPECT_TRUE(engine::cue_text_is_empty("0,0,Default,,0,0,0,,{\\b1} \\N\\h"));
    EXPECT_TRUE(engine::cue_text_is_empty("0,0,Default,,0,0,0,,"));
    EXPECT_FALSE(engine::cue_text_is_empty("0,0,Default,,0,0,0,,{\\b1}a"));
}

constexpr int kWidth = 320, kHeight = 240;

mkmedia::MediaRecipe Source() {
    mkmedia::MediaRecipe r;
    r.container = "matroska";
    r.video_codec = "mpeg4";
    r.width = kWidth;
    r.height = kHeight;
    r.frame_rate = {25, 1};
    r.audio_codec = "mp2";
    r.duration = 3.0;
    return r;
}

std::vector<std::string> Vector(const std::string& in, const std::string& out, const std::vector<std::string>& extra) {
    std::vector<std::string> v{"-i", in, "-f", "psp", "-r", "25", "-s", "320X240"};
    v.insert(v.end(), extra.begin(), extra.end());
    v.push_back(out);
    return v;
}

// Pixels of picture n much brighter than in the picture without subtitles.
int BrightPixels(const std::string& path, const std::string& reference, int n) {
    int w = 0, h = 0, rw = 0, rh = 0;
    const std::vector<uint8_t> luma = decode_luma(path, n, &w, &h);
    const std::vector<uint8_t> ref = decode_luma(reference, n, &rw, &rh);
    if (luma.empty() || w != rw || h != rh) return -1;
    int count = 0;
    for (size_t i = 0; i < luma.size(); ++i) count += luma[i] >= 200 && luma[i] >= ref[i] + 40;
    return count;
}

// The process's peak resident memory since the last reset, bytes.
int64_t PeakMemory() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stoll(line.substr(6)) * 1024;
    return 0;
}

void ResetPeakMemory() {
    const int fd = open("/proc/self/clear_refs", O_WRONLY);
    if (fd < 0) return;
    const char five = '5';
    (void)!write(fd, &five, 1);
    close(fd);
}

struct LimitCase {
    const char* name;
    const char* kind;  // "ass" or "srt" file, "ass_stream" in the source
    const char* text;  // of every cue
    int cues;          // all shown from 0.5 to 2.5 s
    int skipped;
    const char* problem;
};

class SubtitleLimitRun : public ::testing::TestWithParam<LimitCase> {};

TEST_P(SubtitleLimitRun, DrawnWithinTimeAndMemory) {
    const LimitCase& c = GetParam();
    mkmedia::TempDir dir("sublimits");
    const std::string in = dir.file("film.mkv");
    std::vector<mkmedia::SubtitleCue> cues(static_cast<size_t>(c.cues));
    for (size_t i = 0; i < cues.size(); ++i) {
        cues[i].start = 0.5;
        cues[i].end = 2.5;
        // Each its own text: the readers drop a cue that repeats another.
        cues[i].text = c.text + (cues.size() > 1 ? " " + std::to_string(i) : std::string());
    }
    mkmedia::MediaRecipe r = Source();
    std::vector<std::string> extra;
    if (std::string(c.kind) == "ass_stream") {
        mkmedia::SubtitleTrackRecipe t;
        t.codec = "ass";
        t.language = "eng";
        t.cues = cues;
        r.subtitles.push_back(t);
        extra = {"-substream", "0:2"};
    } else {
        const std::string file = dir.file(std::string("film.") + c.kind);
        ASSERT_TRUE(mkmedia::write_subtitle_file(file, c.kind, cues).ok);
        extra = {"-subfile", file};
    }
    const mkmedia::Result made = mkmedia::make_media(r, in);
    ASSERT_TRUE(made.ok) << made.error;

    const std::string ref = dir.file("M4V00000.MP4"), out = dir.file("M4V00001.MP4");
    using Clock = std::chrono::steady_clock;
    const auto t0 = Clock::now();
    ASSERT_EQ(run_engine(Vector(in, ref, {})), 2);
    const double plain = std::chrono::duration<double>(Clock::now() - t0).count();
    ResetPeakMemory();
    const int64_t before = PeakMemory();
    const auto t1 = Clock::now();
    ASSERT_EQ(run_engine(Vector(in, out, extra)), 2);
    const double with = std::chrono::duration<double>(Clock::now() - t1).count();
    const int64_t peak = PeakMemory();

    EXPECT_EQ(engine_last_subtitle_warning(), "");
    EXPECT_EQ(engine_last_subtitle_cues_skipped(), c.skipped);
    EXPECT_EQ(engine_last_subtitle_cue_problem(), c.problem);
    EXPECT_GT(BrightPixels(out, ref, 37), 100);  // drawn
    EXPECT_LT(BrightPixels(out, ref, 72), 20);   // and gone after the cue (but for coding residue)
    // Unbounded, these took a minute and gigabytes; bounded, about what the
    // job takes without subtitles (generous for a busy machine).
    EXPECT_LT(with, 3 * plain + 2.0) << "without subtitles " << plain << " s";
    if (before > 0) {
        EXPECT_LT(peak - before, 128LL * 1024 * 1024);
    }
}

const LimitCase kLimitCases[] = {
    {"huge_font_ass", "ass", "{\\fs99999}Huge font", 1, 0, ""},
    {"huge_font_srt", "srt", "<font size=\"99999\">Huge font</font>", 1, 0, ""},
    {"huge_scale_ass", "ass", "{\\fscx99999\\fscy99999}Huge scale", 1, 0, ""},
    {"huge_border_and_shadow", "ass", "{\\bord99999\\shad99999}Outlined", 1, 0, ""},
    {"huge_font_stream", "ass_stream", "{\\fs99999\\fscy99999}Huge font", 1, 0, ""},
    {"thousands_at_once", "ass", "Cue on screen", 3000, 3000 - 128, "more than 128 cues show at once"},
    {"thousands_at_once_srt", "srt", "Cue on screen", 3000, 3000 - 128, "more than 128 cues show at once"},
};

INSTANTIATE_TEST_SUITE_P(Cases, SubtitleLimitRun, ::testing::ValuesIn(kLimitCases),
                         [](const auto& info) { return std::string(info.param.name); });

// One bad cue among good ones: it alone is left out.
TEST(SubtitleCues, BadCuesAreLeftOutOneByOne) {
    mkmedia::TempDir dir("badcues");
    const std::string in = dir.file("film.mkv");
    ASSERT_TRUE(mkmedia::make_media(Source(), in).ok);
    const std::string ref = dir.file("M4V00000.MP4");
    ASSERT_EQ(run_engine(Vector(in, ref, {})), 2);
    const std::string block = "\u2588\u2588\u2588\u2588";
    struct Case {
        const char* name;
        std::string content;
        int skipped;
        const char* problem;
    };
    const Case cases[] = {
        {"impossible.vtt",
         "WEBVTT\n\n99:99:99.999 --> 99:99:99.999\nNever\n\n00:00:01.000 --> 00:00:02.000\n" + block + "\n", 1,
         "a cue starts after 100 hours"},
        {"backwards.srt",
         "1\n00:00:01,000 --> 00:00:02,000\n" + block + "\n\n2\n00:00:02,500 --> 00:00:00,500\nNever\n\n", 1,
         "a cue ends before it starts"},
        {"empty_cue.ass",
         "[Script Info]\nScriptType: v4.00+\nPlayResX: 384\nPlayResY: 288\n\n[V4+ Styles]\nFormat: Name, Fontname, "
         "Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, Italic, Underline, StrikeOut, "
         "ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, MarginV, "
         "Encoding\nStyle: Default,DejaVu Sans,36,&H00FFFFFF,&H000000FF,&H00000000,&H00000000,0,0,0,0,100,100,0,0,1,"
         "2,0,2,10,10,16,1\n\n[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, "
         "Text\nDialogue: 0,0:00:00.50,0:00:02.50,Default,,0,0,0,,{\\b1}\\N\nDialogue: 0,0:00:01.00,0:00:02.00,"
         "Default,,0,0,0,," + block + "\n",
         1, "a cue has no text"},
        {"too_long.srt",
         "1\n00:00:01,000 --> 00:00:02,000\n" + block + "\n\n2\n00:00:01,000 --> 00:00:02,000\n" +
             std::string(5000, 'x') + "\n\n",
         1, "a cue's text is longer than 4096 characters"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir.file(c.name);
        std::ofstream(file, std::ios::binary) << c.content;
        const std::string out = dir.file(std::string(c.name) + ".MP4");
        ASSERT_EQ(run_engine(Vector(in, out, {"-subfile", file})), 2);
        EXPECT_EQ(engine_last_subtitle_warning(), "");
        EXPECT_EQ(engine_last_subtitle_cues_skipped(), c.skipped);
        EXPECT_EQ(engine_last_subtitle_cue_problem(), c.problem);
        EXPECT_GT(BrightPixels(out, ref, 37), 100);  // the good cue, at 1.5 s
        EXPECT_EQ(BrightPixels(out, ref, 12), 0);
    }
    // Only a file without a usable cue is left out as a whole.
    const std::string file = dir.file("only_long.srt");
    std::ofstream(file, std::ios::binary) << "1\n00:00:01,000 --> 00:00:02,000\n" + std::string(5000, 'x') + "\n\n";
    ASSERT_EQ(run_engine(Vector(in, dir.file("only_long.MP4"), {"-subfile", file})), 2);
    EXPECT_EQ(engine_last_subtitle_warning(),
              "the subtitle file has no usable cue: a cue's text is longer than 4096 characters");
    EXPECT_EQ(engine_last_subtitle_cues_skipped(), 0);
}

}  // namespace
