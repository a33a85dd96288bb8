// Subtitle files in legacy encodings: each is found, converted and burned in
// with the same glyphs as the same text written in UTF-8; a file whose
// encoding cannot be told converts without subtitles and says so, and the
// encoding given with -subcharenc is taken as it stands.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/engine.h"
#include "engine/text_encoding.h"
#include "tests/engine/transcode_test_util.h"
#include "tools/mkmedia/mkmedia.h"

namespace {

using transcode_test::decode_luma;
using transcode_test::run_engine;

// Cues() shows its first line from 1.0 to 1.5 s, which is frames 25 to 37, so picture comparisons
// see only that line. The later lines just give the detector more text.
constexpr int kCueFrame = 30;  // 1.2 s at 25 fps, inside the first cue

// Has the size and rate that Vector() asks for, so frame 30 of the output is the source picture at
// 1.2 s. Two seconds make 50 frames, enough to reach it.
mkmedia::MediaRecipe Source() {
    mkmedia::MediaRecipe r;
    r.container = "matroska";
    r.video_codec = "mpeg4";
    r.width = 320;
    r.height = 240;
    r.frame_rate = {25, 1};
    r.duration = 2.0;
    return r;
}

// The extra options go after the fixed ones, and the output path has to stay last.
std::vector<std::string> Vector(const std::string& in, const std::string& out, const std::vector<std::string>& extra) {
    std::vector<std::string> v{"-i", in, "-f", "psp", "-r", "25", "-s", "320X240"};
    v.insert(v.end(), extra.begin(), extra.end());
    v.push_back(out);
    return v;
}

// Lays the lines end to end, half a second each: three lines show at 1.0, 1.5 and 2.0 s. The third
// starts where the 2 s film ends, so it is in the file but not in the picture.
std::vector<mkmedia::SubtitleCue> Cues(const std::vector<std::string>& lines) {
    std::vector<mkmedia::SubtitleCue> cues;
    double at = 1.0;
    for (const std::string& line : lines) {
        mkmedia::SubtitleCue c;
        c.start = at;
        c.end = at + 0.5;
        c.text = line;
        cues.push_back(c);
        at += 0.5;
    }
    return cues;
}

// The picture in the first cue, converted with the subtitle file.
std::vector<uint8_t> Burned(const mkmedia::TempDir& dir, const std::string& in, const std::string& subs,
                            const std::string& tag, const std::vector<std::string>& more = {}) {
    // The tag names the output, so each call within one test directory needs its own.
    const std::string out = dir.file(tag + ".MP4");
    std::vector<std::string> extra{"-subfile", subs};
    extra.insert(extra.end(), more.begin(), more.end());
    // These tests take 2 as the result of a finished job. An empty vector means that the job
    // failed or that the frame could not be decoded.
    if (run_engine(Vector(in, out, extra)) != 2) return {};
    int w = 0, h = 0;
    return decode_luma(out, kCueFrame, &w, &h);
}

// The name becomes part of the test's name, where googletest accepts only letters, digits and
// underscores.
struct EncodingCase {
    const char* name;
    const char* encoding;  // what the file is written in
    const char* label;     // what the probe names
    std::vector<std::string> lines;
};

// The second line is the same text in the GB18030 and Big5 cases, so the detector has to tell them
// apart by their bytes alone. Labels are compared exactly and must change together with the
// detector's.
const EncodingCase kCases[] = {
    {"shift_jis", "SHIFT_JIS", "Japanese (Shift-JIS)",
     {"\u65e5\u672c\u8a9e\u306e\u5b57\u5e55\u3067\u3059\u3002", "\u3053\u3093\u306b\u3061\u306f\u3001\u4e16\u754c\uff01",
      "\u307e\u305f\u660e\u65e5\u4f1a\u3044\u307e\u3057\u3087\u3046\u3002"}},
    {"gb18030", "GB18030", "Chinese Simplified (GB18030)",
     {"\u8fd9\u662f\u4e2d\u6587\u5b57\u5e55\u3002", "\u4f60\u597d\uff0c\u4e16\u754c\uff01",
      "\u6211\u4eec\u660e\u5929\u89c1\u3002"}},
    {"big5", "BIG5", "Chinese Traditional (Big5)",
     {"\u9019\u662f\u4e2d\u6587\u5b57\u5e55\u3002", "\u4f60\u597d\uff0c\u4e16\u754c\uff01",
      "\u6211\u5011\u660e\u5929\u898b\u3002"}},
    {"windows_1251", "WINDOWS-1251", "Cyrillic (Windows-1251)",
     {"\u041f\u0440\u0438\u0432\u0435\u0442, \u043c\u0438\u0440!",
      "\u042d\u0442\u043e \u0440\u0443\u0441\u0441\u043a\u0438\u0435 \u0441\u0443\u0431\u0442\u0438\u0442\u0440\u044b."}},
    {"utf16le_bom", "UTF-16LE", "Unicode (UTF-16LE) with BOM",
     {"\u65e5\u672c\u8a9e and \u0420\u0443\u0441\u0441\u043a\u0438\u0439", "Caf\u00e9"}},
    {"latin1", "ISO-8859-1", "Western (ISO-8859-1)",
     {"\u00c7a va tr\u00e8s bien, merci.", "\u00c0 bient\u00f4t, Fran\u00e7ois !"}},
};

class SubtitleEncoding : public ::testing::TestWithParam<EncodingCase> {};

// Converts the film three times: with the UTF-8 file, with no subtitles and with the legacy file.
// The first picture is the one to match, and the second proves that a cue is visible in it at all.
TEST_P(SubtitleEncoding, RendersTheGlyphsOfTheSameTextInUtf8) {
    const EncodingCase& c = GetParam();
    mkmedia::TempDir dir("subenc");
    const std::string in = dir.file("film.mkv");
    ASSERT_TRUE(mkmedia::make_media(Source(), in).ok);
    const std::string plain = dir.file("plain.srt");
    const std::string legacy = dir.file("film.srt");
    ASSERT_TRUE(mkmedia::write_subtitle_file(plain, "srt", Cues(c.lines)).ok);
    const mkmedia::Result made = mkmedia::write_subtitle_file(legacy, "srt", Cues(c.lines), c.encoding);
    ASSERT_TRUE(made.ok) << made.error;

    // Checked apart from the drawing, so that a failure shows whether detection or conversion went
    // wrong.
    const engine::TextEncoding found = engine::detect_file_encoding(legacy);
    EXPECT_EQ(found.label, c.label);

    const std::vector<uint8_t> want = Burned(dir, in, plain, "utf8");
    // Without this, two failed jobs would give two empty vectors and the final comparison would
    // pass.
    ASSERT_FALSE(want.empty());
    const std::string out = dir.file("none.MP4");
    // If neither file were drawn, the UTF-8 and legacy pictures would still match. This run
    // without subtitles rules that out.
    ASSERT_EQ(run_engine(Vector(in, out, {})), 2);
    int w = 0, h = 0;
    ASSERT_NE(decode_luma(out, kCueFrame, &w, &h), want) << "the UTF-8 cue shows";

    // The warning belongs to the latest run, so it is read before anything else is converted. The
    // pictures must match byte for byte, which relies on equal input giving equal output.
    const std::vector<uint8_t> got = Burned(dir, in, legacy, "legacy");
    EXPECT_EQ(engine_last_subtitle_warning(), "");
    EXPECT_TRUE(got == want) << "the cue differs from the same text in UTF-8";
}

// The prefix puts these in the suite Files/SubtitleEncoding, with names ending in /big5 and the
// like, apart from the plain test below.
INSTANTIATE_TEST_SUITE_P(Files, SubtitleEncoding, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Two words of Chinese in Big5 are too little to tell the encoding by: they
// read as Western text just as well. They are not drawn as that; the job
// says why, and the encoding chosen by hand draws them right.
TEST(SubtitleEncoding, UndecidedEncodingIsSkippedUntilChosen) {
    mkmedia::TempDir dir("subenc");
    const std::string in = dir.file("film.mkv");
    ASSERT_TRUE(mkmedia::make_media(Source(), in).ok);
    // Four characters, which is 8 bytes in Big5.
    const std::vector<std::string> lines{"\u4e2d\u6587\u5b57\u5e55"};
    const std::string plain = dir.file("plain.srt");
    const std::string legacy = dir.file("film.srt");
    ASSERT_TRUE(mkmedia::write_subtitle_file(plain, "srt", Cues(lines)).ok);
    ASSERT_TRUE(mkmedia::write_subtitle_file(legacy, "srt", Cues(lines), "BIG5").ok);
    // An empty name is how the detector reports that it could not decide.
    EXPECT_EQ(engine::detect_file_encoding(legacy).name, "");

    const std::string out = dir.file("none.MP4");
    ASSERT_EQ(run_engine(Vector(in, out, {})), 2);
    int w = 0, h = 0;
    // The picture without subtitles; each run below that must draw nothing is compared with it.
    const std::vector<uint8_t> bare = decode_luma(out, kCueFrame, &w, &h);
    EXPECT_EQ(Burned(dir, in, legacy, "undecided"), bare);
    EXPECT_EQ(engine_last_subtitle_warning(),
              "the encoding of film.srt could not be recognised; choose it in Tracks");

    EXPECT_EQ(Burned(dir, in, legacy, "chosen", {"-subcharenc", "BIG5"}), Burned(dir, in, plain, "utf8"));
    EXPECT_EQ(engine_last_subtitle_warning(), "");

    struct Wrong {
        const char* encoding;
        const char* reason;
    };
    // Two ways for a chosen encoding to fail: one that exists but does not fit the bytes, and one
    // that does not exist. The Big5 text starts with 0xA4, which cannot begin a character in
    // UTF-8. Neither choice falls back to detection.
    const Wrong wrong[] = {
        {"UTF-8", "the subtitle file is not in the encoding UTF-8"},
        {"NO-SUCH-CODE", "the subtitle encoding NO-SUCH-CODE is not known"},
    };
    for (const Wrong& x : wrong) {
        // The encoding's name serves as the tag too, which keeps the two outputs apart.
        EXPECT_EQ(Burned(dir, in, legacy, x.encoding, {"-subcharenc", x.encoding}), bare) << x.encoding;
        EXPECT_EQ(engine_last_subtitle_warning(), x.reason);
    }
}

// What the detector says of text that is not what uchardet first guesses:
// mojibake is never passed off as a decided encoding.
TEST(TextEncoding, DetectionAndConversion) {
    struct Case {
        const char* name;
        std::string bytes;
        const char* encoding;  // "" undecided
        const char* utf8;      // the text read in it (when decided)
    };
    // Plain ASCII counts as UTF-8, being a subset of it, and a byte order mark is not part of the
    // text read back. The UTF-16 strings are given a length because their zero bytes would
    // otherwise end them: 6 bytes are the mark and two characters, while 5 cut the second in half.
    // C0 AF is a two-byte form of the slash, which UTF-8 forbids.
    const Case cases[] = {
        {"ascii", "Hello\n", "UTF-8", "Hello\n"},
        {"utf8", "Caf\xc3\xa9\n", "UTF-8", "Caf\xc3\xa9\n"},
        {"utf8_bom", "\xef\xbb\xbfHi", "UTF-8", "Hi"},
        {"utf16be_bom", std::string("\xfe\xff\x00H\x00i", 6), "UTF-16BE", "Hi"},
        {"utf16le_bom", std::string("\xff\xfeH\x00i\x00", 6), "UTF-16LE", "Hi"},
        {"cut_utf16", std::string("\xff\xfeH\x00i", 5), "", ""},
        {"overlong_utf8_is_not_utf8", "a\xc0\xafz", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const engine::TextEncoding e = engine::detect_text_encoding(c.bytes);
        EXPECT_EQ(e.name, c.encoding);
        // An undecided case has no encoding to read the text in, so it ends here.
        if (e.name.empty()) continue;
        std::string text;
        ASSERT_TRUE(engine::text_to_utf8(c.bytes, e.name, &text));
        EXPECT_EQ(text, c.utf8);
    }
    std::string text;
    // 0x81 opens a two-byte character in Shift-JIS, and 0x20 is not a valid second byte.
    EXPECT_FALSE(engine::text_to_utf8("\x81\x20", "SHIFT_JIS", &text)) << "a cut double-byte character";
    // Lower case is accepted as well; the cases above use capitals.
    EXPECT_TRUE(engine::is_known_encoding("windows-1251"));
    EXPECT_FALSE(engine::is_known_encoding("NO-SUCH-CODE"));
    // Each encoding offered for choosing by hand must be one the converter knows, or picking it
    // would only bring the "not known" warning.
    for (const engine::EncodingChoice& c : engine::encoding_choices())
        EXPECT_TRUE(engine::is_known_encoding(c.name)) << c.name;
}

}  // namespace
