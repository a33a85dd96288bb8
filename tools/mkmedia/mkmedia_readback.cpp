// Reading generated (or converted) files back for checks in tests.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/av_ptr.h"
#include "tools/mkmedia/mkmedia.h"

namespace mkmedia {
namespace {

Result fail(const std::string& what) { return Result{false, what}; }
Result fail(const std::string& what, int err) { return Result{false, what + ": " + av::error_text(err)}; }

// Ownership moves to `out` as soon as the file is open, so when probing the streams fails the
// caller's pointer already holds the context.
Result open_input(const std::string& path, av::InputFormatPtr* out) {
    AVFormatContext* raw = nullptr;
    int err = avformat_open_input(&raw, path.c_str(), nullptr, nullptr);
    if (err < 0) return fail("opening " + path, err);
    out->reset(raw);
    // Some containers carry few parameters in their header. This call reads ahead to fill in
    // sizes, rates and codec details that inspect() and open_decoder() rely on.
    err = avformat_find_stream_info(raw, nullptr);
    if (err < 0) return fail("reading stream info of " + path, err);
    return {};
}

const char* type_name(AVMediaType t) {
    switch (t) {
    case AVMEDIA_TYPE_VIDEO: return "video";
    case AVMEDIA_TYPE_AUDIO: return "audio";
    case AVMEDIA_TYPE_SUBTITLE: return "subtitle";
    case AVMEDIA_TYPE_DATA: return "data";
    default: return "other";
    }
}

// Opens a decoder for the best stream of `type`.
Result open_decoder(AVFormatContext* ic, AVMediaType type, int* index, av::CodecContextPtr* dec) {
    const AVCodec* codec = nullptr;
    // The two -1 values leave the choice of stream to the library. It also returns the decoder for
    // that stream, and a negative result covers both no such stream and no decoder for it.
    const int i = av_find_best_stream(ic, type, -1, -1, &codec, 0);
    if (i < 0 || !codec) return fail(std::string("no decodable ") + type_name(type) + " stream");
    dec->reset(avcodec_alloc_context3(codec));
    if (!*dec) return fail("out of memory");
    int err = avcodec_parameters_to_context(dec->get(), ic->streams[i]->codecpar);
    if (err < 0) return fail("decoder parameters", err);
    (*dec)->pkt_timebase = ic->streams[i]->time_base;
    err = avcodec_open2(dec->get(), codec, nullptr);
    if (err < 0) return fail(std::string("opening decoder ") + codec->name, err);
    *index = i;
    return {};
}

// Feeds packets of stream `index` to the decoder and hands every frame to
// `take` until it returns false or the input ends. Damaged data is skipped.
template <typename Take>
Result decode_stream(AVFormatContext* ic, AVCodecContext* dec, int index, Take take) {
    av::PacketPtr pkt = av::make_packet();
    av::FramePtr frame = av::make_frame();
    if (!pkt || !frame) return fail("out of memory");
    bool input_done = false;
    for (;;) {
        if (!input_done) {
            int err = av_read_frame(ic, pkt.get());
            if (err < 0) {
                // Any read error ends the input, not just the end of the file. The null packet
                // then makes the decoder release the frames it still holds back, such as reordered
                // pictures.
                input_done = true;
                avcodec_send_packet(dec, nullptr);
            } else {
                if (pkt->stream_index == index) avcodec_send_packet(dec, pkt.get());  // errors: damaged data
                // Packets of other streams are released here too, since av_read_frame hands over a
                // new reference each time.
                av_packet_unref(pkt.get());
            }
        }
        for (;;) {
            int err = avcodec_receive_frame(dec, frame.get());
            if (err == AVERROR_EOF) return {};
            if (err == AVERROR(EAGAIN)) {
                // With no packets left to send, leaving only the inner loop would repeat this
                // answer forever.
                if (input_done) return {};  // a decoder that ends without EOF
                break;
            }
            if (err < 0) return fail("decoding", err);
            const bool more = take(frame.get());
            av_frame_unref(frame.get());
            if (!more) return {};
        }
    }
}

}  // namespace

const StreamInfo* FileInfo::first(const std::string& type) const {
    // The result points into `streams`, so it is valid only while that vector is unchanged.
    for (const StreamInfo& s : streams)
        if (s.type == type) return &s;
    return nullptr;
}

Result inspect(const std::string& path, FileInfo* out) {
    av::InputFormatPtr ic;
    if (Result r = open_input(path, &ic); !r.ok) return r;
    // Filled locally and moved out at the end, so nothing from an earlier call survives in `out`
    // and a failed open leaves it untouched.
    FileInfo info;
    info.format = ic->iformat->name;
    // The container's duration is in microseconds: 2500000 gives 2.5 s. An unknown or zero
    // duration leaves the default.
    if (ic->duration != AV_NOPTS_VALUE && ic->duration > 0) info.duration = ic->duration / double(AV_TIME_BASE);
    if (const AVDictionaryEntry* e = av_dict_get(ic->metadata, "title", nullptr, 0)) info.title = e->value;
    for (unsigned i = 0; i < ic->nb_streams; ++i) {
        const AVStream* st = ic->streams[i];
        const AVCodecParameters* p = st->codecpar;
        StreamInfo s;
        s.type = type_name(p->codec_type);
        s.codec = avcodec_get_name(p->codec_id);
        s.width = p->width;
        s.height = p->height;
        // A zero numerator means the ratio is unset, so the container's value wins and the codec's
        // is the fallback.
        s.sample_aspect = st->sample_aspect_ratio.num ? st->sample_aspect_ratio : p->sample_aspect_ratio;
        s.frame_rate = st->avg_frame_rate.num ? st->avg_frame_rate : st->r_frame_rate;
        s.field_order = p->field_order;
        s.sample_rate = p->sample_rate;
        s.channels = p->ch_layout.nb_channels;
        // Start times count in the stream's own time base: 1800 at 1/90000 is 0.02 s.
        if (st->start_time != AV_NOPTS_VALUE) s.start = st->start_time * av_q2d(st->time_base);
        size_t size = 0;
        if (const uint8_t* m = av_stream_get_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, &size);
            m && size >= sizeof s.matrix) {
            s.display_matrix = true;
            memcpy(s.matrix, m, sizeof s.matrix);
        }
        info.streams.push_back(s);
    }
    *out = std::move(info);
    return {};
}

