// The converter's command lines: conversion and thumbnail argument vectors,
// the script file, and the engine call around them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "convert/argument_list.h"
#include "convert/video_converter.h"
#include "tools/mkmedia/mkmedia.h"

namespace {

// The fake engine records what it was called with and what the script file
// held at that moment.
std::string g_tempFolder;
// Holds the texts after slot zero, so g_argv[0] is the engine's argv[1]. A vector that begins "-ss
// 10.50 -i /clips/Holiday.avi" therefore has the source at index 3. They are copies, so a test can
// read them after the converter has released its own list.
std::vector<std::string> g_argv;
bool g_argvTerminated = false;
std::string g_scriptSeen;
bool g_scriptExisted = false;
// Read by FakeEngine at the moment of the call, so a test sets it before Convert or MakeThumbnail.
// Convert hands the number back unchanged, while MakeThumbnail turns 0 into false and 1 or 2 into
// true.
int g_engineResult = 2;
int g_engineCalls = 0;

// The converter takes plain function pointers, which can carry no state of their own. That is why
// the folder, the recorded arguments and the result live in globals.
std::optional<std::string> FakeTempFolder() { return g_tempFolder; }
std::optional<std::string> NoTempFolder() { return std::nullopt; }

// exists is taken from the stream right after opening, before anything is read, so an empty file
// still counts as existing. A file that cannot be opened gives false and an empty text.
std::string ReadFile(const std::string& path, bool* exists) {
    std::ifstream in(path, std::ios::binary);
    *exists = static_cast<bool>(in);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// argc counts slot zero, so it must be at least 1 for the copied range to be valid. The pointer at
// argv[argc] is read as well, so the caller's array needs one readable slot past the last text.
int FakeEngine(int argc, char** argv) {
    ++g_engineCalls;
    g_argv.assign(argv + 1, argv + argc);
    g_argvTerminated = argv[argc] == nullptr;
    // Looked up during the call, because a file that lives just for the engine run could be gone
    // once Convert returns. g_tempFolder already ends in a slash; the doubled one still leads to
    // the same file.
    g_scriptSeen = ReadFile(g_tempFolder + "/tavpsp.avs", &g_scriptExisted);
    return g_engineResult;
}

// Joins with single spaces and no quoting, so a title such as "Holiday in Kyoto 京都" appears in the
// expected text as plain words although it is one argument.
std::string Join(const std::vector<std::string>& v) {
    std::string s;
    for (const auto& a : v) s += (s.empty() ? "" : " ") + a;
    return s;
}

// Replaces every "{T}" by the temporary folder (which ends in '/').
std::string WithTemp(std::string text) {
    // The folder is looked up when the comparison runs, so the constant table can name a directory
    // that exists just for the current test. The search restarts at the front after each
    // replacement, so the inserted path must not contain the placeholder itself.
    for (size_t p; (p = text.find("{T}")) != std::string::npos;) text.replace(p, 3, g_tempFolder);
    const std::string cwd = std::filesystem::current_path().string();
    // Unlike the temporary folder, the working directory is inserted without a closing slash, so
    // the expected text writes its own, as in "{CWD}/my.holiday.mp4".
    for (size_t p; (p = text.find("{CWD}")) != std::string::npos;) text.replace(p, 5, cwd);
    return text;
}

// GoogleTest builds a new fixture object for each test, which gives each one a fresh directory and
// converter. The globals outlive the object, so SetUp puts them back by hand.
class ConverterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.ok());
        // The closing slash lets a file name follow directly: "{T}tav2pass" becomes the folder, a
        // slash and tav2pass.
        g_tempFolder = dir.path() + "/";
        g_argv.clear();
        g_scriptSeen.clear();
        g_scriptExisted = false;
        g_engineResult = 2;
        g_engineCalls = 0;
        // Both hooks are in place before a test body starts, so Convert and MakeThumbnail reach
        // FakeEngine. A test that needs other behaviour replaces one of them afterwards.
        conv.SetEngineEntry(&FakeEngine);
        conv.SetTempFolderQuery(&FakeTempFolder);
    }

    // The job of the worked example: Holiday.avi, 10.5-70 s, 600/64 kbit/s,
    // stereo, 320x240 at 29.97, letterbox, one pass, number 20005.
    void FillExample() {
        // One converter serves all the cases of a table, so this function must put back each field
        // that a case may change. A field missing here would leak from one case into the next;
        // when a new case touches another field, reset it here too.
        conv.strTitle.clear();  // the source's name
        conv.strPspDate.clear();
        conv.nVideoFormat = 0;  // MPEG-4
        conv.SetInputFile("/clips/Holiday.avi");
        conv.SetOutputFile("/out/M4V20005.MP4");
        conv.dStartTime = 10.5;
        // The vector carries a length and not an end: 70 - 10.5 gives "-t 59.50". An end of 0
        // stands for no end and leaves -t out.
        conv.dEndTime = 70;
        conv.nVideoBitrate = 600;
        conv.nAudioBitrate = 64;
        conv.nChannels = 2;
        conv.SetSize(320, 240);
        conv.dOutputFramerate = 29.97;
        conv.bFixAspect = true;
        conv.b2PassEncode = false;
        conv.nDeinterlace = 0;
        conv.SetVolume(100);
        // With the default choice the vector has no -map, -substream, -subfile or -subcharenc.
        conv.tracks = TrackChoice{};
        conv.crop = {};
    }

    // Declared before the converter, so it is destroyed after it: the directory is still there
    // while the converter is torn down.
    mkmedia::TempDir dir{"convert"};
    CPspVideoConverter conv;
};

