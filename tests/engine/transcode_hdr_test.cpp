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
#include "media/frame_grab.h"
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
        if (hdr == mkmedia::MediaRecipe::Hdr::none) {
            // The SDR original in the BT.709 the HDR versions are made from,
            // so that both lose that matrix for the PSP's in the same way.
            r.pix_fmt = "yuv420p10le";
            r.color_primaries = AVCOL_PRI_BT709;
            r.color_trc = AVCOL_TRC_BT709;
            r.colorspace = AVCOL_SPC_BT709;
        }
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

// The n-th picture of the first video stream as RGB24 at w × h, its YUV
// values read with the BT.709 matrix (`hd`) or the BT.601 one, as decoders
// do. Empty on failure.
std::vector<uint8_t> decode_rgb(const std::string& path, int n, int w, int h, bool hd) {
    int sw = 0, sh = 0;
    std::vector<uint8_t> yuv = decode_yuv(path, n, &sw, &sh);
    std::vector<uint8_t> rgb;
    if (yuv.empty()) return rgb;
    av::SwsPtr sws(sws_getContext(sw, sh, AV_PIX_FMT_YUV420P, w, h, AV_PIX_FMT_RGB24, SWS_BICUBIC | SWS_ACCURATE_RND,
                                  nullptr, nullptr, nullptr));
    if (!sws) return rgb;
    const int* table = sws_getCoefficients(hd ? SWS_CS_ITU709 : SWS_CS_ITU601);
    if (sws_setColorspaceDetails(sws.get(), table, 0, table, 1, 0, 1 << 16, 1 << 16) < 0) return rgb;
    const uint8_t* src[4] = {yuv.data(), yuv.data() + static_cast<size_t>(sw) * sh,
                             yuv.data() + static_cast<size_t>(sw) * sh + static_cast<size_t>((sw + 1) / 2) * ((sh + 1) / 2),
                             nullptr};
    const int src_ls[4] = {sw, (sw + 1) / 2, (sw + 1) / 2, 0};
    rgb.resize(static_cast<size_t>(w) * h * 3);
    uint8_t* dst[4] = {rgb.data(), nullptr, nullptr, nullptr};
    const int dst_ls[4] = {w * 3, 0, 0, 0};
    if (sws_scale(sws.get(), src, src_ls, 0, sh, dst, dst_ls) != h) rgb.clear();
    return rgb;
}

struct MatrixCase {
    const char* name;
    int width, height;
    AVColorSpace flagged;
    bool hd;          // the source's values are BT.709 ones
    bool described;   // the H.264 output names its matrix
};

// SD outputs are decoded as BT.601 (a PSP does so): an HD source's colours
// reach the output converted into that matrix, and the output says so where
// its format can; an SD source keeps its values and stays undescribed.
TEST(ColourMatrix, OutputDecodedAsBt601ShowsTheSourceColours) {
    mkmedia::TempDir dir("matrix");
    ASSERT_TRUE(dir.ok());
    const MatrixCase cases[] = {
        {"HD flagged BT.709", 960, 720, AVCOL_SPC_BT709, true, true},
        {"HD unflagged, 720 lines", 960, 720, AVCOL_SPC_UNSPECIFIED, true, true},
        {"SD unflagged, 480 lines", 640, 480, AVCOL_SPC_UNSPECIFIED, false, false},
        {"SD flagged BT.601", 640, 480, AVCOL_SPC_SMPTE170M, false, false},
    };
    for (const MatrixCase& c : cases) {
        SCOPED_TRACE(c.name);
        mkmedia::MediaRecipe r = mkmedia::preset("mp4_h264_aac");
        r.width = c.width;
        r.height = c.height;
        r.duration = 0.5;
        r.color_bars = true;
        r.colorspace = c.flagged;
        r.video_options = {{"preset", "ultrafast"}, {"qp", "4"}};
        const std::string n = std::to_string(&c - cases);
        const std::string in = dir.file("bars" + n + ".mp4"), out = dir.file("bars" + n + ".MP4"),
                          avc = dir.file("bars_avc" + n + ".MP4");
        const mkmedia::Result made = mkmedia::make_media(r, in);
        ASSERT_TRUE(made.ok) << made.error;
        ASSERT_EQ(run_engine(psp_vector(in, out)), 2);
        const std::vector<uint8_t> want = decode_rgb(in, 6, 320, 240, c.hd);
        const std::vector<uint8_t> got = decode_rgb(out, 6, 320, 240, false);
        const std::vector<uint8_t> unconverted = decode_rgb(in, 6, 320, 240, false);
        ASSERT_FALSE(want.empty());
        ASSERT_FALSE(got.empty());
        const double p = psnr(got, want);
        std::printf("%s: %.1f dB against the source's colours (%.1f dB for its values read as BT.601)\n", c.name, p,
                    psnr(got, unconverted));
        EXPECT_GE(p, 36.0);

        // The H.264 output names BT.601 where it converted, nothing elsewhere.
        std::vector<std::string> args = psp_vector(in, avc);
        args.insert(args.end() - 1, {"-vcodec", "libx264", "-preset", "superfast"});
        ASSERT_EQ(run_engine(args), 2);
        AVFormatContext* raw = nullptr;
        ASSERT_GE(avformat_open_input(&raw, avc.c_str(), nullptr, nullptr), 0);
        av::InputFormatPtr ic(raw);
        ASSERT_GE(avformat_find_stream_info(ic.get(), nullptr), 0);
        const int v = av_find_best_stream(ic.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        ASSERT_GE(v, 0);
        const AVCodecParameters* par = ic->streams[v]->codecpar;
        EXPECT_EQ(par->color_space, c.described ? AVCOL_SPC_SMPTE170M : AVCOL_SPC_UNSPECIFIED);
        EXPECT_EQ(par->color_primaries, c.described ? AVCOL_PRI_BT709 : AVCOL_PRI_UNSPECIFIED);
        EXPECT_GE(psnr(decode_rgb(avc, 6, 320, 240, false), want), 36.0);

        // The list picture and the thumbnail show the same colours: the
        // middle of each bar, above the sliding square, on the first picture.
        const std::string thm = dir.file("bars" + n + ".THM");
        run_engine({"-i", in, "-r", "25", "-an", "-vframes", "1", "-s", "160X120", "-ss", "0", "-f", "singlejpeg", thm});
        const std::vector<uint8_t> first = decode_rgb(in, 0, 320, 240, c.hd);
        const media::Image list = media::GrabFrame(in, 0.0, 320, 240), thumb = media::GrabFrame(thm, 0.0, 320, 240);
        ASSERT_FALSE(first.empty());
        ASSERT_EQ(list.width, 320);
        ASSERT_EQ(thumb.width, 320);
        for (int b = 0; b < 8; ++b) {
            const size_t at = (static_cast<size_t>(30) * 320 + static_cast<size_t>(320 * (2 * b + 1) / 16)) * 3;
            for (size_t k = 0; k < 3; ++k) {
                EXPECT_NEAR(list.rgb[at + k], first[at + k], 8) << "list picture, bar " << b;
                EXPECT_NEAR(thumb.rgb[at + k], first[at + k], 12) << "thumbnail, bar " << b;
            }
        }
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
