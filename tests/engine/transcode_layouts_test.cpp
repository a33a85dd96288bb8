// Pictures of every layout a decoder gives (10-bit, 4:2:2, 4:4:4, with alpha,
// full range by format or by flag) reach both encoders as 8-bit 4:2:0 in the
// video range: the H.264 output stays in the Main profile, and each output
// shows the picture an 8-bit 4:2:0 source of the same content gives.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "engine/engine.h"
#include "tests/engine/transcode_test_util.h"
#include "tools/mkmedia/mkmedia.h"

using transcode_test::decode_luma;
using transcode_test::inspect_output;
using transcode_test::psp_vector;
using transcode_test::run_engine;

namespace {

// The converter's H.264 vector at 320 x 240.
std::vector<std::string> avc_vector(const std::string& in, const std::string& out) {
    return {"-ss", "0.00", "-i", in, "-f", "psp", "-bitexact", "-vcodec", "libx264", "-preset", "superfast",
            "-vprofile", "77", "-vlevel", "21", "-x264params",
            "ref=3:b-pyramid=none:weightp=0:weightb=0:interlaced=0:8x8dct=0:threads=1:vbv-maxrate=768:vbv-bufsize=2000",
            "-r", "29.970000", "-fixaspect", "-s", "320X240", "-vol", "100", "-b", "600", "-ac", "2", "-ar", "24000",
            "-ab", "64", "-ss", "0.00", out};
}

// The pixel format and range of the first video stream of a file.
struct StreamFormat {
    int format = -1;
    int range = AVCOL_RANGE_UNSPECIFIED;
};
StreamFormat stream_format(const std::string& path) {
    StreamFormat f;
    AVFormatContext* ic = nullptr;
    if (avformat_open_input(&ic, path.c_str(), nullptr, nullptr) < 0) return f;
    if (avformat_find_stream_info(ic, nullptr) >= 0) {
        const int v = av_find_best_stream(ic, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (v >= 0) {
            f.format = ic->streams[v]->codecpar->format;
            f.range = ic->streams[v]->codecpar->color_range;
        }
    }
    avformat_close_input(&ic);
    return f;
}

// PSNR of luma `a` against `b` (same size), in dB; `full` maps b from full to
// the video range first.
double luma_psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, bool full) {
    if (a.size() != b.size() || a.empty()) return 0.0;
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const double want = full ? 16.0 + b[i] * 219.0 / 255.0 : b[i];
        const double d = a[i] - want;
        sum += d * d;
    }
    const double mse = sum / static_cast<double>(a.size());
    return mse <= 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

struct Layout {
    const char* name;
    const char* codec;    // source encoder
    const char* pix_fmt;  // source layout
    bool flagged_full;    // a video-range format with the full range flagged
    bool full;            // the drawn values mean full range
};

TEST(PictureLayouts, EveryLayoutGivesVideoRange420InBothFormats) {
    mkmedia::TempDir dir("layouts");
    ASSERT_TRUE(dir.ok());
    auto recipe_for = [](const char* codec, const char* pix_fmt) {
        mkmedia::MediaRecipe r = mkmedia::preset("mp4_h264_aac");
        r.container = "matroska";
        r.video_codec = codec;
        r.pix_fmt = pix_fmt;
        r.duration = 1.0;
        if (std::string(codec) == "libx264") r.video_options = {{"qp", "4"}, {"preset", "ultrafast"}};
        if (std::string(codec) == "libx265")
            r.video_options = {{"preset", "ultrafast"}, {"x265-params", "log-level=error:qp=4"}};
        return r;
    };
    // The reference: the same content as 8-bit 4:2:0 in the video range.
    const std::string ref_in = dir.file("ref.mkv");
    ASSERT_TRUE(mkmedia::make_media(recipe_for("libx264", "yuv420p"), ref_in).ok);

    const Layout layouts[] = {
        {"H.264 10-bit", "libx264", "yuv420p10le", false, false},
        {"H.264 4:2:2", "libx264", "yuv422p", false, false},
        {"H.264 4:4:4", "libx264", "yuv444p", false, false},
        {"H.264 4:2:2 10-bit", "libx264", "yuv422p10le", false, false},
        {"HEVC 10-bit", "libx265", "yuv420p10le", false, false},
        {"HEVC 12-bit 4:4:4", "libx265", "yuv444p12le", false, false},
        {"HEVC full range flagged", "libx265", "yuv420p", true, true},
        {"HEVC 10-bit full range flagged", "libx265", "yuv420p10le", true, true},
        {"motion JPEG", "mjpeg", "yuvj420p", false, true},
        {"motion JPEG 4:2:2", "mjpeg", "yuvj422p", false, true},
        {"FFV1 with alpha", "ffv1", "yuva420p", false, false},
    };
    for (bool avc : {false, true}) {
        const std::string ref_out = dir.file(avc ? "ref-avc.MP4" : "ref-mpeg4.MP4");
        ASSERT_EQ(run_engine(avc ? avc_vector(ref_in, ref_out) : psp_vector(ref_in, ref_out)), 2);
        int rw = 0, rh = 0;
        const std::vector<uint8_t> ref = decode_luma(ref_out, 12, &rw, &rh);
        ASSERT_FALSE(ref.empty());
        for (const Layout& l : layouts) {
            SCOPED_TRACE(std::string(l.name) + (avc ? ", H.264" : ", MPEG-4"));
            if (!avcodec_find_encoder_by_name(l.codec)) continue;
            mkmedia::MediaRecipe r = recipe_for(l.codec, l.pix_fmt);
            if (l.flagged_full) r.color_range = AVCOL_RANGE_JPEG;
            const std::string in = dir.file(std::string("in-") + std::to_string(&l - layouts) + ".mkv");
            const mkmedia::Result made = mkmedia::make_media(r, in);
            if (!made.ok && std::string(l.codec) != "libx265") {
                ADD_FAILURE() << made.error;
                continue;
            }
            if (!made.ok) continue;  // an x265 built without this depth
            const std::string out = dir.file("out.MP4");
            ASSERT_EQ(run_engine(avc ? avc_vector(in, out) : psp_vector(in, out)), 2);
            const transcode_test::OutputInfo info = inspect_output(out);
            EXPECT_EQ(info.error, "");
            EXPECT_EQ(info.video_codec, avc ? AV_CODEC_ID_H264 : AV_CODEC_ID_MPEG4);
            if (avc) {
                EXPECT_EQ(info.video_profile, 77);  // Main
            }
            const StreamFormat f = stream_format(out);
            EXPECT_EQ(f.format, AV_PIX_FMT_YUV420P);
            EXPECT_NE(f.range, AVCOL_RANGE_JPEG);
            int w = 0, h = 0;
            const std::vector<uint8_t> luma = decode_luma(out, 12, &w, &h);
            ASSERT_EQ(w, rw);
            ASSERT_EQ(h, rh);
            // The same picture as the 8-bit source's output: with the range
            // not converted, a full-range source is off by up to 20 levels.
            EXPECT_GE(luma_psnr(luma, ref, l.full), 33.0);
        }
    }
}

}  // namespace
