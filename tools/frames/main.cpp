// tavelo-frames: the pictures several videos show at one time, side by side
// in one PNG file, each at the same height, as the program reads them
// (tone mapped, in their own colour matrix). For looking at a conversion
// beside its original.
//   tavelo-frames [--zoom N] SECONDS OUT.png VIDEO...
// --zoom N shows the middle 1/N of each picture's width and height.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "engine/av_ptr.h"
#include "media/frame_grab.h"
#include "media/image_ops.h"

namespace {

constexpr int kHeight = 272;  // the PSP's screen
constexpr int kGap = 8;

bool WritePng(const std::string& path, const media::Image& img) {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_PNG);
    av::CodecContextPtr enc(codec ? avcodec_alloc_context3(codec) : nullptr);
    if (!enc) return false;
    enc->width = img.width;
    enc->height = img.height;
    enc->pix_fmt = AV_PIX_FMT_RGB24;
    enc->time_base = {1, 25};
    if (avcodec_open2(enc.get(), codec, nullptr) < 0) return false;
    av::FramePtr f = av::make_frame();
    if (!f) return false;
    f->width = img.width;
    f->height = img.height;
    f->format = AV_PIX_FMT_RGB24;
    if (av_frame_get_buffer(f.get(), 0) < 0) return false;
    for (int y = 0; y < img.height; ++y)
        std::copy_n(img.rgb.data() + static_cast<size_t>(y) * img.width * 3, static_cast<size_t>(img.width) * 3,
                    f->data[0] + static_cast<ptrdiff_t>(y) * f->linesize[0]);
    av::PacketPtr pkt = av::make_packet();
    if (!pkt || avcodec_send_frame(enc.get(), f.get()) < 0 || avcodec_receive_packet(enc.get(), pkt.get()) < 0)
        return false;
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) return false;
    const bool ok = std::fwrite(pkt->data, 1, static_cast<size_t>(pkt->size), out) == static_cast<size_t>(pkt->size);
    return std::fclose(out) == 0 && ok;
}

}  // namespace

// The middle 1/zoom of `img` in each direction.
media::Image Middle(const media::Image& img, int zoom) {
    if (zoom <= 1) return img;
    media::Image out;
    out.width = std::max(1, img.width / zoom);
    out.height = std::max(1, img.height / zoom);
    const int left = (img.width - out.width) / 2, top = (img.height - out.height) / 2;
    out.rgb.resize(static_cast<size_t>(out.width) * out.height * 3);
    for (int y = 0; y < out.height; ++y)
        std::copy_n(img.rgb.data() + (static_cast<size_t>(top + y) * img.width + left) * 3,
                    static_cast<size_t>(out.width) * 3, out.rgb.data() + static_cast<size_t>(y) * out.width * 3);
    return out;
}

int main(int argc, char** argv) {
    int zoom = 1;
    if (argc > 2 && std::strcmp(argv[1], "--zoom") == 0) {
        zoom = std::max(1, std::atoi(argv[2]));
        argc -= 2;
        argv += 2;
    }
    if (argc < 4) {
        std::fprintf(stderr, "usage: tavelo-frames [--zoom N] SECONDS OUT.png VIDEO...\n");
        return 2;
    }
    const double seconds = std::atof(argv[1]);
    std::vector<media::Image> pictures;
    int width = 0;
    for (int i = 3; i < argc; ++i) {
        media::Image img = Middle(media::GrabFrame(argv[i], seconds, 0, 0), zoom);
        if (img.empty()) {
            std::fprintf(stderr, "%s: no picture\n", argv[i]);
            return 1;
        }
        const int w = std::max(1, img.width * kHeight / img.height);
        pictures.push_back(media::ResampleImage(img, w, kHeight));
        width += w + (i > 3 ? kGap : 0);
    }
    media::Image sheet = media::MakePlainPicture(width, kHeight, 128, 128, 128);
    int left = 0;
    for (const media::Image& p : pictures) {
        media::DrawImage(sheet, p, left, 0);
        left += p.width + kGap;
    }
    if (!WritePng(argv[2], sheet)) {
        std::fprintf(stderr, "%s: not written\n", argv[2]);
        return 1;
    }
    return 0;
}