// Five slots are expected: slot zero, -an, -b, 600 and out.mp4. The pair of empty texts adds
// nothing, and the pair with an empty first text adds just its second, which is how a bare output
// path can go through the two-text form. The null pointer sits at the index equal to Count, before
// and after Clear.
TEST(ArgumentList, AddSkipsEmptyTextsAndClearKeepsSlotZero) {
    CArgumentList list;
    EXPECT_EQ(list.Count(), 1);
    list.Add("-an");
    list.Add("-b", "600");
    list.Add("", "");
    list.Add("", "out.mp4");
    ASSERT_EQ(list.Count(), 5);
    EXPECT_STREQ(list.At(1), "-an");
    EXPECT_STREQ(list.At(2), "-b");
    EXPECT_STREQ(list.At(3), "600");
    EXPECT_STREQ(list.At(4), "out.mp4");
    EXPECT_EQ(list.Argv()[5], nullptr);
    list.Clear();
    EXPECT_EQ(list.Count(), 1);
    EXPECT_NE(list.Argv()[0], nullptr);
    EXPECT_EQ(list.Argv()[1], nullptr);
}

TEST(ArgumentList, FullListDropsFurtherTexts) {
    CArgumentList list;
    // The 150 attempts have to exceed the room in the list for this test to mean anything. Raise
    // the number if kMaxSlots grows past it.
    for (int i = 0; i < 150; ++i) list.Add("-x");
    EXPECT_EQ(list.Count(), CArgumentList::kMaxSlots);
    // Count includes slot zero, so a full list holds kMaxSlots - 1 added texts. The terminator
    // then sits at index kMaxSlots, which means the pointer array needs one element more than
    // kMaxSlots.
    EXPECT_EQ(list.Argv()[CArgumentList::kMaxSlots], nullptr);
}

TEST(Converter, DefaultsOfThePspConverter) {
    CPspVideoConverter c;
    EXPECT_EQ(c.nOutputWidth, 320);
    EXPECT_EQ(c.nOutputHeight, 240);
    EXPECT_DOUBLE_EQ(c.dOutputFramerate, 14.985);
    // The default of 768 is also the lowest bitrate at which the vector gains -muxvb, as the 767
    // and 768 cases of the table show.
    EXPECT_EQ(c.nVideoBitrate, 768);
    EXPECT_EQ(c.nAudioBitrate, 64);
    EXPECT_EQ(c.nChannels, 2);
    EXPECT_EQ(c.nVolume, 100);
    EXPECT_FALSE(c.b2PassEncode);
    EXPECT_FALSE(c.bFixAspect);
    EXPECT_EQ(c.Arguments().Count(), 1);
}

// Each case changes the worked example and names the whole vector expected.
struct VectorCase {
    const char* name;
    // The lambdas in the table capture nothing, so they convert to this plain pointer. A case that
    // needs outside data cannot capture it.
    void (*change)(CPspVideoConverter&);
    const char* expected;  // "{T}" stands for the temporary folder
};

