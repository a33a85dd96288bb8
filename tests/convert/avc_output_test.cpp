// H.264 PSP files: every kind of job gives a file the output check accepts
// and whose stream keeps the PSP's limits (read back from the file); the
// check refuses streams that break them; the bytes do not depend on the
// engine's threads; and the MPEG-4 conversions of the existing choices still
// give the bytes of their earlier command lines.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "app/model.h"
#include "convert/output_check.h"
#include "convert/video_converter.h"
#include "engine/engine.h"
#include "tools/mkmedia/mkmedia.h"

namespace {

std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool Exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

int RunEngine(std::vector<std::string> args) {
    args.insert(args.begin(), "tavelo-engine");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return engine_main(static_cast<int>(args.size()), argv.data());
}

std::string g_tempFolder;
std::optional<std::string> TestTempFolder() { return g_tempFolder; }

class AvcOutputTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir_ = new mkmedia::TempDir("avc-out");
        auto make = [](const char* name, mkmedia::MediaRecipe recipe) {
            auto made = mkmedia::make_media(recipe, dir_->file(name));
            ASSERT_TRUE(made.ok) << name << ": " << made.error;
        };
        mkmedia::MediaRecipe plain = mkmedia::preset("avi_mpeg4_mp3");  // 320 x 240 4:3, stereo
        plain.duration = 4.0;
        make("plain.avi", plain);
        mkmedia::MediaRecipe videoOnly = mkmedia::preset("video_only");
        videoOnly.duration = 3.0;
        make("silent.avi", videoOnly);
        // A phone clip: stored 320 x 176, shown turned a quarter clockwise.
        mkmedia::MediaRecipe phone = mkmedia::preset("mp4_h264_aac");
        phone.width = 320;
        phone.height = 176;
        phone.duration = 3.0;
        phone.display_matrix = true;
        phone.display_rotation = 90;
        make("phone.mp4", phone);
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }

    void SetUp() override {
        g_tempFolder = dir_->path() + "/";
        conv.SetTempFolderQuery(&TestTempFolder);
    }

    // The H.264 job every case starts from: plain.avi whole, 480 x 272 at
    // 29.97, 600 kbit/s, stereo.
    void FillAvcJob(const std::string& output) {
        conv.nVideoFormat = kVideoFormatAvc;
        conv.SetInputFile(dir_->file("plain.avi"));
        conv.SetOutputFile(output);
        conv.SetSize(480, 272);
        conv.dOutputFramerate = 29.97;
        conv.nVideoBitrate = 600;
        conv.nAudioBitrate = 64;
        conv.nChannels = 2;
        conv.dStartTime = 0;
        conv.dEndTime = 4;
        conv.bFixAspect = false;
        conv.b2PassEncode = false;
        conv.SetVolume(100);
    }

    static mkmedia::TempDir* dir_;
    CPspVideoConverter conv;
};

mkmedia::TempDir* AvcOutputTest::dir_ = nullptr;

struct AvcJob {
    const char* name;
    std::function<void(CPspVideoConverter&, const mkmedia::TempDir&)> change;
    int nLevelIdc;  // the level the stream must carry
};

