// Input and output set-up on generated media: adopted parameters, picture
// geometry, encoder parameters and stream decisions of declared outputs, the
// existing-file rule, the guard against overwriting a source, result codes
// and memory over many runs.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>

extern "C" {
#include <libavutil/opt.h>
}

#include "front_util.h"
#include "tools/mkmedia/mkmedia.h"

using front_test::Args;
using front_test::Parsed;

namespace {

// Fixture whose clips are made once for the whole suite, because encoding them for each test would
// be slow. Tests use the clips only as inputs and write under other names in the same folder, so
// the order of the tests doesn't matter.
class FrontFiles : public testing::Test {
protected:
    // An ASSERT inside make() returns from make() alone, so after one failed clip the others are
    // still made and the failure is reported under that clip's name.
    static void SetUpTestSuite() {
        dir_ = std::make_unique<mkmedia::TempDir>("front");
        ASSERT_TRUE(dir_->ok());
        // Square pixels make this clip 720 / 480 = 1.5 wide, not 4:3. The aspect, letterbox and
        // 9:8 pixel shape expected further down all follow from that 1.5.
        make("dvd.avi", 720, 480, {1, 1}, "mp2", 2);
        make("wide.avi", 640, 360, {1, 1}, "mp2", 2);
        make("qvga.avi", 320, 240, {1, 1}, "mp2", 2);
        make("surround.mkv", 320, 240, {1, 1}, "ac3", 6, "matroska");
        // An empty codec name asks for a clip with no audio stream, for the test of an output that
        // has no audio to encode.
        make("silent.avi", 320, 240, {1, 1}, "", 0);
        // This file can be opened but has no recognisable format, which separates the "Unknown
        // format" error from the error for a missing file.
        ASSERT_TRUE(mkmedia::write_garbage_file(path("garbage.avi"), 4096, 7).ok);
    }
    // Destroys the folder object when the suite ends instead of leaving it to static destruction
    // at exit.
    static void TearDownTestSuite() { dir_.reset(); }

    // Builds one short MPEG-4 clip. Tests look only at set-up, so 0.2 seconds is enough; the 48000
    // Hz rate is what the adopted-parameter test expects to read back.
    static void make(const char* name, int w, int h, AVRational sar, const char* audio, int channels,
                     const char* container = "avi") {
        mkmedia::MediaRecipe recipe;
        recipe.container = container;
        recipe.video_codec = "mpeg4";
        recipe.width = w;
        recipe.height = h;
        recipe.sample_aspect = sar;
        recipe.audio_codec = audio;
        recipe.channels = channels;
        recipe.sample_rate = 48000;
        recipe.duration = 0.2;
        auto r = mkmedia::make_media(recipe, path(name));
        ASSERT_TRUE(r.ok) << name << ": " << r.error;
    }
    static std::string path(const std::string& name) { return dir_->file(name); }
    // Gives an output path with no file behind it, so that leftovers can't bring the overwrite
    // question into tests about other things. The result of remove() is ignored because the file
    // is usually absent.
    static std::string fresh(const std::string& name) {
        std::remove(path(name).c_str());
        return path(name);
    }

    // Static because SetUpTestSuite runs before any fixture object exists.
    static std::unique_ptr<mkmedia::TempDir> dir_;
};
std::unique_ptr<mkmedia::TempDir> FrontFiles::dir_;

// Finds the first stream whose encoder context has the given type, passing over streams without a
// context. Null means the output has no such stream, which several tests check for. The pointer
// leads into f.streams, so the Parsed object that holds the output must outlive it.
const engine::OutputStreamSetup* stream_of(const engine::OutputFile& f, AVMediaType type) {
    for (const auto& s : f.streams)
        if (s.enc && s.enc->codec_type == type) return &s;
    return nullptr;
}

// A missing file gives -1, which keeps it apart from a file truncated to 0 bytes; the overwrite
// tests depend on that difference. stat() follows symbolic links.
off_t file_size(const std::string& p) {
    struct stat st{};
    return stat(p.c_str(), &st) == 0 ? st.st_size : -1;
}

// Reads the resident memory of this process in pages. The total size comes first in statm and has
// to be read to reach the resident count. Any failure gives -1, which the caller rejects before
// comparing.
long rss_pages() {
    long size = 0, resident = 0;
    FILE* f = fopen("/proc/self/statm", "r");
    if (!f) return -1;
    if (fscanf(f, "%ld %ld", &size, &resident) != 2) resident = -1;
    fclose(f);
    return resident;
}

}  // namespace

