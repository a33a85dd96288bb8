// Damaged sources of every decoder the engine may run on threads of its own:
// each damaged file converts to one set of bytes and one set of messages,
// whether the run is threaded (four times), held to one core, or on one
// thread. A threaded run whose decoder meets damage is made again on one
// thread; a decoder that concealed damage without telling would show here as
// a second set of bytes.
//
// Twenty files per decoder family, each a short video-only clip large enough
// for the decoder's own threads, damaged at its own place with its own bytes.
// Suites named Slow* carry the CTest label `slow`.
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <ostream>
#include <regex>
#include <set>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "engine/engine.h"
#include "tests/engine/transcode_test_util.h"
#include "tools/mkmedia/mkmedia.h"

using transcode_test::psp_vector;
using transcode_test::read_file;
using transcode_test::run_engine;

namespace {

struct Family {
    const char* name;
    const char* container;
    const char* encoder;
    int width, height;
    std::map<std::string, std::string> options;
};

// 720 × 480 is above the size from which frame threads are used; MPEG-2 is
// on slice threads at any size. AV1 is decoded by a library that keeps its
// own pictures; it is here to show that it stays as it is.
const Family kFamilies[] = {
    {"mpeg2", "mpeg", "mpeg2video", 352, 288, {}},
    {"mpeg1", "mpeg", "mpeg1video", 352, 288, {}},
    {"mpeg4", "avi", "mpeg4", 720, 480, {}},
    {"h264", "mp4", "libx264", 720, 480, {{"preset", "veryfast"}, {"bf", "2"}}},
    {"hevc", "mp4", "libx265", 720, 480, {{"preset", "ultrafast"}, {"x265-params", "log-level=error:bframes=2"}}},
    {"vp9", "webm", "libvpx-vp9", 720, 480, {{"deadline", "realtime"}, {"cpu-used", "8"}}},
    {"av1", "mp4", "libaom-av1", 352, 288, {{"usage", "realtime"}, {"cpu-used", "8"}}},
};

void PrintTo(const Family& f, std::ostream* os) { *os << f.name; }

constexpr int kFiles = 20;

struct Conversion {
    int result = 0;
    std::vector<uint8_t> bytes;
    std::string said;
    std::string first_error;
    int damaged = 0;
};

// One conversion; the messages with the output's name, object addresses and
// the timing line taken out.
Conversion convert(const std::vector<std::string>& vec, const std::string& out, bool single, bool one_core) {
    std::vector<std::string> args = vec;
    args.back() = out;
    cpu_set_t saved, one;
    if (one_core) {
        sched_getaffinity(0, sizeof saved, &saved);
        CPU_ZERO(&one);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &saved)) {
                CPU_SET(cpu, &one);
                break;
            }
        sched_setaffinity(0, sizeof one, &one);
        setenv("TAVELO_ENGINE_SCALE_EARLY", "1", 1);
    }
    if (single) setenv("TAVELO_ENGINE_SINGLE_THREAD", "1", 1);
    ::testing::internal::CaptureStderr();
    Conversion r;
    r.result = run_engine(args);
    r.said = ::testing::internal::GetCapturedStderr();
    unsetenv("TAVELO_ENGINE_SINGLE_THREAD");
    if (one_core) {
        unsetenv("TAVELO_ENGINE_SCALE_EARLY");
        sched_setaffinity(0, sizeof saved, &saved);
    }
    r.first_error = std::regex_replace(engine_last_error(), std::regex("0x[0-9a-f]+"), "0x");
    r.damaged = engine_last_damaged_pictures();
    r.bytes = read_file(out);
    unlink(out.c_str());
    const std::string name = out.substr(out.rfind('/') + 1);
    for (size_t at; (at = r.said.find(name)) != std::string::npos;) r.said.replace(at, name.size(), "OUT");
    r.said = std::regex_replace(r.said, std::regex("0x[0-9a-f]+"), "0x");
    r.said = std::regex_replace(r.said, std::regex("bench: [^\n]*\n"), "");
    return r;
}