TEST_F(AvcOutputTest, EveryKindOfJobGivesAFileThePspPlays) {
    const AvcJob jobs[] = {
        {"default", [](CPspVideoConverter&, const mkmedia::TempDir&) {}, 21},
        {"letterbox", [](CPspVideoConverter& c, const mkmedia::TempDir&) { c.bFixAspect = true; }, 21},
        {"two-pass", [](CPspVideoConverter& c, const mkmedia::TempDir&) { c.b2PassEncode = true; }, 21},
        {"trimmed",
         [](CPspVideoConverter& c, const mkmedia::TempDir&) {
             c.dStartTime = 1.0;
             c.dEndTime = 2.5;
         },
         21},
        {"mono, 320 x 240 at 14.985, volume 150",
         [](CPspVideoConverter& c, const mkmedia::TempDir&) {
             c.nChannels = 1;
             c.SetSize(320, 240);
             c.dOutputFramerate = 14.985;
             c.nVideoBitrate = 150;
             c.SetVolume(150);
         },
         12},
        {"video-only source",
         [](CPspVideoConverter& c, const mkmedia::TempDir& d) {
             c.SetInputFile(d.file("silent.avi"));
             c.dEndTime = 3;
         },
         21},
        {"turned phone clip, letterboxed",
         [](CPspVideoConverter& c, const mkmedia::TempDir& d) {
             c.SetInputFile(d.file("phone.mp4"));
             c.dEndTime = 3;
             c.bFixAspect = true;
         },
         21},
    };
    for (const AvcJob& job : jobs) {
        SCOPED_TRACE(job.name);
        const std::string out = dir_->file(std::string("MAQ-") + std::to_string(&job - jobs) + ".MP4");
        FillAvcJob(out);
        job.change(conv, *dir_);
        ASSERT_EQ(conv.Convert(), 2);

        PspOutputExpectation expected;
        expected.nVideoFormat = kVideoFormatAvc;
        expected.nWidth = conv.nOutputWidth;
        expected.nHeight = conv.nOutputHeight;
        expected.dFramerate = conv.dOutputFramerate;
        expected.nChannels = conv.nChannels;
        expected.dLength = conv.dEndTime - conv.dStartTime;
        const PspOutputReport report = CheckPspVideoFile(out, expected);
        EXPECT_TRUE(report.bOk) << report.strReason;

        const AvcStreamFacts facts = ReadAvcStreamFacts(out);
        ASSERT_TRUE(facts.bRead);
        EXPECT_EQ(facts.nProfileIdc, 77);  // Main
        EXPECT_EQ(facts.nLevelIdc, job.nLevelIdc);
        EXPECT_GE(facts.nMaxRefFrames, 1);
        EXPECT_LE(facts.nMaxRefFrames, 3);
        EXPECT_TRUE(facts.bFramesOnly);
        EXPECT_FALSE(facts.bWeightedPrediction);
        EXPECT_GT(facts.nBPictures, 0);  // B pictures are used...
        EXPECT_EQ(facts.nReferenceBPictures, 0);  // ...but never as references

        // The same file read as MPEG-4 is refused: the check looks at the codec.
        PspOutputExpectation asMpeg4 = expected;
        asMpeg4.nVideoFormat = kVideoFormatMpeg4;
        EXPECT_EQ(CheckPspVideoFile(out, asMpeg4).strReason, "the video is h264, not MPEG-4");
    }
    // The two-pass statistics went to the temporary folder under the
    // engine's name, not to the working folder under the encoder's own.
    EXPECT_TRUE(Exists(g_tempFolder + "tav2pass-0.log"));
    EXPECT_FALSE(Exists("x264_2pass.log"));

    // The thumbnail of an H.264 file is made as for any other.
    const std::string thm = dir_->file("MAQ-0.THM");
    conv.SetInputFile(dir_->file("MAQ-0.MP4"));
    ASSERT_TRUE(conv.MakeThumbnail(thm, 1, 160, 120));
    EXPECT_EQ(CheckPspThumbnail(thm), "");
}