TEST_F(FrontFiles, InputParametersAreAdoptedAndStartTimeCleared) {
    // The size and sample rate placed before -i are deliberately wrong for this clip: the checks
    // below show that the values found in the file replace them.
    Parsed p(Args{"-s", "100x100", "-ar", "8000", "-ss", "0.1", "-i", path("dvd.avi")});
    // status() is an optional exit code, so false means that parsing asked for no early end; it
    // does not mean a code of zero.
    ASSERT_FALSE(p.status()) << engine_last_error();
    ASSERT_EQ(p.r().inputs.size(), 1u);
    const engine::EngineSettings& s = p.s();
    EXPECT_EQ(s.frame_width, 720);
    EXPECT_EQ(s.frame_height, 480);
    EXPECT_FLOAT_EQ(s.frame_aspect_ratio, 1.5f);
    EXPECT_EQ(s.frame_pix_fmt, AV_PIX_FMT_YUV420P);
    // av_cmp_q compares the values of two fractions, so an unreduced 50/2 would pass as well.
    EXPECT_EQ(av_cmp_q(s.frame_rate, AVRational{25, 1}), 0);
    EXPECT_EQ(s.audio_sample_rate, 48000);
    EXPECT_EQ(s.audio_channels, 2);
    EXPECT_EQ(s.start_time, 0);  // the seek used it up
    const engine::InputFile& in = p.r().inputs[0];
    ASSERT_EQ(in.streams.size(), 2u);
    for (const auto& st : in.streams) {
        ASSERT_TRUE(st.dec);
        EXPECT_FALSE(st.discard);
        EXPECT_EQ(st.dec->codec_type, st.st->codecpar->codec_type);
    }
    EXPECT_EQ(in.opened_path, path("dvd.avi"));
}

TEST_F(FrontFiles, StartTimeAfterTheInputStaysForTheTranscode) {
    Parsed p(Args{"-i", path("qvga.avi"), "-ss", "12.50", "-itsoffset", "1"});
    // Seconds become microseconds: 12.50 x 1000000 = 12500000. No input follows the option, so
    // nothing has used the value up.
    EXPECT_EQ(p.s().start_time, 12500000);
    EXPECT_EQ(p.r().inputs[0].ts_offset, 0);  // an -itsoffset after the input does not move it
}

TEST_F(FrontFiles, DecoderReceivesTheDecoderSettings) {
    Parsed p(Args{"-bitexact", "-threads", "2", "-ec", "1", "-bug", "3", "-idct_algo", "2", "-i", path("qvga.avi")});
    // Stream 0 is the video stream in these AVI clips; the type check on the next line guards that
    // assumption. The context belongs to p.
    const AVCodecContext* dec = p.r().inputs[0].streams[0].dec.get();
    EXPECT_EQ(dec->codec_type, AVMEDIA_TYPE_VIDEO);
    EXPECT_TRUE(dec->flags & AV_CODEC_FLAG_BITEXACT);
    EXPECT_EQ(dec->thread_count, 2);
    EXPECT_EQ(dec->error_concealment, 1);
    EXPECT_EQ(dec->workaround_bugs, 3);
    EXPECT_EQ(dec->idct_algo, 2);
}

TEST_F(FrontFiles, InputOpenErrors) {
    {
        // An output is declared after the bad input, yet the message about the input must still be
        // the last error.
        Parsed p(Args{"-i", path("missing.avi"), "-f", "null", "-"});
        EXPECT_EQ(engine_last_error(), path("missing.avi") + ": Error while opening file");
        EXPECT_TRUE(p.r().inputs.empty());
    }
    {
        Parsed p(Args{"-i", path("garbage.avi")});
        EXPECT_EQ(engine_last_error(), path("garbage.avi") + ": Unknown format");
    }
    // The same failure through engine_main: the result is 0, where a successful run gives 2 (see
    // ResultCodes), and the message stays readable afterwards.
    Args args{"-i", path("missing.avi"), "-f", "null", "-"};
    EXPECT_EQ(engine_main(args.argc(), args.argv()), 0);
    EXPECT_EQ(engine_last_error(), path("missing.avi") + ": Error while opening file");
}

TEST_F(FrontFiles, ScriptNamingASourceOpensTheSource) {
    const std::string script = path("tavpsp.avs");
    {
        std::ofstream out(script, std::ios::trunc);
        out << path("qvga.avi");  // no line end, as the converter writes it
    }
    Parsed p(Args{"-i", script});
    ASSERT_EQ(p.r().inputs.size(), 1u) << engine_last_error();
    // The recorded path is that of the source, not of the script. Protecting a source that is only
    // named by a script needs this path.
    EXPECT_EQ(p.r().inputs[0].opened_path, path("qvga.avi"));
    EXPECT_EQ(p.s().frame_width, 320);
}

