// HDR sources (HLG and PQ in BT.2020, as phones and films carry them) come
// out with the colours of the SDR picture they were made from: the output
// lies close to the SDR original's conversion, where taking the HDR values as
// SDR (the engine with -tonemap 0) leaves it far off.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include "engine/av_ptr.h"
#include "engine/engine.h"
#include "tests/engine/transcode_test_util.h"
#include "tools/mkmedia/mkmedia.h"

using transcode_test::psp_vector;
using transcode_test::run_engine;

namespace {

// The n-th picture (0-based) of the first video stream as 8-bit 4:2:0: the
// three planes one after another, without row padding. Empty on failure.
std::vector<uint8_t> decode_yuv(const std::string& path, int n, int* width, int* height) {
    std::vector<uint8_t> out;
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) return out;
    av::InputFormatPtr ic(raw);
    if (avformat_find_stream_info(ic.get(), nullptr) < 0) return out;
    const int v = av_find_best_stream(ic.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (v < 0) return out;
    const AVCodec* codec = avcodec_find_decoder(ic->streams[v]->codecpar->codec_id);
    av::CodecContextPtr dec(avcodec_alloc_context3(codec));
    if (!dec || avcodec_parameters_to_context(dec.get(), ic->streams[v]->codecpar) < 0 ||
        avcodec_open2(dec.get(), codec, nullptr) < 0)
        return out;
    av::PacketPtr pkt = av::make_packet();
    av::FramePtr f = av::make_frame();
    int seen = 0;
    bool eof = false;
    while (out.empty()) {
        if (!eof) {
            if (av_read_frame(ic.get(), pkt.get()) < 0) {
                eof = true;
                avcodec_send_packet(dec.get(), nullptr);
            } else {
                if (pkt->stream_index == v) avcodec_send_packet(dec.get(), pkt.get());
                av_packet_unref(pkt.get());
            }
        }
        int ret;
        while (out.empty() && (ret = avcodec_receive_frame(dec.get(), f.get())) >= 0) {
            if (seen++ == n) {
                const int w = f->width, h = f->height;
                *width = w;
                *height = h;
                av::SwsPtr sws(sws_getContext(w, h, static_cast<AVPixelFormat>(f->format), w, h, AV_PIX_FMT_YUV420P,
                                              SWS_POINT, nullptr, nullptr, nullptr));
                out.resize(static_cast<size_t>(w) * h + 2 * static_cast<size_t>((w + 1) / 2) * ((h + 1) / 2));
                uint8_t* dst[4] = {out.data(), out.data() + static_cast<size_t>(w) * h,
                                   out.data() + static_cast<size_t>(w) * h + static_cast<size_t>((w + 1) / 2) * ((h + 1) / 2),
                                   nullptr};
                int ls[4] = {w, (w + 1) / 2, (w + 1) / 2, 0};
                if (!sws || sws_scale(sws.get(), f->data, f->linesize, 0, h, dst, ls) <= 0) out.clear();
            }
            av_frame_unref(f.get());
        }
        if (eof && out.empty() && ret == AVERROR_EOF) break;
    }
    return out;
}

double psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size() || a.empty()) return 0.0;
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const double d = static_cast<double>(a[i]) - b[i];
        sum += d * d;
    }
    const double mse = sum / static_cast<double>(a.size());
    return mse <= 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

struct HdrCase {
    const char* name;
    mkmedia::MediaRecipe::Hdr hdr;
    const char* x265_extra;  // content light and mastering metadata ("" = none)
    bool tone_map;
    double min_psnr, max_psnr;
};