// Samples come out interleaved, and `max_samples` counts per channel: 1000 in stereo gives up to
// 2000 values. `channels` and `sample_rate` are set before decoding begins.
Result decode_audio_s16(const std::string& path, size_t max_samples, std::vector<int16_t>* samples, int* channels,
                        int* sample_rate) {
    av::InputFormatPtr ic;
    if (Result r = open_input(path, &ic); !r.ok) return r;
    int index = -1;
    av::CodecContextPtr dec;
    if (Result r = open_decoder(ic.get(), AVMEDIA_TYPE_AUDIO, &index, &dec); !r.ok) return r;
    samples->clear();
    const int chans = dec->ch_layout.nb_channels;
    *channels = chans;
    *sample_rate = dec->sample_rate;
    size_t got = 0;
    Result conv;
    Result r = decode_stream(ic.get(), dec.get(), index, [&](const AVFrame* f) {
        const auto fmt = static_cast<AVSampleFormat>(f->format);
        const bool planar = av_sample_fmt_is_planar(fmt);
        const AVSampleFormat packed = av_get_packed_sample_fmt(fmt);
        const int fch = f->ch_layout.nb_channels;
        if (fch != chans) {
            // Returning false looks like a normal stop to decode_stream(), so the error travels in
            // `conv` and is returned after it.
            conv = fail("channel count changed while decoding");
            return false;
        }
        for (int i = 0; i < f->nb_samples && got < max_samples; ++i, ++got) {
            for (int c = 0; c < fch; ++c) {
                // Planar audio has one plane per channel, packed audio a single one.
                // `extended_data` also reaches channels beyond the eight that `data` can hold.
                const uint8_t* base = planar ? f->extended_data[c] : f->extended_data[0];
                // In packed stereo, sample 3 of channel 1 is at 3 * 2 + 1 = 7.
                const int idx = planar ? i : i * fch + c;
                double v = 0;
                switch (packed) {
                // Unsigned 8-bit silence is 128, so 0 becomes -32768 and 255 becomes 32512.
                case AV_SAMPLE_FMT_U8: v = (base[idx] - 128) * 256.0; break;
                case AV_SAMPLE_FMT_S16: v = reinterpret_cast<const int16_t*>(base)[idx]; break;
                case AV_SAMPLE_FMT_S32: v = reinterpret_cast<const int32_t*>(base)[idx] / 65536.0; break;
                case AV_SAMPLE_FMT_S64: v = static_cast<double>(reinterpret_cast<const int64_t*>(base)[idx] >> 48); break;
                case AV_SAMPLE_FMT_FLT: v = reinterpret_cast<const float*>(base)[idx] * 32768.0; break;
                case AV_SAMPLE_FMT_DBL: v = reinterpret_cast<const double*>(base)[idx] * 32768.0; break;
                default: break;
                }
                // Full-scale float 1.0 scales to 32768, one above the int16_t range, so without
                // the clamp it could wrap to a negative peak.
                samples->push_back(static_cast<int16_t>(std::clamp(std::lrint(v), -32768L, 32767L)));
            }
        }
        return got < max_samples;
    });
    if (!r.ok) return r;
    return conv;
}