TEST_F(FrontFiles, FixAspectGeometryFromTheInput) {
    struct Case {
        const char* input;
        const char* size;
        int w, h, top, bottom, left, right;
    };
    // Picture sizes are rounded down to even numbers. For dvd.avi, 320 / 1.5 = 213.3 becomes 212,
    // and the 28 rows left split into 14 and 14. For qvga.avi, 272 x 4 / 3 = 362.7 becomes 362,
    // and 118 columns are left; half is 59, so the left band takes 58 and the right band the
    // remaining 60.
    const Case cases[] = {
        {"dvd.avi", "320X240", 320, 212, 14, 14, 0, 0},
        {"wide.avi", "320X240", 320, 180, 30, 30, 0, 0},
        {"qvga.avi", "480X272", 362, 272, 0, 0, 58, 60},
    };
    for (const Case& c : cases) {
        Parsed p(Args{"-i", path(c.input), "-f", "psp", "-fixaspect", "-s", c.size, "-y", fresh("fix.mp4")});
        ASSERT_FALSE(p.status()) << engine_last_error();
        const engine::EngineSettings& s = p.s();
        EXPECT_EQ(s.frame_width, c.w) << c.input;
        EXPECT_EQ(s.frame_height, c.h) << c.input;
        EXPECT_EQ(s.frame_padtop, c.top) << c.input;
        EXPECT_EQ(s.frame_padbottom, c.bottom) << c.input;
        EXPECT_EQ(s.frame_padleft, c.left) << c.input;
        EXPECT_EQ(s.frame_padright, c.right) << c.input;
        const auto* v = stream_of(p.r().outputs.at(0), AVMEDIA_TYPE_VIDEO);
        ASSERT_NE(v, nullptr);
        // The encoder always gets the whole target size.
        EXPECT_EQ(v->enc->width, c.w + c.left + c.right) << c.input;
        EXPECT_EQ(v->enc->height, c.h + c.top + c.bottom) << c.input;
    }
}

// Opening an input replaces the size, so a target size has to come after -i. Only raw inputs,
// which carry no size themselves, make use of one given before it.
TEST_F(FrontFiles, SizeBeforeTheInputIsOverwritten) {
    Parsed p(Args{"-s", "160x120", "-fixaspect", "-i", path("dvd.avi")});
    EXPECT_EQ(p.s().frame_width, 720);
    EXPECT_EQ(p.s().frame_height, 480);
}