class SlowDamagedTable : public ::testing::TestWithParam<Family> {};

TEST_P(SlowDamagedTable, EachFileOneSetOfBytesAndMessages) {
    const Family& f = GetParam();
    if (!avcodec_find_encoder_by_name(f.encoder)) GTEST_SKIP() << "no " << f.encoder << " encoder";
    mkmedia::TempDir dir("damaged-table");
    ASSERT_TRUE(dir.ok());
    mkmedia::MediaRecipe recipe;
    recipe.container = f.container;
    recipe.video_codec = f.encoder;
    recipe.audio_codec = "";
    recipe.width = f.width;
    recipe.height = f.height;
    recipe.video_bit_rate = 1500000;
    recipe.gop_size = 6;
    recipe.video_options = f.options;
    recipe.duration = 0.6;
    const std::string clean = dir.file("clean.src");
    mkmedia::Result made = mkmedia::make_media(recipe, clean);
    ASSERT_TRUE(made.ok) << made.error;
    const std::vector<uint8_t> source = read_file(clean);
    ASSERT_FALSE(source.empty());

    // The undamaged clip's output: a damaged file whose output differs met
    // its damage (some damage lands where the decoder never looks).
    const std::vector<uint8_t> undamaged = convert(psp_vector(clean, "out"), dir.file("clean.MP4"), true, false).bytes;
    int met = 0;
    for (int k = 0; k < kFiles; ++k) {
        SCOPED_TRACE("file " + std::to_string(k));
        const std::string in = dir.file("in" + std::to_string(k) + ".src");
        {
            FILE* out = fopen(in.c_str(), "wb");
            ASSERT_NE(out, nullptr);
            ASSERT_EQ(fwrite(source.data(), 1, source.size(), out), source.size());
            fclose(out);
        }
        // Few or many bytes, early or late, one place or two.
        static const size_t kBytes[] = {5, 30, 120, 400};
        const double at = 0.2 + 0.75 * k / kFiles;
        ASSERT_TRUE(mkmedia::damage_file(in, at, kBytes[k % 4], 100 + k).ok);
        if (k % 3 == 2) {
            ASSERT_TRUE(mkmedia::damage_file(in, at / 2 + 0.1, kBytes[(k + 1) % 4], 200 + k).ok);
        }

        const std::vector<std::string> vec = psp_vector(in, "out");
        const Conversion single = convert(vec, dir.file("single.MP4"), true, false);
        if (single.bytes != undamaged) ++met;
        std::vector<Conversion> others;
        for (int t = 0; t < 4; ++t) others.push_back(convert(vec, dir.file("threaded.MP4"), false, false));
        others.push_back(convert(vec, dir.file("one_core.MP4"), false, true));
        std::set<std::vector<uint8_t>> outputs{single.bytes};
        for (size_t t = 0; t < others.size(); ++t) {
            SCOPED_TRACE(t < 4 ? "threaded run " + std::to_string(t) : std::string("held to one core"));
            const Conversion& r = others[t];
            outputs.insert(r.bytes);
            EXPECT_EQ(r.result, single.result);
            EXPECT_EQ(r.said, single.said);
            EXPECT_EQ(r.first_error, single.first_error);
            EXPECT_EQ(r.damaged, single.damaged);
        }
        EXPECT_EQ(outputs.size(), 1u) << outputs.size() << " different outputs";
    }
    printf("[ %s ] %d of %d damaged files convert to other bytes than the undamaged one\n", f.name, met, kFiles);
    EXPECT_GE(met, kFiles / 2);
}

INSTANTIATE_TEST_SUITE_P(Decoders, SlowDamagedTable, ::testing::ValuesIn(kFamilies),
                         [](const ::testing::TestParamInfo<Family>& info) { return std::string(info.param.name); });

}  // namespace
