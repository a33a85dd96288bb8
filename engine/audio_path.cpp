// Audio path: decoding to signed 16-bit interleaved samples, format changes,
// volume, audio sync, rate and channel conversion, framing through a FIFO and
// encoding.
#include <algorithm>
#include <cmath>
#include <cstring>

extern "C" {
#include <libavutil/samplefmt.h>
}

#include "messages.h"
#include "transcode_internal.h"

namespace engine {

// Scales interleaved samples in place by a percentage, in 64-bit arithmetic so that the product
// cannot overflow. The division truncates toward zero, and a result outside 16 bits is clamped:
// 20000 at 200 percent gives 40000 and is stored as 32767.
void apply_volume(int16_t* samples, size_t count, int volume) {
    if (volume == 100 || !samples) return;
    for (size_t i = 0; i < count; ++i) {
        int64_t v = static_cast<int64_t>(samples[i]) * volume / 100;
        samples[i] = static_cast<int16_t>(std::clamp<int64_t>(v, -32768, 32767));
    }
}

namespace {

// Upper bound on channels for both decoded frames and encoders; it also keeps the byte counts
// computed from a frame small.
constexpr int kMaxChannels = 64;

// Converts a decoded frame to S16 interleaved in ist.samples. Returns the
// byte count (0 when the frame carries nothing usable).
int frame_to_s16(InputStreamState& ist, const AVFrame* f) {
    const int ch = f->ch_layout.nb_channels;
    // These checks come before the multiplication below, so the size is never built from a zero or
    // negative count.
    if (f->nb_samples <= 0 || ch <= 0 || ch > kMaxChannels || f->sample_rate <= 0) return 0;
    const size_t bytes = static_cast<size_t>(f->nb_samples) * ch * 2;
    // Interleaved S16 needs no converter: all channels lie in the first plane and are copied as
    // they are.
    if (f->format == AV_SAMPLE_FMT_S16) {
        ist.samples.resize(bytes);
        memcpy(ist.samples.data(), f->data[0], bytes);
        return static_cast<int>(bytes);
    }
    AVChannelLayout layout = plain_layout(f->ch_layout);
    // The converter is kept between frames and rebuilt only when the sample format, rate or layout
    // differs from the one it was made for.
    if (!ist.to_s16 || ist.to_s16_format != f->format || ist.to_s16_rate != f->sample_rate ||
        av_channel_layout_compare(&ist.to_s16_layout, &layout) != 0) {
        SwrContext* swr = nullptr;
        // Dropping the old converter first means that a failure below leaves none behind, so the
        // next frame tries again.
        ist.to_s16.reset();
        // Rate and layout are the same on both sides, so only the sample format changes and the
        // sample count stays equal.
        if (swr_alloc_set_opts2(&swr, &layout, AV_SAMPLE_FMT_S16, f->sample_rate, &layout,
                                static_cast<AVSampleFormat>(f->format), f->sample_rate, 0, nullptr) < 0)
            return 0;
        ist.to_s16.reset(swr);
        if (swr_init(swr) < 0) {
            ist.to_s16.reset();
            return 0;
        }
        // The key is recorded only after a successful init, so it describes the converter that is
        // actually held.
        ist.to_s16_format = f->format;
        ist.to_s16_rate = f->sample_rate;
        ist.to_s16_layout = layout;
    }
    const int room = f->nb_samples + 32;
    // The buffer is sized for the slack too, so it can be longer than the converted data. Callers
    // must go by the returned byte count, not by the vector's size.
    ist.samples.resize(static_cast<size_t>(room) * ch * 2);
    uint8_t* out = ist.samples.data();
    int got;
    {
        ProfileTimer t(process().profile.resample_us);
        got = swr_convert(ist.to_s16.get(), &out, room, const_cast<const uint8_t**>(f->extended_data), f->nb_samples);
    }
    if (got <= 0) return 0;
    return got * ch * 2;
}

// Encodes one frame of S16 samples (null: drain) and writes the packets.
void encode_audio(Transcode& tc, OutputStreamState& o, const uint8_t* s16, int nb_samples, int64_t position) {
    AVCodecContext* enc = o.enc;
    AVFrame* frame = nullptr;
    if (s16) {
        if (!o.audio_frame) o.audio_frame = av::make_frame();
        frame = o.audio_frame.get();
        if (!frame) return;
        // The frame is reused while the sample count stays the same. A changed count needs new
        // buffers, and since the unref resets every field, format, rate and layout are set again.
        // A reused frame is made writable first, because the encoder may still hold a reference to
        // its data.
        if (frame->nb_samples != nb_samples || !frame->data[0]) {
            av_frame_unref(frame);
            frame->format = enc->sample_fmt;
            frame->sample_rate = enc->sample_rate;
            frame->nb_samples = nb_samples;
            if (av_channel_layout_copy(&frame->ch_layout, &enc->ch_layout) < 0 || av_frame_get_buffer(frame, 0) < 0) {
                // Unreferencing clears the data pointer, which makes the next call allocate again
                // instead of using a half-prepared frame.
                av_frame_unref(frame);
                return;
            }
        } else if (av_frame_make_writable(frame) < 0) {
            return;
        }
        if (o.door) {
            ProfileTimer t(process().profile.resample_us);
            // The door converts S16 to the encoder's own sample format at an unchanged rate, so
            // any count other than nb_samples means the frame is incomplete and it is dropped.
            if (swr_convert(o.door.get(), frame->extended_data, nb_samples, &s16, nb_samples) != nb_samples) return;
        } else {
            memcpy(frame->data[0], s16, static_cast<size_t>(nb_samples) * enc->ch_layout.nb_channels * 2);
        }
        // The position counts samples per channel at the encoder's rate; the encoder expects it in
        // its own time base.
        frame->pts = av_rescale_q(position, AVRational{1, enc->sample_rate}, enc->time_base);
    }
    int ret;
    {
        ProfileTimer t(process().profile.encode_us);
        ret = avcodec_send_frame(enc, frame);
    }
    // End-of-file from the send means the encoder is already draining, so packets it still holds
    // are collected below.
    if (ret < 0 && ret != AVERROR_EOF) return;
    for (;;) {
        {
            ProfileTimer t(process().profile.encode_us);
            ret = avcodec_receive_packet(enc, tc.audio_pkt.get());
        }
        // Needing more input and being fully drained both end the loop here, as does a real error.
        // Emptying the encoder after each send leaves room for the next frame.
        if (ret < 0) break;
        run().audio_size += tc.audio_pkt->size;
        tc.audio_pkt->flags |= AV_PKT_FLAG_KEY;
        send_packet(tc, o, tc.audio_pkt.get(), enc->time_base);
    }
}

// Makes sure the conversion of output stream o matches chunks of `rate` Hz
// and `layout`; a decoder that did not honour a channel request, or changed
// its format within a packet, still gets its samples converted correctly.
bool match_converter(OutputStreamState& o, int rate, const AVChannelLayout& layout) {
    const int ci = layout.nb_channels;
    // The existing setup is kept when rate and channel count are unchanged and a needed converter
    // exists. After a failed creation the converter is null, so the next chunk tries again.
    if (o.conv_in_rate == rate && o.conv_in_channels == ci && (!o.audio_resample || o.resampler)) return true;
    const int co = o.enc->ch_layout.nb_channels, ro = o.enc->sample_rate;
    o.conv_in_rate = rate;
    o.conv_in_channels = ci;
    o.resampler.reset();
    // Audio sync above 1 needs a converter even when rate and channels already match, because
    // drift is corrected through its compensation.
    o.audio_resample = !(ci == co && rate == ro) || settings().audio_sync_method > 1;
    if (!o.audio_resample) return true;
    o.resampler = make_s16_converter(plain_layout(layout), rate, co, ro);
    return o.resampler != nullptr;
}

// write_audio_samples: one chunk of S16 samples (rate ri, layout) for output
// stream o; at_start is the audio sync's flag of the input stream.
void write_audio_samples(Transcode& tc, OutputStreamState& o, bool& at_start, const uint8_t* buf, int size, int ri,
                         const AVChannelLayout& layout) {
    const EngineSettings& s = settings();
    AVCodecContext* enc = o.enc;
    const int ci = layout.nb_channels;
    const int ce = enc->ch_layout.nb_channels, re = enc->sample_rate, F = enc->frame_size;
    if (!o.encoder_open || !o.fifo || ce <= 0 || re <= 0 || ci <= 0 || ri <= 0 || size <= 0) return;
    if (!match_converter(o, ri, layout)) return;  // chunk dropped
    const int in_frame_bytes = ci * 2;
    // out_pos counts samples already handed to the encoder, and the FIFO holds those still
    // waiting. Their sum is the output position the next sample will take.
    const int64_t fifo_samples = av_audio_fifo_size(o.fifo.get());

    // Audio sync.
    const int m = s.audio_sync_method;
    if (m == 0) {
        // Without sync correction the position simply follows the input time. At 2.0 s, 24000 Hz
        // and 300 queued samples, out_pos becomes 47700, so the new chunk lands at 48000.
        o.out_pos = round_half_away(o.input_time * re) - fifo_samples;
    } else {
        // Drift in output samples: positive when the input is ahead and leaves a gap, negative
        // when it overlaps what was already written.
        const double delta = o.input_time * re - static_cast<double>(o.out_pos) - static_cast<double>(fifo_samples);
        // The drift as bytes of input. Truncating before the multiplication keeps whole sample
        // frames: 2400 samples at 24000 Hz are 4800 at 48000 Hz, or 19200 bytes in stereo.
        int64_t b = static_cast<int64_t>(std::trunc(delta * ri / re)) * in_frame_bytes;
        if (std::fabs(delta) > 50) {
            if (at_start && b < 0) {
                // At most the whole chunk is discarded. If nothing is left, at_start stays set and
                // the trimming goes on with the next chunk.
                b = std::max<int64_t>(b, -size);
                buf += -b;
                size -= static_cast<int>(-b);
                if (s.verbose > 2) msg("discarding %d audio samples\n", static_cast<int>(-delta));
                if (size <= 0) return;
                at_start = false;
            } else if (at_start && b >= 0) {
                if (b + size <= 131072) {
                    at_start = false;
                } else {
                    // Silence and chunk together are limited to 131072 bytes. A longer gap is
                    // filled in part, and at_start stays set so that the next chunk can add more.
                    // With a 4096-byte chunk, 126976 bytes of silence fit.
                    b = std::max<int64_t>(0, 131072 - size);
                    b -= b % in_frame_bytes;
                }
                // The staging buffer holds the silence followed by the chunk, and buf points into
                // it from here on, so it must not change until the samples are consumed.
                o.staging.assign(static_cast<size_t>(b), 0);
                o.staging.insert(o.staging.end(), buf, buf + size);
                buf = o.staging.data();
                size = static_cast<int>(o.staging.size());
                if (s.verbose > 2) msg("adding %d audio samples of silence\n", static_cast<int>(delta));
            } else if (m > 1 && o.resampler) {
                // Past the start, drift is spread out rather than cut: at most m samples are added
                // or removed over one second of output. A drift of 500 with m at 100 gives a
                // compensation of 100.
                int comp = static_cast<int>(std::clamp<double>(std::trunc(delta), -m, m));
                if (s.verbose > 2)
                    msg("compensating audio timestamp drift:%f compensation:%d in:%d\n", delta, comp, re);
                swr_set_compensation(o.resampler.get(), comp, re);
            }
        }
    }

    // Rate and channel conversion.
    const uint8_t* data = buf;
    int frames = size / in_frame_bytes;
    if (o.audio_resample && o.resampler) {
        // An upper bound that includes samples the converter still holds from earlier chunks.
        const int room = swr_get_out_samples(o.resampler.get(), frames);
        if (room <= 0) return;
        o.converted.resize(static_cast<size_t>(room) * ce * 2);
        uint8_t* out = o.converted.data();
        {
            ProfileTimer t(process().profile.resample_us);
            frames = swr_convert(o.resampler.get(), &out, room, &buf, frames);
        }
        // Zero is normal here: the converter may keep a short input back and deliver it with a
        // later chunk.
        if (frames <= 0) return;
        data = o.converted.data();
    }

    // Nothing past the recording time (-t) goes to the encoder.
    if (s.recording_time > 0) {
        const int64_t limit = static_cast<int64_t>(std::llround(static_cast<double>(s.recording_time) / 1000000.0 * re));
        // Queued samples count against the limit as well. At 24000 Hz a 10 s recording allows
        // 240000 samples, and the chunk that crosses the limit is cut short.
        const int64_t allowed = limit - o.out_pos - av_audio_fifo_size(o.fifo.get());
        if (frames > allowed) frames = static_cast<int>(std::max<int64_t>(0, allowed));
        if (frames <= 0) return;
    }

    // Encoding.
    if (F > 1) {
        void* planes[1] = {const_cast<uint8_t*>(data)};
        if (av_audio_fifo_write(o.fifo.get(), planes, frames) < frames) return;
        o.door_in.resize(static_cast<size_t>(F) * ce * 2);
        // Only full encoder frames leave the FIFO; the rest waits for the next chunk. With a frame
        // size of 1024 and an empty FIFO, 1500 samples give one frame and leave 476.
        while (av_audio_fifo_size(o.fifo.get()) >= F) {
            void* dst[1] = {o.door_in.data()};
            if (av_audio_fifo_read(o.fifo.get(), dst, F) != F) break;
            encode_audio(tc, o, o.door_in.data(), F, o.out_pos);
            o.out_pos += F;
        }
    } else if (frames > 0) {
        // Sample-based codecs take the whole chunk.
        const int64_t position = o.out_pos;
        o.out_pos += frames;
        encode_audio(tc, o, data, frames, position);
    }
}

}  // namespace

// Creates the FIFO and, for encoders that do not take interleaved S16, the door converter. It
// reads the encoder's frame size, sample format, rate and layout, so these must be settled before
// the call.
bool prepare_audio_encoder(OutputStreamState& o) {
    AVCodecContext* enc = o.enc;
    const int ce = enc->ch_layout.nb_channels;
    if (ce <= 0 || ce > kMaxChannels || enc->sample_rate <= 0) return false;
    // Room for four encoder frames or 262144 bytes of samples, whichever is more. Stereo with
    // 1024-sample frames gets 65536 samples, since four frames are only 4096.
    const int room = std::max(enc->frame_size, 1) * 4 > 262144 / (2 * ce) ? std::max(enc->frame_size, 1) * 4
                                                                          : 262144 / (2 * ce);
    o.fifo.reset(av_audio_fifo_alloc(AV_SAMPLE_FMT_S16, ce, room));
    if (!o.fifo) return false;
    o.door.reset();
    if (enc->sample_fmt != AV_SAMPLE_FMT_S16) {
        AVChannelLayout l = plain_layout(enc->ch_layout);
        SwrContext* swr = nullptr;
        if (swr_alloc_set_opts2(&swr, &l, enc->sample_fmt, enc->sample_rate, &l, AV_SAMPLE_FMT_S16, enc->sample_rate, 0,
                                nullptr) < 0)
            return false;
        o.door.reset(swr);
        if (swr_init(swr) < 0) return false;
    }
    return true;
}

// Decodes one packet (null drains the decoder) and passes each usable frame on as a Work item.
// Returns the number of frames received, including those without usable samples, or a negative
// error code.
int decode_audio_packet(Transcode& tc, InputStreamState& ist, const AVPacket* pkt) {
    AVCodecContext* dec = ist.dec;
    if (!dec || !ist.decoder_open) return AVERROR(EINVAL);
    int ret;
    {
        ProfileTimer t(process().profile.decode_us);
        ret = avcodec_send_packet(dec, pkt);
    }
    if (ret < 0 && ret != AVERROR_EOF && ret != AVERROR(EAGAIN)) return ret;
    const EngineSettings& s = settings();
    AVFrame* f = ist.frame.get();
    int chunks = 0;
    for (;;) {
        {
            ProfileTimer t(process().profile.decode_us);
            ret = avcodec_receive_frame(dec, f);
        }
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) break;
        if (ret < 0) return ret;
        // The packet's timestamp belongs to its first frame; each later frame starts where the
        // previous one ended.
        if (chunks > 0 && ist.next_pts != AV_NOPTS_VALUE) ist.pts = ist.next_pts;
        ++chunks;
        const int bytes = frame_to_s16(ist, f);
        // Rate, layout and count are read before the unref below, which resets them.
        const int rate = f->sample_rate;
        AVChannelLayout layout = plain_layout(f->ch_layout);
        const int nb_samples = f->nb_samples;
        av_frame_unref(f);
        if (bytes <= 0) continue;

        // Format change.
        if (rate != ist.last_sample_rate || layout.nb_channels != ist.last_channels) {
            // The new conversion is handed over before the samples that need it, so the encoding
            // side meets the two in that order.
            Work change;
            change.kind = Work::Kind::conversion;
            change.ist = static_cast<int>(&ist - tc.ist.data());
            for (int index : ist.outputs) {
                const OutputStreamState& o = tc.ost[index];
                if (!o.encoding_needed) continue;  // a copied stream keeps its header parameters
                AudioConversion c;
                c.ost = index;
                if (!decide_audio_conversion(o, ist, rate, layout, &c)) {
                    msg("A>Can't resample.  Aborting.\n");
                    // The last known format is left untouched here, and these samples are not
                    // passed on.
                    tc.read_abort = true;
                    return 0;
                }
                change.conversions.push_back(std::move(c));
            }
            to_encoder(tc, std::move(change));
            msg("\nChanged audio rate : sample_rate:%d  channels:%d\n", rate, layout.nb_channels);
            ist.last_sample_rate = rate;
            ist.last_channels = layout.nb_channels;
            ist.last_layout = layout;
        }

        // Advances by the frame's duration in microseconds: 1024 samples at 48000 Hz add 21333.
        if (ist.next_pts != AV_NOPTS_VALUE) ist.next_pts += static_cast<int64_t>(nb_samples) * 1000000 / rate;
        // Applied once before the samples are shared out, so every encoded output of this stream
        // gets the same volume.
        if (s.audio_volume != 100)
            apply_volume(reinterpret_cast<int16_t*>(ist.samples.data()), static_cast<size_t>(bytes) / 2, s.audio_volume);
        Work w;
        w.kind = Work::Kind::samples;
        w.ist = static_cast<int>(&ist - tc.ist.data());
        // Start check and input time are taken now and travel with the samples, because the
        // stream's timestamps move on with the next frame.
        w.passes = passes_start(tc, ist);
        w.input_time = input_time(tc, ist);
        // A copy of just the valid bytes; the stream's own buffer may be longer and is overwritten
        // by the next frame.
        w.samples.assign(ist.samples.begin(), ist.samples.begin() + bytes);
        w.rate = rate;
        w.layout = layout;
        // The restart mark is passed on once. The encoding side keeps its own flag, sync_at_start,
        // which stays set until the audio sync has dealt with it.
        w.restart = ist.at_start;
        ist.at_start = false;
        to_encoder(tc, std::move(w));
    }
    return chunks;
}