TEST_F(FrontFiles, PspOutputEncoders) {
    Parsed p(Args{"-i", path("dvd.avi"), "-title", std::string(600, 't'), "-f", "psp", "-bitexact", "-r",
                  "29.970000", "-s", "320X240", "-b", "600", "-ac", "6", "-ar", "24000", "-ab", "64", "-muxvb",
                  "768", "-y", fresh("out.mp4")});
    ASSERT_FALSE(p.status()) << engine_last_error();
    ASSERT_EQ(p.r().outputs.size(), 1u);
    const engine::OutputFile& of = p.r().outputs[0];
    EXPECT_STREQ(of.ctx->oformat->name, "psp");
    ASSERT_EQ(of.streams.size(), 2u);
    const auto* v = stream_of(of, AVMEDIA_TYPE_VIDEO);
    const auto* a = stream_of(of, AVMEDIA_TYPE_AUDIO);
    ASSERT_TRUE(v && a);
    // The order matters here: video is declared first and audio second, whatever order the options
    // come in.
    EXPECT_EQ(v->st->index, 0);
    EXPECT_EQ(a->st->index, 1);

    EXPECT_EQ(v->enc->codec_id, AV_CODEC_ID_MPEG4);
    ASSERT_NE(v->codec, nullptr);
    EXPECT_EQ(v->enc->width, 320);
    EXPECT_EQ(v->enc->height, 240);
    EXPECT_EQ(v->enc->sample_aspect_ratio.num, 9);  // 1.5 * 240 / 320
    EXPECT_EQ(v->enc->sample_aspect_ratio.den, 8);
    // The time base is the inverse of the frame rate in lowest terms: 1 / 29.97 = 100 / 2997.
    EXPECT_EQ(v->enc->time_base.num, 100);
    EXPECT_EQ(v->enc->time_base.den, 2997);
    EXPECT_EQ(v->enc->pix_fmt, AV_PIX_FMT_YUV420P);
    // -b counts in thousands of bits, so 600 becomes 600000; -ab and -muxvb scale in the same way.
    EXPECT_EQ(v->enc->bit_rate, 600000);
    EXPECT_EQ(v->enc->gop_size, 12);
    EXPECT_TRUE(v->enc->flags & AV_CODEC_FLAG_BITEXACT);
    // Formats of the MP4 family keep the codec set-up in the file header, so the encoder must hand
    // it over separately instead of repeating it in the stream.
    EXPECT_TRUE(v->enc->flags & AV_CODEC_FLAG_GLOBAL_HEADER);
    EXPECT_FALSE(v->copy);

    EXPECT_EQ(a->enc->codec_id, AV_CODEC_ID_AAC);
    // Six channels were asked for with -ac.
    EXPECT_EQ(a->enc->ch_layout.nb_channels, 2);  // capped
    EXPECT_EQ(a->enc->sample_rate, 24000);
    // FFmpeg's own AAC encoder takes planar float samples.
    EXPECT_EQ(a->enc->sample_fmt, AV_SAMPLE_FMT_FLTP);
    EXPECT_EQ(a->enc->bit_rate, 64000);
    EXPECT_TRUE(a->enc->flags & AV_CODEC_FLAG_GLOBAL_HEADER);

    // The rate announced in the header is kept apart from the encoder's: -muxvb gives 768000 here
    // while the encoder stays at 600000. Audio has no such option on this command line and repeats
    // its 64000.
    EXPECT_EQ(of.header_video_bit_rate, 768000);
    EXPECT_EQ(of.header_audio_bit_rate, 64000);
    // Neither this value nor the next is set on the command line, so both are defaults.
    EXPECT_EQ(of.preload, 500000);
    EXPECT_EQ(of.max_delay, 700000);
    // The PSP's title box keeps what the PSP shows (64 UTF-16 units), ...
    const AVDictionaryEntry* title = av_dict_get(of.ctx->metadata, "title", nullptr, 0);
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(strlen(title->value), 64u);
    // Declaring the output already opens the file, before any transcode begins.
    EXPECT_NE(of.ctx->pb, nullptr);
}

// ... other containers the tag's own limit.
TEST_F(FrontFiles, TitleTagOfOtherContainers) {
    Parsed q(Args{"-i", path("dvd.avi"), "-title", std::string(600, 't'), "-f", "mp4", "-y", fresh("other.mp4")});
    ASSERT_FALSE(q.status()) << engine_last_error();
    ASSERT_EQ(q.r().outputs.size(), 1u);
    const AVDictionaryEntry* other = av_dict_get(q.r().outputs[0].ctx->metadata, "title", nullptr, 0);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(strlen(other->value), 511u);
}

TEST_F(FrontFiles, SampleAspectWithLetterbox) {
    Parsed p(Args{"-i", path("dvd.avi"), "-f", "psp", "-fixaspect", "-s", "320X240", "-y", fresh("lb.mp4")});
    const auto* v = stream_of(p.r().outputs.at(0), AVMEDIA_TYPE_VIDEO);
    ASSERT_NE(v, nullptr);
    const AVRational sar = v->enc->sample_aspect_ratio;
    // MPEG-4 video stores each term of the pixel shape in 8 bits, so neither may exceed 255.
    EXPECT_LE(sar.num, 255);
    EXPECT_LE(sar.den, 255);
    // The shape is worked out from the 212 picture rows, not the padded 240: 1.5 x 212 / 320 =
    // 0.99375, or 159/160. Counting the bands would give 1.125 and distort the picture.
    EXPECT_NEAR(av_q2d(sar), 1.5 * 212 / 320, 0.0001);
}

TEST_F(FrontFiles, ChannelCapSparesAc3) {
    // No -ac is given, so the six channels come from the input. The AAC output above is cut to
    // two; AC-3 must keep them all.
    Parsed p(Args{"-i", path("surround.mkv"), "-acodec", "ac3", "-f", "matroska", "-y", fresh("ac3.mkv")});
    ASSERT_FALSE(p.status()) << engine_last_error();
    EXPECT_EQ(p.s().audio_channels, 6);
    const auto* a = stream_of(p.r().outputs.at(0), AVMEDIA_TYPE_AUDIO);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->enc->codec_id, AV_CODEC_ID_AC3);
    EXPECT_EQ(a->enc->ch_layout.nb_channels, 6);
}