// The whole text is compared, so order counts as much as content. After the start time and the
// input come pass, stream and crop options, then title and format, codec, picture, audio, the time
// range, subtitles, the PSP date and last the output path. The start time appears twice, once
// before -i and again after the audio options. An option added to the converter for all jobs
// changes each expected text here.
const VectorCase kVectorCases[] = {
    {"worked example", [](CPspVideoConverter&) {},
     "-ss 10.50 -i /clips/Holiday.avi -title Holiday -f psp -bitexact -r 29.970000 -fixaspect -s 320X240 "
     "-vol 100 -b 600 -ac 2 -ar 24000 -ab 64 -ss 10.50 -t 59.50 /out/M4V20005.MP4"},
    {"800 kbit/s adds the mux rate", [](CPspVideoConverter& c) { c.nVideoBitrate = 800; },
     "-ss 10.50 -i /clips/Holiday.avi -title Holiday -f psp -bitexact -r 29.970000 -fixaspect -s 320X240 "
     "-vol 100 -b 800 -ac 2 -ar 24000 -ab 64 -muxvb 768 -ss 10.50 -t 59.50 /out/M4V20005.MP4"},
    {"768 kbit/s adds the mux rate too", [](CPspVideoConverter& c) { c.nVideoBitrate = 768; },
     "-ss 10.50 -i /clips/Holiday.avi -title Holiday -f psp -bitexact -r 29.970000 -fixaspect -s 320X240 "
     "-vol 100 -b 768 -ac 2 -ar 24000 -ab 64 -muxvb 768 -ss 10.50 -t 59.50 /out/M4V20005.MP4"},
    {"767 kbit/s does not", [](CPspVideoConverter& c) { c.nVideoBitrate = 767; },
     "-ss 10.50 -i /clips/Holiday.avi -title Holiday -f psp -bitexact -r 29.970000 -fixaspect -s 320X240 "
     "-vol 100 -b 767 -ac 2 -ar 24000 -ab 64 -ss 10.50 -t 59.50 /out/M4V20005.MP4"},
    {"two-pass", [](CPspVideoConverter& c) { c.b2PassEncode = true; },
     "-ss 10.50 -i /clips/Holiday.avi -pass 1 -passlogfile {T}tav2pass -title Holiday -f psp -bitexact "
     "-r 29.970000 -fixaspect -s 320X240 -vol 100 -b 600 -ac 2 -ar 24000 -ab 64 -ss 10.50 -t 59.50 "
     "/out/M4V20005.MP4"},
    {"no letterbox, mono, volume, 14.985 fps, 400x192",
     [](CPspVideoConverter& c) {
         c.bFixAspect = false;
         c.nChannels = 1;
         c.SetVolume(150);
         c.dOutputFramerate = 14.985;
         c.SetSize(400, 192);
     },
     "-ss 10.50 -i /clips/Holiday.avi -title Holiday -f psp -bitexact -r 14.985000 -s 400X192 "
     "-vol 150 -b 600 -ac 1 -ar 24000 -ab 64 -ss 10.50 -t 59.50 /out/M4V20005.MP4"},
    {"no end time: no -t",
     [](CPspVideoConverter& c) {
         // A start of 0 is still written, as "-ss 0.00" in both places; just the length
         // disappears.
         c.dStartTime = 0;
         c.dEndTime = 0;
     },
     "-ss 0.00 -i /clips/Holiday.avi -title Holiday -f psp -bitexact -r 29.970000 -fixaspect -s 320X240 "
     "-vol 100 -b 600 -ac 2 -ar 24000 -ab 64 -ss 0.00 /out/M4V20005.MP4"},
    {"clip.mpg goes directly", [](CPspVideoConverter& c) { c.SetInputFile("/clips/clip.mpg"); },
     "-ss 10.50 -i /clips/clip.mpg -title clip -f psp -bitexact -r 29.970000 -fixaspect -s 320X240 "
     "-vol 100 -b 600 -ac 2 -ar 24000 -ab 64 -ss 10.50 -t 59.50 /out/M4V20005.MP4"},
    {"movie.RMVB goes directly too", [](CPspVideoConverter& c) { c.SetInputFile("/v/movie.RMVB"); },
     "-ss 10.50 -i /v/movie.RMVB -title movie -f psp -bitexact -r 29.970000 -fixaspect -s 320X240 "
     "-vol 100 -b 600 -ac 2 -ar 24000 -ab 64 -ss 10.50 -t 59.50 /out/M4V20005.MP4"},
    {"a path without a folder is made absolute; the title is the name without extension",
     [](CPspVideoConverter& c) { c.SetInputFile("my.holiday.mp4"); },
     "-ss 10.50 -i {CWD}/my.holiday.mp4 -title my.holiday -f psp -bitexact -r 29.970000 -fixaspect -s 320X240 "
     "-vol 100 -b 600 -ac 2 -ar 24000 -ab 64 -ss 10.50 -t 59.50 /out/M4V20005.MP4"},
    {"H.264: the encoder, its preset, Main profile, the level and the PSP's limits",
     [](CPspVideoConverter& c) {
         // 480x272 is 30 x 17 = 510 macroblocks, more than the 396 a level 2.0 frame may have, so
         // level 21 is chosen although the doubled bitrate, 1200, would fit level 20. The chosen
         // level also supplies the 4000 for vbv-maxrate and vbv-bufsize.
         c.nVideoFormat = 1;
         c.SetSize(480, 272);
         c.SetOutputFile("/out/MAQ20005.MP4");
     },
     "-ss 10.50 -i /clips/Holiday.avi -title Holiday -f psp -bitexact -vcodec libx264 -preset superfast -vprofile 77 "
     "-vlevel 21 -x264params ref=3:b-pyramid=none:weightp=0:weightb=0:interlaced=0:8x8dct=0:threads=1:"
     "vbv-maxrate=4000:vbv-bufsize=4000 -r 29.970000 -fixaspect -s 480X272 -vol 100 -b 600 -ac 2 -ar 24000 "
     "-ab 64 -ss 10.50 -t 59.50 /out/MAQ20005.MP4"},
    {"H.264 two-pass at 320x240",
     [](CPspVideoConverter& c) {
         // 320x240 is 300 macroblocks, which level 1.3 could hold, but twice 600 kbit/s is 1200
         // and exceeds its 768. The next level, 20, allows 2000, and that number appears in both
         // vbv limits.
         c.nVideoFormat = 1;
         c.b2PassEncode = true;
     },
     "-ss 10.50 -i /clips/Holiday.avi -pass 1 -passlogfile {T}tav2pass -title Holiday -f psp -bitexact "
     "-vcodec libx264 -preset superfast -vprofile 77 -vlevel 20 -x264params ref=3:b-pyramid=none:weightp=0:"
     "weightb=0:interlaced=0:8x8dct=0:threads=1:vbv-maxrate=2000:vbv-bufsize=2000 -r 29.970000 -fixaspect "
     "-s 320X240 -vol 100 -b 600 -ac 2 -ar 24000 -ab 64 -ss 10.50 -t 59.50 /out/M4V20005.MP4"},
    {"audio stream chosen: the picture and that audio stream are mapped",
     [](CPspVideoConverter& c) {
         // Each chosen stream becomes its own -map, written as input 0, a colon and the stream
         // number. The picture has to be mapped along with the audio, because explicit maps
         // replace the engine's own choice of streams.
         c.SetInputFile("/v/film.mkv");
         c.tracks.nVideoStream = 0;
         c.tracks.nAudioStream = 2;
     },
     "-ss 10.50 -i /v/film.mkv -map 0:0 -map 0:2 -title film -f psp -bitexact -r 29.970000 -fixaspect "
     "-s 320X240 -vol 100 -b 600 -ac 2 -ar 24000 -ab 64 -ss 10.50 -t 59.50 /out/M4V20005.MP4"},
    {"subtitle stream burned in",
     [](CPspVideoConverter& c) {
         // The subtitle choice adds no -map. It becomes -substream behind the time range, right
         // before the output path.
         c.SetInputFile("/v/film.mkv");
         c.tracks.nSubtitleStream = 3;
     },
     "-ss 10.50 -i /v/film.mkv -title film -f psp -bitexact -r 29.970000 -fixaspect -s 320X240 "
     "-vol 100 -b 600 -ac 2 -ar 24000 -ab 64 -ss 10.50 -t 59.50 -substream 0:3 /out/M4V20005.MP4"},
    {"subtitle file burned in",
     [](CPspVideoConverter& c) {
         // No encoding is set here, so -subfile stands without -subcharenc; the case with BIG5
         // below shows the pair.
         c.SetInputFile("/v/film.mkv");
         c.tracks.strSubtitleFile = "/v/film.en.srt";
     },
     "-ss 10.50 -i /v/film.mkv -title film -f psp -bitexact -r 29.970000 -fixaspect -s 320X240 "
     "-vol 100 -b 600 -ac 2 -ar 24000 -ab 64 -ss 10.50 -t 59.50 -subfile /v/film.en.srt /out/M4V20005.MP4"},
    {"black bars cut off between the input and the size, only the sides that have them",
     [](CPspVideoConverter& c) { c.crop = {72, 70, 0, 8}; },
     "-ss 10.50 -i /clips/Holiday.avi -croptop 72 -cropbottom 70 -cropright 8 -title Holiday -f psp -bitexact "
     "-r 29.970000 -fixaspect -s 320X240 -vol 100 -b 600 -ac 2 -ar 24000 -ab 64 -ss 10.50 -t 59.50 "
     "/out/M4V20005.MP4"},
    {"black bars after the mapped streams",
     [](CPspVideoConverter& c) {
         c.SetInputFile("/v/film.mkv");
         c.tracks.nVideoStream = 0;
         c.tracks.nAudioStream = 2;
         // The four numbers are top, bottom, left and right. A side with 0 gets no option, so just
         // -cropleft and -cropright appear.
         c.crop = {0, 0, 90, 90};
     },
     "-ss 10.50 -i /v/film.mkv -map 0:0 -map 0:2 -cropleft 90 -cropright 90 -title film -f psp -bitexact "
     "-r 29.970000 -fixaspect -s 320X240 -vol 100 -b 600 -ac 2 -ar 24000 -ab 64 -ss 10.50 -t 59.50 "
     "/out/M4V20005.MP4"},
    {"a stretched picture is never cut",
     [](CPspVideoConverter& c) {
         // The crop numbers stay set on the converter and are left out while the vector is built.
         // Turning bFixAspect off is enough to suppress them, and the same switch removes
         // -fixaspect.
         c.bFixAspect = false;
         c.crop = {72, 72, 8, 8};
     },
     "-ss 10.50 -i /clips/Holiday.avi -title Holiday -f psp -bitexact -r 29.970000 -s 320X240 "
     "-vol 100 -b 600 -ac 2 -ar 24000 -ab 64 -ss 10.50 -t 59.50 /out/M4V20005.MP4"},
    {"subtitle file in an encoding chosen by hand",
     [](CPspVideoConverter& c) {
         c.SetInputFile("/v/film.mkv");
         c.tracks.strSubtitleFile = "/v/film.srt";
         c.tracks.strSubtitleEncoding = "BIG5";
     },
     "-ss 10.50 -i /v/film.mkv -title film -f psp -bitexact -r 29.970000 -fixaspect -s 320X240 "
     "-vol 100 -b 600 -ac 2 -ar 24000 -ab 64 -ss 10.50 -t 59.50 -subfile /v/film.srt -subcharenc BIG5 "
     "/out/M4V20005.MP4"},
    {"H.264 with a chosen audio stream and a subtitle stream",
     [](CPspVideoConverter& c) {
         c.nVideoFormat = 1;
         c.SetSize(480, 272);
         c.SetOutputFile("/out/MAQ20005.MP4");
         // The input is set after the output and the size, yet the vector has its usual order: the
         // order of the setter calls does not matter.
         c.SetInputFile("/v/film.mkv");
         c.tracks.nVideoStream = 0;
         c.tracks.nAudioStream = 2;
         c.tracks.nSubtitleStream = 3;
     },
     "-ss 10.50 -i /v/film.mkv -map 0:0 -map 0:2 -title film -f psp -bitexact -vcodec libx264 -preset superfast "
     "-vprofile 77 -vlevel 21 -x264params ref=3:b-pyramid=none:weightp=0:weightb=0:interlaced=0:8x8dct=0:"
     "threads=1:vbv-maxrate=4000:vbv-bufsize=4000 -r 29.970000 -fixaspect -s 480X272 -vol 100 -b 600 -ac 2 "
     "-ar 24000 -ab 64 -ss 10.50 -t 59.50 -substream 0:3 /out/MAQ20005.MP4"},
    // Automatic deinterlacing is the engine's default and adds nothing.
    {"deinterlace always", [](CPspVideoConverter& c) { c.nDeinterlace = 1; },
     "-ss 10.50 -i /clips/Holiday.avi -title Holiday -f psp -bitexact -deint on -r 29.970000 -fixaspect -s 320X240 "
     "-vol 100 -b 600 -ac 2 -ar 24000 -ab 64 -ss 10.50 -t 59.50 /out/M4V20005.MP4"},
    {"deinterlace never", [](CPspVideoConverter& c) { c.nDeinterlace = 2; },
     "-ss 10.50 -i /clips/Holiday.avi -title Holiday -f psp -bitexact -deint off -r 29.970000 -fixaspect -s 320X240 "
     "-vol 100 -b 600 -ac 2 -ar 24000 -ab 64 -ss 10.50 -t 59.50 /out/M4V20005.MP4"},
    {"the job's own title and the date the PSP shows",
     [](CPspVideoConverter& c) {
         // A title of the job's own takes the place of the one derived from the file name. It is
         // passed as one text, spaces and non-ASCII letters included.
         c.strTitle = "Holiday in Kyoto 京都";
         c.strPspDate = "2026/12/18 02:17:14";
     },
     "-ss 10.50 -i /clips/Holiday.avi -title Holiday in Kyoto 京都 -f psp -bitexact -r 29.970000 -fixaspect "
     "-s 320X240 -vol 100 -b 600 -ac 2 -ar 24000 -ab 64 -ss 10.50 -t 59.50 -pspdate 2026/12/18 02:17:14 "
     "/out/M4V20005.MP4"},
    {"a name that is only an extension has no title",
     [](CPspVideoConverter& c) { c.SetInputFile("/v/.mpg"); },
     "-ss 10.50 -i /v/.mpg -f psp -bitexact -r 29.970000 -fixaspect -s 320X240 "
     "-vol 100 -b 600 -ac 2 -ar 24000 -ab 64 -ss 10.50 -t 59.50 /out/M4V20005.MP4"},
};

