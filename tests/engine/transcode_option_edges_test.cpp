// Option combinations the converter never builds but the engine must still
// handle soundly: fatal errors after private options, huge pad sizes, options
// after the last output, tags on copied streams and the statistics file.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

extern "C" {
#include <libavformat/avformat.h>
}

#include "tests/engine/transcode_test_util.h"
#include "tools/mkmedia/mkmedia.h"

using transcode_test::run_engine;

namespace {

class OptionEdges : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(mkmedia::make_media(mkmedia::preset("avi_mpeg4_mp3"), in).ok);
    }
    bool exists(const std::string& p) const {
        struct stat st {};
        return ::stat(p.c_str(), &st) == 0;
    }
    mkmedia::TempDir dir{"option-edges"};
    const std::string in = dir.file("in.avi");
};

// A fatal -rc_override after encoder options ends the run; under the leak
// checker nothing of the half-declared output may be left behind.
TEST_F(OptionEdges, FatalRateControlOverrideAfterPrivateOptions) {
    EXPECT_EQ(run_engine({"-i", in, "-f", "psp", "-bf", "2", "-lmin", "3", "-rc_override", "abc", dir.file("a.mp4")}), 0);
}

// Pad sizes whose sum leaves the int range must not wrap around.
TEST_F(OptionEdges, HugePadSizesAreRefusedNotWrapped) {
    const int result =
        run_engine({"-i", in, "-f", "psp", "-padtop", "2147483640", "-padbottom", "100", "-y", dir.file("b.mp4")});
    EXPECT_EQ(result, 2);  // the encoder refuses the size; no crash, no overflow
}

// Options after the last output have no effect: -pass there writes no log.
TEST_F(OptionEdges, PassAfterLastOutputIsIgnored) {
    const std::string prefix = dir.file("late");
    EXPECT_EQ(run_engine({"-i", in, "-f", "psp", "-s", "320x240", "-y", dir.file("c.mp4"), "-passlogfile", prefix,
                          "-pass", "1"}),
              2);
    EXPECT_FALSE(exists(prefix + "-0.log"));
    EXPECT_FALSE(exists("ffmpeg2pass-0.log"));
}

// -vtag names the tag of a copied stream as well as of a re-encoded one.
TEST_F(OptionEdges, VideoTagAppliesToCopiedStream) {
    const std::string out = dir.file("d.avi");
    ASSERT_EQ(run_engine({"-i", in, "-vcodec", "copy", "-vtag", "XVID", "-an", "-y", out}), 2);
    AVFormatContext* ic = nullptr;
    ASSERT_GE(avformat_open_input(&ic, out.c_str(), nullptr, nullptr), 0);
    ASSERT_GE(ic->nb_streams, 1u);
    EXPECT_EQ(ic->streams[0]->codecpar->codec_tag, MKTAG('X', 'V', 'I', 'D'));
    avformat_close_input(&ic);
}

// The statistics line of a frame tells the time after that frame: the first
// picture of a 25 fps output ends at 0.040 s.
TEST_F(OptionEdges, VideoStatisticsTimeCountsTheFrameItDescribes) {
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    const int result = run_engine({"-i", in, "-an", "-vstats", "-r", "25", "-vframes", "3", "-y", dir.file("e.avi")});
    ASSERT_EQ(chdir(cwd), 0);
    ASSERT_EQ(result, 2);
    std::string log;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        if (entry.path().filename().string().rfind("vstats_", 0) == 0) log = entry.path().string();
    ASSERT_FALSE(log.empty());
    std::ifstream f(log);
    std::string first;
    std::getline(f, first);
    EXPECT_NE(first.find("time= 0.040 "), std::string::npos) << first;
}

}  // namespace