TEST_F(FrontFiles, SingleJpegIsOneFullRangePictureWithoutGlobalHeader) {
    // Each -ss has its own use: the one before -i is consumed by the input's seek, and the one
    // after it stays for the transcode.
    Parsed p(Args{"-ss", "0", "-i", path("qvga.avi"), "-r", "25", "-an", "-vframes", "1", "-s", "160X120", "-ss",
                  "0", "-f", "singlejpeg", "-y", fresh("thumb.thm")});
    ASSERT_FALSE(p.status()) << engine_last_error();
    const engine::OutputFile& of = p.r().outputs.at(0);
    EXPECT_TRUE(of.single_picture);
    ASSERT_EQ(of.streams.size(), 1u);
    const auto* v = stream_of(of, AVMEDIA_TYPE_VIDEO);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->enc->codec_id, AV_CODEC_ID_MJPEG);
    // The J format is the full-range variant of 4:2:0 that JPEG pictures use.
    EXPECT_EQ(v->enc->pix_fmt, AV_PIX_FMT_YUVJ420P);
    // A JPEG file has no container header to hold set-up data, so the picture must carry its own
    // tables.
    EXPECT_FALSE(v->enc->flags & AV_CODEC_FLAG_GLOBAL_HEADER);
    EXPECT_EQ(v->enc->width, 160);
    EXPECT_EQ(v->enc->height, 120);
}

TEST_F(FrontFiles, PixelFormatFallsBackToTheEncodersFirst) {
    // The encoder chosen for AVI does not accept rgb24, which forces the fallback.
    Parsed p(Args{"-i", path("qvga.avi"), "-pix_fmt", "rgb24", "-f", "avi", "-y", fresh("pf.avi")});
    const auto* v = stream_of(p.r().outputs.at(0), AVMEDIA_TYPE_VIDEO);
    ASSERT_NE(v, nullptr);
    ASSERT_NE(v->codec, nullptr);
    EXPECT_EQ(v->enc->pix_fmt, v->codec->pix_fmts[0]);
}

TEST_F(FrontFiles, AudioAndVideoOffByPosition) {
    {  // -an before -i: the input's audio is ignored and the output has none
        Parsed p(Args{"-an", "-i", path("qvga.avi"), "-f", "psp", "-y", fresh("an1.mp4")});
        const engine::InputFile& in = p.r().inputs.at(0);
        // Stream 0 is video and stream 1 is audio. An ignored stream stays in the list and is only
        // marked, so the indexes don't shift.
        EXPECT_TRUE(in.streams[1].discard);
        EXPECT_FALSE(in.streams[0].discard);
        EXPECT_EQ(p.r().outputs.at(0).streams.size(), 1u);
        EXPECT_EQ(stream_of(p.r().outputs[0], AVMEDIA_TYPE_AUDIO), nullptr);
    }
    {  // -an after -i: only the output loses its audio
        Parsed p(Args{"-i", path("qvga.avi"), "-an", "-f", "psp", "-y", fresh("an2.mp4")});
        EXPECT_FALSE(p.r().inputs.at(0).streams[1].discard);
        EXPECT_EQ(stream_of(p.r().outputs.at(0), AVMEDIA_TYPE_AUDIO), nullptr);
    }
    {  // -vn after -i
        Parsed p(Args{"-i", path("qvga.avi"), "-vn", "-f", "psp", "-y", fresh("vn.mp4")});
        EXPECT_EQ(stream_of(p.r().outputs.at(0), AVMEDIA_TYPE_VIDEO), nullptr);
        EXPECT_NE(stream_of(p.r().outputs.at(0), AVMEDIA_TYPE_AUDIO), nullptr);
    }
    {  // an input without audio gives an output without audio
        Parsed p(Args{"-i", path("silent.avi"), "-f", "psp", "-y", fresh("silent.mp4")});
        EXPECT_EQ(p.r().outputs.at(0).streams.size(), 1u);
    }
    {  // per-file settings are consumed by the output: the second output has audio again
        // fresh() has removed o2.mp4, so the second output raises no overwrite question even
        // though -y stands only before the first.
        Parsed p(Args{"-i", path("qvga.avi"), "-an", "-f", "psp", "-y", fresh("o1.mp4"), "-f", "psp", fresh("o2.mp4")});
        ASSERT_EQ(p.r().outputs.size(), 2u);
        EXPECT_EQ(p.r().outputs[1].streams.size(), 2u);
    }
}