TEST_F(ConverterTest, ConversionVectors) {
    for (const VectorCase& c : kVectorCases) {
        // The reset has to come before the change, or it would wipe out what the case sets.
        FillExample();
        c.change(conv);
        // Without this, a case in which the engine was not called would be compared with the
        // previous case's arguments.
        g_argv.clear();
        EXPECT_EQ(conv.Convert(), 2) << c.name;
        EXPECT_EQ(Join(g_argv), WithTemp(c.expected)) << c.name;
        EXPECT_TRUE(g_argvTerminated) << c.name;
    }
}

// The lowest level whose frame size, macroblock rate and picture store
// (3 references) hold the picture and whose rate allows twice the average;
// never above 3.0.
TEST(Converter, AvcLevels) {
    // The rows sit on both sides of the limits. 368x208 at 1000 kbit/s needs 2000 and just fits
    // level 20, while 1001 needs 2002 and moves to 21. In the same way 480x272 at 2000 needs 4000
    // and stays at 21, and 2001 goes to 30. 1280x720 is too large for level 3.0 as well and shows
    // the cap.
    struct Case {
        int width, height;
        double framerate;
        int kbps;
        int level, maxKbps, bufferKbits;
    } cases[] = {
        {480, 272, 29.97, 1500, 21, 4000, 4000}, {480, 272, 29.97, 128, 21, 4000, 4000},
        {480, 272, 14.985, 450, 21, 4000, 4000}, {320, 240, 14.985, 150, 12, 384, 1000},
        {320, 240, 14.985, 300, 13, 768, 2000},  {320, 240, 29.97, 300, 13, 768, 2000},
        {400, 192, 14.985, 450, 20, 2000, 2000}, {368, 208, 29.97, 1000, 20, 2000, 2000},
        {368, 208, 29.97, 1001, 21, 4000, 4000}, {480, 272, 29.97, 2000, 21, 4000, 4000},
        {480, 272, 29.97, 2001, 30, 10000, 10000}, {720, 480, 29.97, 1000, 30, 10000, 10000},
        {1280, 720, 29.97, 1000, 30, 10000, 10000},
    };
    for (const Case& c : cases) {
        const AvcLevel l = CPspVideoConverter::AvcLevelFor(c.width, c.height, c.framerate, c.kbps);
        EXPECT_EQ(l.nLevelIdc, c.level) << c.width << "x" << c.height << "@" << c.framerate << " " << c.kbps;
        EXPECT_EQ(l.nMaxKbps, c.maxKbps) << c.width << "x" << c.height << " " << c.kbps;
        EXPECT_EQ(l.nBufferKbits, c.bufferKbits) << c.width << "x" << c.height << " " << c.kbps;
    }
}

