// A trimmed conversion (-ss before and after -i) starts on the picture at
// the asked time: no picture before it, and no copies of a later one
// standing in for the pictures the input seek skipped. Sources whose
// pictures carry their own index make this checkable.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/engine/transcode_test_util.h"
#include "tools/mkmedia/mkmedia.h"

namespace {

using transcode_test::run_engine;

struct TrimCase {
    const char* name;
    const char* preset;
    const char* file;
    const char* size;  // the source's own size, so the index band stays readable
    bool from_stdin;   // read through a pipe: the input cannot seek
};

const TrimCase kCases[] = {
    // Timestamp search lands after the keyframe before the time.
    {"mpeg_program_stream", "mpeg_ps_mpeg2_mp2", "in.mpg", "352X288", false},
    {"mp4", "mp4_h264_aac", "in.mp4", "320X240", false},
    {"mpeg_program_stream_pipe", "mpeg_ps_mpeg2_mp2", "in.mpg", "352X288", true},
};

class TrimStart : public ::testing::TestWithParam<TrimCase> {};

// Runs the engine with standard input read from `path`.
int RunWithStdin(const std::string& path, const std::vector<std::string>& args) {
    const int saved = dup(0);
    const int fd = open(path.c_str(), O_RDONLY);
    if (saved < 0 || fd < 0) return -100;
    dup2(fd, 0);
    close(fd);
    const int ret = run_engine(args);
    dup2(saved, 0);
    close(saved);
    return ret;
}

TEST_P(TrimStart, FirstPictureIsTheOneAtTheStartTime) {
    const TrimCase& c = GetParam();
    mkmedia::TempDir dir("trim");
    const std::string in = dir.file(c.file);
    mkmedia::MediaRecipe recipe = mkmedia::preset(c.preset);
    recipe.duration = 4.0;
    ASSERT_TRUE(mkmedia::make_media(recipe, in).ok);

    for (const char* start : {"1.00", "2.00"}) {
        const std::string out = dir.file(std::string("M4V") + start + ".MP4");
        const std::vector<std::string> args{"-ss", start,  "-i",  c.from_stdin ? "-" : in, "-f", "psp", "-r", "25",
                                            "-s",  c.size, "-ss", start,  "-t",  "1.00", out};
        EXPECT_EQ(c.from_stdin ? RunWithStdin(in, args) : run_engine(args), 2) << start;

        std::vector<mkmedia::DecodedFrame> frames;
        const mkmedia::Result r = mkmedia::decode_frame_indices(out, 200, &frames);
        ASSERT_TRUE(r.ok) << r.error;
        ASSERT_GE(frames.size(), 24u) << start;
        EXPECT_LE(frames.size(), 26u) << start;
        const int first = static_cast<int>(std::stod(start) * 25);  // 25 pictures a second
        for (size_t i = 0; i < frames.size(); ++i)
            ASSERT_EQ(frames[i].index, first + static_cast<int>(i)) << start << ", output picture " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Sources, TrimStart, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<TrimCase>& i) { return std::string(i.param.name); });

}  // namespace