TEST_F(FrontFiles, EncoderParametersAndPrivateOptions) {
    Parsed p(Args{"-i", path("qvga.avi"), "-f", "avi", "-vcodec", "mpeg4", "-qscale", "4", "-bf", "2", "-part",
                  "-me", "zero", "-intra", "-g", "30", "-bufsize", "40", "-rc_override", "0,10,4/11,20,-50",
                  "-mbd", "2", "-trell", "-4mv", "-naq", "-dc", "9", "-y", fresh("params.avi")});
    ASSERT_FALSE(p.status()) << engine_last_error();
    const auto* v = stream_of(p.r().outputs.at(0), AVMEDIA_TYPE_VIDEO);
    ASSERT_NE(v, nullptr);
    const AVCodecContext* enc = v->enc.get();
    EXPECT_TRUE(enc->flags & AV_CODEC_FLAG_QSCALE);
    // The scale becomes FFmpeg's lambda, which has 118 units for one step of the quantiser: 4 x
    // 118 = 472.
    EXPECT_FLOAT_EQ(v->quality, 4.0f * 118);
    EXPECT_EQ(enc->max_b_frames, 2);
    // -intra wins over -g 30 although -g comes later: an interval of 0 makes every frame a key
    // frame.
    EXPECT_EQ(enc->gop_size, 0);
    // -bufsize counts in units of 1024 bytes, or 8192 bits: 40 x 8192 = 327680. The buffer starts
    // three quarters full, at 245760.
    EXPECT_EQ(enc->rc_buffer_size, 40 * 8192);
    EXPECT_EQ(enc->rc_initial_buffer_occupancy, 40 * 8192 * 3 / 4);
    // Each part between slashes is first frame, last frame and a value. A positive value is a
    // fixed scale, so 4 gives qscale 4 with factor 1. A negative one is a percentage, so -50 gives
    // qscale 0 with factor 0.5.
    ASSERT_EQ(enc->rc_override_count, 2);
    EXPECT_EQ(enc->rc_override[0].qscale, 4);
    EXPECT_FLOAT_EQ(enc->rc_override[0].quality_factor, 1.0f);
    EXPECT_EQ(enc->rc_override[1].start_frame, 11);
    EXPECT_EQ(enc->rc_override[1].qscale, 0);
    EXPECT_FLOAT_EQ(enc->rc_override[1].quality_factor, 0.5f);
    EXPECT_EQ(enc->mb_decision, 2);
    EXPECT_EQ(enc->trellis, 1);
    EXPECT_TRUE(enc->flags & AV_CODEC_FLAG_4MV);
    // -dc is given in bits and stored as the excess over 8: 9 - 8 = 1.
    EXPECT_EQ(enc->intra_dc_precision, 1);
    EXPECT_FALSE(enc->flags & AV_CODEC_FLAG_GLOBAL_HEADER);  // avi keeps set-up in the stream
    // A key that is absent reads as an empty string, which is how the check for "umv" sees that
    // the option was left out.
    auto opt = [&](const char* key) -> std::string {
        const AVDictionaryEntry* e = av_dict_get(v->codec_opts.get(), key, nullptr, 0);
        return e ? e->value : "";
    };
    EXPECT_EQ(opt("data_partitioning"), "1");
    EXPECT_EQ(opt("motion_est"), "zero");
    EXPECT_EQ(opt("b_strategy"), "0");
    EXPECT_EQ(opt("mpv_flags"), "+naq");
    EXPECT_EQ(opt("umv"), "");  // the H.263+ option does not exist on this encoder

    // The stored options are ones the encoder accepts.
    AVCodecContext* check = avcodec_alloc_context3(v->codec);
    const AVDictionaryEntry* e = nullptr;
    // An empty key with AV_DICT_IGNORE_SUFFIX matches every entry, which is the usual way to walk
    // a dictionary. The options are tried on a separate context, so the one under test isn't
    // changed.
    while ((e = av_dict_get(v->codec_opts.get(), "", e, AV_DICT_IGNORE_SUFFIX)))
        EXPECT_GE(av_opt_set(check->priv_data, e->key, e->value, 0), 0) << e->key;
    avcodec_free_context(&check);
}

TEST_F(FrontFiles, StreamCopyIsMarked) {
    Parsed p(Args{"-i", path("qvga.avi"), "-vcodec", "copy", "-acodec", "copy", "-f", "avi", "-y", fresh("copy.avi")});
    const engine::OutputFile& of = p.r().outputs.at(0);
    ASSERT_EQ(of.streams.size(), 2u);
    EXPECT_TRUE(of.streams[0].copy);
    EXPECT_TRUE(of.streams[1].copy);
    // A copied stream still has a context; it carries the input's parameters, although nothing
    // will be encoded with it.
    EXPECT_EQ(of.streams[1].enc->ch_layout.nb_channels, 2);
}