// Receives the samples queued by decode_audio_packet and feeds them to each encoded output of the
// stream. A restart mark is taken over even when the samples themselves are skipped for not
// passing the start.
void encode_samples(Transcode& tc, Work& w) {
    InputStreamState& ist = tc.ist[w.ist];
    if (w.restart) ist.sync_at_start = true;
    const int bytes = static_cast<int>(w.samples.size());
    for (int index : ist.outputs) {
        OutputStreamState& o = tc.ost[index];
        if (!o.encoding_needed || !w.passes) continue;
        o.input_time = w.input_time;
        write_audio_samples(tc, o, ist.sync_at_start, w.samples.data(), bytes, w.rate, w.layout);
    }
}

void flush_audio_encoder(Transcode& tc, OutputStreamState& o, double video_end) {
    // A run stopped before any sound reached the encoder still gets its
    // audio track: silence as long as the video.
    if (o.encoder_open && o.out_pos == 0 && video_end > 0) feed_silence(tc, o, video_end, true);
    // Draining comes last, since an encoder takes no more frames after the null one. Sample-based
    // codecs are not drained.
    if (!o.encoder_open || o.enc->frame_size <= 1) return;
    encode_audio(tc, o, nullptr, 0, 0);
}

void feed_silence(Transcode& tc, OutputStreamState& o, double until, bool to_end) {
    AVCodecContext* enc = o.enc;
    if (!o.encoder_open || enc->sample_rate <= 0 || !(until > 0)) return;
    const int F = enc->frame_size > 1 ? enc->frame_size : 1024;
    const int ce = enc->ch_layout.nb_channels;
    // Rounded up so that the target covers the full duration. For 1.0 s at 24000 Hz and
    // 1024-sample frames, 23 frames reach 23552; only with to_end does one more follow, ending at
    // 24576.
    const int64_t target = static_cast<int64_t>(std::ceil(until * enc->sample_rate));
    if (o.door_in.size() != static_cast<size_t>(F) * ce * 2) o.door_in.assign(static_cast<size_t>(F) * ce * 2, 0);
    // Whole frames while they fit; at the end one more covers the remainder.
    while (o.out_pos + F <= target || (to_end && o.out_pos < target)) {
        encode_audio(tc, o, o.door_in.data(), F, o.out_pos);
        o.out_pos += F;
    }
}

}  // namespace engine