// Streams a PSP does not play, written by the engine with settings the
// converter never gives: the check names what is wrong.
TEST_F(AvcOutputTest, CheckRefusesWhatAPspDoesNotPlay) {
    struct Case {
        const char* name;
        std::vector<std::string> extra;  // after "-vcodec libx264"
        const char* reason;
    } cases[] = {
        {"B-pyramid", {"-vprofile", "77", "-x264params", "ref=2:bframes=3:b-pyramid=normal:weightp=0:weightb=0"}, "B-pyramid"},
        {"High profile", {"-vprofile", "100"}, "the H.264 profile is 100, not Main (77)"},
        {"five references", {"-vprofile", "77", "-x264params", "ref=5:b-pyramid=none:weightp=0:weightb=0"}, "uses 5 reference pictures, more than 3"},
        {"weighted prediction", {"-vprofile", "77", "-x264params", "weightp=1:ref=2:b-pyramid=none"}, "weighted prediction"},
        {"level 3.1", {"-vprofile", "77", "-vlevel", "31", "-x264params", "ref=3:weightp=0:weightb=0:b-pyramid=none"},
         "the H.264 level is 3.1, above 3.0"},
        {"full range", {"-vprofile", "77", "-pix_fmt", "yuvj420p", "-x264params", "ref=3:weightp=0:weightb=0:b-pyramid=none"},
         "the pictures are in full range (0-255), not the video range (16-235) a PSP shows"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = dir_->file(std::string("bad-") + std::to_string(&c - cases) + ".MP4");
        std::vector<std::string> args = {"-i", dir_->file("plain.avi"), "-f", "psp", "-bitexact",
                                         "-vcodec", "libx264", "-preset", "fast"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const std::vector<std::string> rest = {"-r", "29.970000", "-s", "480X272", "-b", "600", "-ac", "2",
                                               "-ar", "24000", "-ab", "64", "-t", "3", "-y", out};
        args.insert(args.end(), rest.begin(), rest.end());
        ASSERT_EQ(RunEngine(args), 2);
        PspOutputExpectation expected{480, 272, 29.97, 2, 3.0, kVideoFormatAvc};
        const PspOutputReport report = CheckPspVideoFile(out, expected);
        EXPECT_FALSE(report.bOk);
        EXPECT_NE(report.strReason.find(c.reason), std::string::npos) << report.strReason;
    }
}

// Camera and phone sources whose pictures are not 8-bit 4:2:0 in the video
// range convert in both formats to files the PSP plays.
TEST_F(AvcOutputTest, EveryPictureLayoutConvertsInBothFormats) {
    for (const char* preset : {"mp4_h264_10bit", "mp4_hevc_10bit", "mkv_h264_422", "avi_mjpeg"}) {
        mkmedia::MediaRecipe recipe = mkmedia::preset(preset);
        if (!avcodec_find_encoder_by_name(recipe.video_codec.c_str())) continue;
        const std::string in = dir_->file(std::string(preset) + ".src");
        const mkmedia::Result made = mkmedia::make_media(recipe, in);
        ASSERT_TRUE(made.ok) << preset << ": " << made.error;
        for (int format : {kVideoFormatMpeg4, kVideoFormatAvc}) {
            SCOPED_TRACE(std::string(preset) + (format == kVideoFormatAvc ? ", H.264" : ", MPEG-4"));
            const std::string out = dir_->file("layout.MP4");
            FillAvcJob(out);
            conv.nVideoFormat = format;
            conv.SetInputFile(in);
            conv.dEndTime = 2;
            ASSERT_EQ(conv.Convert(), 2);
            PspOutputExpectation expected{480, 272, 29.97, 2, 2.0, format};
            const PspOutputReport report = CheckPspVideoFile(out, expected);
            EXPECT_TRUE(report.bOk) << report.strReason;
            std::remove(out.c_str());
        }
    }
}

// The encoder runs with a fixed thread count, so the engine's own threads
// (and the machine) change nothing in the file.
TEST_F(AvcOutputTest, BytesDoNotDependOnTheEnginesThreads) {
    FillAvcJob(dir_->file("threaded.MP4"));
    ASSERT_EQ(conv.Convert(), 2);
    setenv("TAVELO_ENGINE_SINGLE_THREAD", "1", 1);
    FillAvcJob(dir_->file("single.MP4"));
    const int single = conv.Convert();
    unsetenv("TAVELO_ENGINE_SINGLE_THREAD");
    ASSERT_EQ(single, 2);
    const std::string a = ReadBytes(dir_->file("threaded.MP4"));
    EXPECT_GT(a.size(), 10000u);
    EXPECT_TRUE(a == ReadBytes(dir_->file("single.MP4")));
    FillAvcJob(dir_->file("again.MP4"));
    ASSERT_EQ(conv.Convert(), 2);
    EXPECT_TRUE(a == ReadBytes(dir_->file("again.MP4")));
}

// Every MPEG-4 choice the program had gives the bytes of the command line it
// had: the converter's vector against the earlier vector run by hand, and
// the earlier vector with the H.264 rows added, which touch nothing else.
TEST_F(AvcOutputTest, Mpeg4ConversionsKeepTheirBytes) {
    struct Case {
        const char* name;
        std::function<void(CPspVideoConverter&)> change;
        std::vector<std::string> before;  // the earlier command line; "{in}" and "{out}" filled in
    } cases[] = {
        {"400x192 14.985, the default profile",
         [](CPspVideoConverter& c) {
             c.SetSize(400, 192);
             c.dOutputFramerate = 14.985;
             c.nVideoBitrate = 450;
             c.nAudioBitrate = 48;
         },
         {"-ss", "0.00", "-i", "{in}", "-title", "plain", "-f", "psp", "-bitexact", "-r", "14.985000", "-s",
          "400X192", "-vol", "100", "-b", "450", "-ac", "2", "-ar", "24000", "-ab", "48", "-ss", "0.00", "-t",
          "4.00", "{out}"}},
        {"320x240 29.97 letterbox, 800 kbit/s, trimmed",
         [](CPspVideoConverter& c) {
             c.SetSize(320, 240);
             c.bFixAspect = true;
             c.nVideoBitrate = 800;
             c.dStartTime = 1;
             c.dEndTime = 3;
         },
         {"-ss", "1.00", "-i", "{in}", "-title", "plain", "-f", "psp", "-bitexact", "-r", "29.970000",
          "-fixaspect", "-s", "320X240", "-vol", "100", "-b", "800", "-ac", "2", "-ar", "24000", "-ab", "64",
          "-muxvb", "768", "-ss", "1.00", "-t", "2.00", "{out}"}},
        {"368x208 mono, volume 150",
         [](CPspVideoConverter& c) {
             c.SetSize(368, 208);
             c.nChannels = 1;
             c.SetVolume(150);
         },
         {"-ss", "0.00", "-i", "{in}", "-title", "plain", "-f", "psp", "-bitexact", "-r", "29.970000", "-s",
          "368X208", "-vol", "150", "-b", "600", "-ac", "1", "-ar", "24000", "-ab", "64", "-ss", "0.00", "-t",
          "4.00", "{out}"}},
        {"480x272 with MPEG-4: the same vector with the new size",
         [](CPspVideoConverter&) {},
         {"-ss", "0.00", "-i", "{in}", "-title", "plain", "-f", "psp", "-bitexact", "-r", "29.970000", "-s",
          "480X272", "-vol", "100", "-b", "600", "-ac", "2", "-ar", "24000", "-ab", "64", "-ss", "0.00", "-t",
          "4.00", "{out}"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string now = dir_->file("now.MP4"), before = dir_->file("before.MP4"),
                          rows = dir_->file("rows.MP4");
        FillAvcJob(now);
        conv.nVideoFormat = kVideoFormatMpeg4;
        c.change(conv);
        ASSERT_EQ(conv.Convert(), 2);
        auto fill = [&](const std::string& out, bool withRows) {
            std::vector<std::string> args;
            for (const std::string& a : c.before) {
                if (a == "{out}" && withRows)
                    for (const char* extra : {"-preset", "fast", "-x264params", "ref=1"}) args.push_back(extra);
                args.push_back(a == "{in}" ? dir_->file("plain.avi") : a == "{out}" ? out : a);
            }
            return args;
        };
        std::remove(before.c_str());
        std::remove(rows.c_str());
        ASSERT_EQ(RunEngine(fill(before, false)), 2);
        ASSERT_EQ(RunEngine(fill(rows, true)), 2);
        const std::string bytes = ReadBytes(now);
        EXPECT_GT(bytes.size(), 10000u);
        EXPECT_TRUE(bytes == ReadBytes(before));
        EXPECT_TRUE(bytes == ReadBytes(rows));
        std::remove(now.c_str());
    }
}

}  // namespace