TEST_F(FrontFiles, TargetPresetGuessesTheNorm) {
    // The target names no norm and the clip runs at 25 frames a second, so PAL is assumed and
    // brings the 352 x 288 picture. The last argument is set in the tests that read messages
    // through err().
    Parsed p(Args{"-i", path("qvga.avi"), "-target", "vcd", "-y", fresh("vcd.mpg")}, true);
    ASSERT_FALSE(p.status()) << engine_last_error();
    EXPECT_NE(p.err().find("Assuming PAL for target.\n"), std::string::npos);
    const auto* v = stream_of(p.r().outputs.at(0), AVMEDIA_TYPE_VIDEO);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->enc->codec_id, AV_CODEC_ID_MPEG1VIDEO);
    EXPECT_EQ(v->enc->width, 352);
    EXPECT_EQ(v->enc->height, 288);
    EXPECT_EQ(v->enc->gop_size, 15);
    EXPECT_EQ(v->enc->rc_buffer_size, 327680);
    // 2324 bytes is the payload of one video sector on a Video CD.
    EXPECT_EQ(p.r().outputs[0].packet_size, 2324);
    EXPECT_STREQ(p.r().outputs[0].ctx->oformat->name, "vcd");
}

TEST_F(FrontFiles, ExistingFileRule) {
    const std::string out = path("exists.mp4");
    { std::ofstream(out) << "old content"; }
    {  // asked, answered yes, truncated
        Parsed p(Args{"-i", path("qvga.avi"), "-f", "psp", out}, true);
        ASSERT_FALSE(p.status()) << engine_last_error();
        EXPECT_NE(p.err().find("File '" + out + "' already exists. Overwrite ? [y/N] "), std::string::npos);
        // Setting up the output is enough to empty the old file; no transcode has run yet.
        EXPECT_EQ(file_size(out), 0);
    }
    { std::ofstream(out) << "old content"; }
    {  // with -y: no question
        Parsed p(Args{"-i", path("qvga.avi"), "-f", "psp", "-y", out}, true);
        EXPECT_EQ(p.err().find("already exists"), std::string::npos);
    }
    { std::ofstream(out) << "old content"; }
    {  // reading standard input: the run ends instead
        // Descriptor 0 is swapped for /dev/null while the options are parsed, so the test can't
        // wait on a terminal. It is restored straight afterwards because later tests share the
        // process.
        const int saved = dup(0);
        const int null_fd = open("/dev/null", O_RDONLY);
        dup2(null_fd, 0);
        Parsed p(Args{"-i", "-", "-f", "psp", out}, true);
        dup2(saved, 0);
        close(saved);
        close(null_fd);
        EXPECT_EQ(p.status(), std::optional<int>(1));
        EXPECT_NE(p.err().find("A>File '" + out + "' already exists. Exiting.\n"), std::string::npos) << p.err();
        // "old content" is 11 bytes: the refused output was not touched.
        EXPECT_EQ(file_size(out), 11);
    }
}

TEST_F(FrontFiles, ASourceIsNeverOverwritten) {
    const std::string src = path("source.avi");
    {
        // Works on a copy, so that a failing guard would not ruin qvga.avi for the other tests.
        std::ifstream in(path("qvga.avi"), std::ios::binary);
        std::ofstream out(src, std::ios::binary | std::ios::trunc);
        out << in.rdbuf();
    }
    const off_t size = file_size(src);
    const std::string script = path("source.avs");
    { std::ofstream(script, std::ios::trunc) << src; }
    const std::string link = path("source-link.avi");
    // symlink() fails when the name already exists, so a link left from an earlier round has to go
    // first.
    unlink(link.c_str());
    ASSERT_EQ(symlink(src.c_str(), link.c_str()), 0);

    // Each case passes -y, so the overwrite question can't be what protects the file. In the
    // fourth, the output is declared before its input, so a check made only when the output is
    // read would not see the clash.
    const std::vector<std::vector<std::string>> cases = {
        {"-i", src, "-f", "avi", "-y", src},
        {"-i", src, "-f", "avi", "-y", link},           // the same file by another name
        {"-i", script, "-f", "avi", "-y", src},         // the source a script names
        {"-f", "avi", "-y", src, "-i", src},            // declared before its input
        {"-i", src, "-f", "avi", "-y", "file:" + src},  // protocol prefix
    };
    for (const auto& words : cases) {
        Args args(words);
        EXPECT_EQ(engine_main(args.argc(), args.argv()), 0);
        // rfind with position 0 finds only a match at the very start, so this tests how the
        // message begins.
        EXPECT_EQ(engine_last_error().rfind("Output file '", 0), 0u) << engine_last_error();
        EXPECT_EQ(file_size(src), size);
    }
}