// The engine gets every source by its own absolute path, whatever its name
// holds: no script file stands between them (it could not carry a line
// break, and made relative paths depend on the scratch folder).
TEST_F(ConverterTest, SourcesOfAnyNameGoDirectlyAndAbsolute) {
    // Relative names are expected to resolve against the working directory of the process, so it
    // must not change while the test runs.
    const std::string cwd = std::filesystem::current_path().string();
    const struct {
        const char* given;
        std::string input;
    } cases[] = {
        {"/clips/A Holiday.AVI", "/clips/A Holiday.AVI"},
        {"/clips/two\nlines \"quoted\".avi", "/clips/two\nlines \"quoted\".avi"},
        {"/clips/\xc3\xa9t\xc3\xa9 \xe6\x98\xa0\xe7\x94\xbb.mov", "/clips/\xc3\xa9t\xc3\xa9 \xe6\x98\xa0\xe7\x94\xbb.mov"},
        {"rel/clip.wmv", cwd + "/rel/clip.wmv"},
        {"./clip.asf", cwd + "/clip.asf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        FillExample();
        conv.SetInputFile(c.given);
        // The output is relative on purpose: it has to become absolute just as the source does. In
        // the "./clip.asf" case the dot is dropped as well, not merely prefixed with the folder.
        conv.SetOutputFile("out/M4V20005.MP4");
        conv.Convert();
        // Checked before MakeThumbnail runs, because that call goes through FakeEngine again and
        // overwrites the record.
        EXPECT_FALSE(g_scriptExisted);
        // Stops the test before index 3 is read from a vector that is too short.
        ASSERT_GT(g_argv.size(), 3u);
        EXPECT_EQ(g_argv[3], c.input);
        EXPECT_EQ(g_argv.back(), cwd + "/out/M4V20005.MP4");
        // Uses the source already set for the conversion. Its vector also begins with -ss, a time
        // and -i, so the source is again at index 3.
        conv.MakeThumbnail("out/M4V20005.THM", 3, 160, 120);
        EXPECT_EQ(g_argv[3], c.input);
        EXPECT_EQ(g_argv.back(), cwd + "/out/M4V20005.THM");
    }
}

TEST_F(ConverterTest, EngineResultIsPassedOn) {
    FillExample();
    // The settings are filled in once: Convert can be repeated on the same converter and builds
    // its vector anew.
    for (int r : {0, 1, 2}) {
        g_engineResult = r;
        EXPECT_EQ(conv.Convert(), r);
    }
}

TEST_F(ConverterTest, NothingRunsWithoutInputOrOutput) {
    FillExample();
    conv.SetOutputFile("");
    EXPECT_EQ(conv.Convert(), 0);
    // Restores the output path, so that the second half fails for the missing input alone.
    FillExample();
    // An empty name is refused and also drops the source set before; otherwise the next Convert
    // would still run with Holiday.avi.
    EXPECT_FALSE(conv.SetInputFile(""));
    EXPECT_EQ(conv.Convert(), 0);
    EXPECT_FALSE(conv.MakeThumbnail("/out/M4V20005.THM", 7, 160, 120));
    // A returned 0 could also come from the engine, so the call count is what shows that it was
    // not started.
    EXPECT_EQ(g_engineCalls, 0);
}

// FillExample is not called, so the converter has its defaults, with bFixAspect off. The
// thumbnail's vector contains -fixaspect all the same, and its size comes from the arguments of
// the call.
TEST_F(ConverterTest, ThumbnailVector) {
    conv.SetInputFile("/clips/clip.mpg");
    g_engineResult = 2;
    EXPECT_TRUE(conv.MakeThumbnail("/out/M4V20005.THM", 7, 160, 120));
    EXPECT_EQ(Join(g_argv), "-ss 7.00 -i /clips/clip.mpg -r 25 -an -vframes 1 -fixaspect -s 160X120 -ss 0 "
                            "-f singlejpeg /out/M4V20005.THM");
    EXPECT_FALSE(g_scriptExisted);

    g_engineResult = 0;
    EXPECT_FALSE(conv.MakeThumbnail("/out/M4V20005.THM", 12, 160, 120));
    // The engine was called with the new time even though the result is false: the failure comes
    // from its return value, not from an early exit.
    EXPECT_EQ(g_argv[1], "12.00");
    g_engineResult = 1;
    EXPECT_TRUE(conv.MakeThumbnail("/out/M4V20005.THM", 1, 160, 120));

    // The job's black bars are cut off the thumbnail too, as off the video.
    conv.crop = {60, 60, 0, 0};
    // bFixAspect is still off here, and the crop options appear nevertheless. The rule that a
    // stretched picture is not cut belongs to the conversion vector, since the thumbnail keeps the
    // aspect on its own.
    conv.MakeThumbnail("/out/M4V20005.THM", 7, 160, 120);
    EXPECT_EQ(Join(g_argv), "-ss 7.00 -i /clips/clip.mpg -croptop 60 -cropbottom 60 -r 25 -an -vframes 1 -fixaspect "
                            "-s 160X120 -ss 0 -f singlejpeg /out/M4V20005.THM");
}

TEST_F(ConverterTest, WithoutTemporaryFolderTheSourceGoesDirectly) {
    // With no temporary folder the two-pass log moves next to the output: /out/M4V20005.MP4 gives
    // /out/tav2pass.
    conv.SetTempFolderQuery(&NoTempFolder);
    FillExample();
    conv.b2PassEncode = true;
    conv.Convert();
    EXPECT_EQ(Join(g_argv),
              "-ss 10.50 -i /clips/Holiday.avi -pass 1 -passlogfile /out/tav2pass -title Holiday -f psp "
              "-bitexact -r 29.970000 -fixaspect -s 320X240 -vol 100 -b 600 -ac 2 -ar 24000 -ab 64 "
              "-ss 10.50 -t 59.50 /out/M4V20005.MP4");
    conv.MakeThumbnail("/out/M4V20005.THM", 3, 160, 120);
    EXPECT_EQ(g_argv[3], "/clips/Holiday.avi");
}

// Stop from inside the engine (a handler the message pump runs) only sets the
// stop flag; the argument texts stay until the engine call returns.
CPspVideoConverter* g_stopTarget = nullptr;
// Filled after Stop has been called but still inside the engine, so it shows what an engine would
// read from its argv at that point.
std::vector<std::string> g_argvAfterStop;
int StoppingEngine(int argc, char** argv) {
    g_stopTarget->Stop();
    g_argvAfterStop.assign(argv + 1, argv + argc);
    return 1;
}

TEST_F(ConverterTest, StopDuringRunKeepsTextsUntilTheEngineReturns) {
    FillExample();
    // Must be set before Convert, because StoppingEngine uses the pointer without checking it.
    g_stopTarget = &conv;
    conv.SetEngineEntry(&StoppingEngine);
    EXPECT_EQ(conv.Convert(), 1);
    ASSERT_FALSE(g_argvAfterStop.empty());
    // The output path is the last text of the vector, so finding it here shows that the list was
    // intact up to its end after Stop.
    EXPECT_EQ(g_argvAfterStop.back(), "/out/M4V20005.MP4");
    EXPECT_EQ(conv.Arguments().Count(), 1);  // released after the return

    // Idle: Stop clears at once.
    conv.SetEngineEntry(&FakeEngine);
    conv.Convert();
    // An undisturbed run leaves its texts in the list after returning. That gives the Stop below
    // something to clear, and the remaining count of 1 is slot zero.
    EXPECT_GT(conv.Arguments().Count(), 1);
    conv.Stop();
    EXPECT_EQ(conv.Arguments().Count(), 1);
}

TEST(ConverterNames, TitleAndScriptTypes) {
    // Dots in folder names must not be taken for the start of an extension: in "/a.b/noext" the
    // last dot belongs to the folder, so the name stays whole.
    EXPECT_EQ(CVideoConverter::TitleOf("/a.b/c.d/name.ext"), "name");
    EXPECT_EQ(CVideoConverter::TitleOf("/a.b/noext"), "noext");
    EXPECT_EQ(CVideoConverter::TitleOf("plain"), "plain");
    // The extension is compared without regard to case. The answer concerns the type alone:
    // movie.RMVB is true here, while its conversion vector still names the source directly.
    for (const char* p : {"a.AVI", "b.mov", "c.WmV", "d.asf", "e.rm", "movie.RMVB"})
        EXPECT_TRUE(CVideoConverter::UsesScript(p)) << p;
    // The whole extension of the last path component must match, so "z.avi2" does not count as
    // avi, and neither does a file inside a folder called dir.avi.
    for (const char* p : {"clip.mpg", "x.mp4", "y.mkv", "noext", "/dir.avi/file", "z.avi2"})
        EXPECT_FALSE(CVideoConverter::UsesScript(p)) << p;
}

}  // namespace