// Reaching the end with fewer than `max_frames` pictures is still a success. A picture without a
// timestamp gets the time -1.
Result decode_frame_indices(const std::string& path, int max_frames, std::vector<DecodedFrame>* frames) {
    av::InputFormatPtr ic;
    if (Result r = open_input(path, &ic); !r.ok) return r;
    int index = -1;
    av::CodecContextPtr dec;
    if (Result r = open_decoder(ic.get(), AVMEDIA_TYPE_VIDEO, &index, &dec); !r.ok) return r;
    frames->clear();
    const AVRational tb = ic->streams[index]->time_base;
    return decode_stream(ic.get(), dec.get(), index, [&](const AVFrame* f) {
        const int64_t ts = f->best_effort_timestamp;
        frames->push_back(DecodedFrame{read_frame_index(f->data[0], f->linesize[0], f->width, f->height),
                                       ts == AV_NOPTS_VALUE ? -1.0 : ts * av_q2d(tb)});
        return static_cast<int>(frames->size()) < max_frames;
    });
}

// `n` counts from zero in the decoder's output order.
Result decode_stored_luma(const std::string& path, int n, std::vector<uint8_t>* luma, int* width, int* height) {
    av::InputFormatPtr ic;
    if (Result r = open_input(path, &ic); !r.ok) return r;
    int index = -1;
    av::CodecContextPtr dec;
    if (Result r = open_decoder(ic.get(), AVMEDIA_TYPE_VIDEO, &index, &dec); !r.ok) return r;
    luma->clear();
    int seen = 0;
    Result r = decode_stream(ic.get(), dec.get(), index, [&](const AVFrame* f) {
        // With n = 2 the pictures seen as 0 and 1 are passed over and the third is copied.
        if (seen++ < n) return true;
        *width = f->width;
        *height = f->height;
        luma->resize(static_cast<size_t>(f->width) * f->height);
        // Rows are copied one by one because `linesize` may include padding; the result is packed
        // at exactly `width` bytes per row.
        for (int y = 0; y < f->height; ++y)
            memcpy(luma->data() + static_cast<size_t>(y) * f->width,
                   f->data[0] + static_cast<ptrdiff_t>(y) * f->linesize[0], static_cast<size_t>(f->width));
        return false;
    });
    if (!r.ok) return r;
    // Still empty means the input ended before picture `n`, and `width` and `height` were not
    // written.
    if (luma->empty()) return fail("the file has fewer pictures");
    return {};
}

}  // namespace mkmedia