TEST_F(FrontFiles, ResultCodes) {
    // The null format discards its packets, so a full run can succeed without leaving a file:
    // success is 2.
    Args ok{"-v", "-1", "-i", path("qvga.avi"), "-vframes", "1", "-an", "-f", "null", "-"};
    EXPECT_EQ(engine_main(ok.argc(), ok.argv()), 2);
    // The odd width 321 is refused after the input and output have been declared, so this also
    // covers a run that ends with files already set up.
    Args fatal{"-i", path("qvga.avi"), "-f", "null", "-", "-s", "321x240"};
    EXPECT_EQ(engine_main(fatal.argc(), fatal.argv()), 0);  // inside an application only the run ends
    EXPECT_EQ(engine_last_error(), "Frame size must be a multiple of 2");
}

// Runs that stop before a transcode must give back everything they took.
TEST_F(FrontFiles, RepeatedRunsDoNotGrowMemory) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer keeps freed memory in quarantine; its leak check covers this build";
#endif
    const std::string out = path("rss.mp4");
    // The two command lines end at different depths: this one before any input is open, the next
    // with both input and output set up and waiting to be released.
    Args unopenable{"-v", "-1", "-i", path("missing.avi"), "-f", "psp", "-y", out};
    Args fatal_after_files{"-v", "-1", "-i", path("qvga.avi"), "-f", "psp", "-y", out, "-s", "321x240"};
    auto round = [&](int n) {
        for (int i = 0; i < n; ++i) {
            // Keeps the messages of a thousand runs out of the test log. Each capture has to be
            // fetched before the next starts, as googletest allows only one at a time.
            testing::internal::CaptureStderr();
            engine_main(unopenable.argc(), unopenable.argv());
            engine_main(fatal_after_files.argc(), fatal_after_files.argv());
            testing::internal::GetCapturedStderr();
        }
    };
    round(50);  // warm up caches and allocator pools
    const long before = rss_pages();
    const auto started = std::chrono::steady_clock::now();
    round(500);  // 1000 runs
    const long after = rss_pages();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // Rejects the -1 of a failed reading, which would make the comparison below meaningless.
    ASSERT_GT(before, 0);
    // With pages of 4 KiB, 256 pages are 1 MiB. Spread over 1000 runs, that lets through about 1
    // KiB a run, so even a small steady leak shows.
    EXPECT_LT(after - before, 256) << "pages before " << before << ", after " << after;  // 1 MiB slack
    // The time is only recorded; no limit is put on it, since it depends on the machine.
    RecordProperty("seconds_for_1000_runs", std::to_string(seconds));
}

TEST_F(FrontFiles, RawInputsTakeTheOpenParameters) {
    // One 4:2:0 picture takes 64 x 48 x 3 / 2 = 4608 bytes, so the file holds exactly three.
    const std::string yuv = path("raw.yuv");
    { std::ofstream(yuv, std::ios::binary | std::ios::trunc) << std::string(64 * 48 * 3 / 2 * 3, '\x40'); }
    // One second of sound: 8000 mono samples of 2 bytes.
    const std::string pcm = path("raw.pcm");
    { std::ofstream(pcm, std::ios::binary | std::ios::trunc) << std::string(8000 * 2, '\0'); }
    // Raw data has no header, so the options before each -i are the only source of its format. The
    // second -f must apply to the second input alone.
    Parsed p(Args{"-f", "rawvideo", "-s", "64x48", "-pix_fmt", "yuv420p", "-r", "10", "-i", yuv, "-f", "s16le", "-ar",
                  "8000", "-ac", "1", "-i", pcm});
    ASSERT_EQ(p.r().inputs.size(), 2u) << engine_last_error();
    const AVStream* v = p.r().inputs[0].ctx->streams[0];
    EXPECT_EQ(v->codecpar->width, 64);
    EXPECT_EQ(v->codecpar->height, 48);
    // av_guess_frame_rate takes a non-const stream, hence the cast.
    EXPECT_EQ(av_cmp_q(av_guess_frame_rate(p.r().inputs[0].ctx.get(), const_cast<AVStream*>(v), nullptr),
                       AVRational{10, 1}),
              0);
    const AVStream* a = p.r().inputs[1].ctx->streams[0];
    EXPECT_EQ(a->codecpar->sample_rate, 8000);
    EXPECT_EQ(a->codecpar->ch_layout.nb_channels, 1);
    // If the forced format stayed set, a later input would be opened as raw sound too.
    EXPECT_EQ(p.s().file_iformat, nullptr);  // consumed by the input
}