TEST(HdrToSdr, OutputKeepsTheColoursOfTheSdrOriginal) {
    if (!avcodec_find_encoder_by_name("libx265") || !avfilter_get_by_name("zscale") ||
        !avfilter_get_by_name("tonemap"))
        GTEST_SKIP() << "no HEVC encoder or colour filters in the installed libraries";
    mkmedia::TempDir dir("hdr");
    ASSERT_TRUE(dir.ok());
    auto bars = [](mkmedia::MediaRecipe::Hdr hdr, const std::string& x265_extra) {
        mkmedia::MediaRecipe r = mkmedia::preset("mp4_h264_aac");
        r.video_codec = "libx265";
        r.width = 640;
        r.height = 360;
        r.duration = 0.6;
        r.color_bars = true;
        r.hdr = hdr;
        if (hdr == mkmedia::MediaRecipe::Hdr::none) r.pix_fmt = "yuv420p10le";
        r.video_options = {{"preset", "ultrafast"}, {"x265-params", "log-level=error:qp=6" + x265_extra}};
        return r;
    };
    const std::string sdr_in = dir.file("sdr.mp4"), sdr_out = dir.file("sdr.MP4");
    ASSERT_TRUE(mkmedia::make_media(bars(mkmedia::MediaRecipe::Hdr::none, ""), sdr_in).ok);
    ASSERT_EQ(run_engine(psp_vector(sdr_in, sdr_out)), 2);
    int w = 0, h = 0;
    const std::vector<uint8_t> want = decode_yuv(sdr_out, 8, &w, &h);
    ASSERT_FALSE(want.empty());

    using Hdr = mkmedia::MediaRecipe::Hdr;
    const HdrCase cases[] = {
        {"HLG, no metadata", Hdr::hlg, "", true, 28.0, 99.0},
        {"PQ, no metadata", Hdr::pq, "", true, 28.0, 99.0},
        {"PQ with content light and mastering metadata", Hdr::pq,
         ":max-cll=100,60:master-display=G(13250,34500)B(7500,3000)R(34000,16000)WP(15635,16450)L(1000000,50)", true,
         28.0, 99.0},
        // Taken as SDR, the colours are pale: what the tone map repairs.
        {"HLG kept as it is", Hdr::hlg, "", false, 0.0, 24.0},
        {"PQ kept as it is", Hdr::pq, "", false, 0.0, 24.0},
    };
    for (const HdrCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = dir.file("hdr.mp4"), out = dir.file("hdr.MP4");
        const mkmedia::Result made = mkmedia::make_media(bars(c.hdr, c.x265_extra), in);
        ASSERT_TRUE(made.ok) << made.error;
        std::vector<std::string> args = psp_vector(in, out);
        if (!c.tone_map) args.insert(args.end() - 1, {"-tonemap", "0"});
        ASSERT_EQ(run_engine(args), 2);
        int ow = 0, oh = 0;
        const std::vector<uint8_t> got = decode_yuv(out, 8, &ow, &oh);
        ASSERT_EQ(ow, w);
        ASSERT_EQ(oh, h);
        const double p = psnr(got, want);
        RecordProperty(std::string("psnr ") + c.name, std::to_string(p));
        std::printf("%s: %.1f dB\n", c.name, p);
        EXPECT_GE(p, c.min_psnr);
        EXPECT_LE(p, c.max_psnr);
    }
}

// Decoders hand on a stream's colour codes as the file states them: a
// damaged or made-up file can name codes no colour standard has. Such a
// source converts like one that states nothing.
TEST(HdrToSdr, UnknownColourCodesConvertAsUnstated) {
    mkmedia::TempDir dir("colour-codes");
    ASSERT_TRUE(dir.ok());
    mkmedia::MediaRecipe r = mkmedia::preset("mpeg_ps_mpeg2_mp2");
    r.duration = 0.4;
    r.color_primaries = AVCOL_PRI_BT709;  // makes the stream carry a colour description
    r.color_trc = AVCOL_TRC_BT709;
    r.colorspace = AVCOL_SPC_BT709;
    const std::string in = dir.file("in.mpg");
    ASSERT_TRUE(mkmedia::make_media(r, in).ok);

    // The sequence display extension (start code 0xB5, identifier 2): its
    // first byte ends with the colour-description flag, the next three are
    // the primaries, the transfer and the matrix.
    std::FILE* f = std::fopen(in.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    std::vector<unsigned char> bytes(1 << 20);
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
    int patched = 0;
    for (size_t i = 0; i + 8 < bytes.size(); ++i) {
        if (bytes[i] || bytes[i + 1] || bytes[i + 2] != 1 || bytes[i + 3] != 0xB5) continue;
        if ((bytes[i + 4] >> 4) != 2 || !(bytes[i + 4] & 1)) continue;
        const unsigned char codes[3] = {200, 201, 202};
        ASSERT_EQ(std::fseek(f, static_cast<long>(i + 5), SEEK_SET), 0);
        ASSERT_EQ(std::fwrite(codes, 1, 3, f), 3u);
        ++patched;
    }
    std::fclose(f);
    ASSERT_GT(patched, 0);

    const std::string out = dir.file("out.MP4");
    ASSERT_EQ(run_engine(psp_vector(in, out)), 2);
    int w = 0, h = 0;
    EXPECT_FALSE(decode_yuv(out, 2, &w, &h).empty());
}

}  // namespace
