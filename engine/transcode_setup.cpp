// run_transcode: builds the input and output stream states, maps streams,
// decides copy or re-encode and the picture and sound conversions, opens
// encoders and decoders, writes the headers, then runs the packet loop and
// finishes the outputs.
#include <sched.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

extern "C" {
#include <libavutil/opt.h>
}

#include "files.h"
#include "av_fields.h"
#include "combing.h"
#include "messages.h"
#include "tone_map.h"
#include "transcode.h"
#include "transcode_internal.h"

namespace engine {

AVChannelLayout plain_layout(const AVChannelLayout& in) {
    AVChannelLayout out{};
    if (in.order == AV_CHANNEL_ORDER_NATIVE) {
        out = in;  // native order owns no memory
    } else if (in.nb_channels > 0) {
        av_channel_layout_default(&out, in.nb_channels);
    }
    return out;
}

namespace {

AVMediaType stream_type(const AVStream* st) {
    return st && st->codecpar ? st->codecpar->codec_type : AVMEDIA_TYPE_UNKNOWN;
}

AVMediaType output_type(const OutputStreamSetup& s) {
    AVMediaType t = stream_type(s.st);
    if (t == AVMEDIA_TYPE_UNKNOWN && s.enc) t = s.enc->codec_type;
    return t;
}

bool is_ac3_or_dts(AVCodecID id) { return id == AV_CODEC_ID_AC3 || id == AV_CODEC_ID_DTS; }

// Asks an AC-3 / DTS decoder for `channels` channels.
void request_downmix(InputStreamState& i, int channels, AVDictionary** open_opts) {
    i.downmix_channels = channels;
    AVChannelLayout l{};
    av_channel_layout_default(&l, channels);
    char desc[64] = {0};
    if (av_channel_layout_describe(&l, desc, sizeof desc) < 0) return;
    if (open_opts) {
        av_dict_set(open_opts, "downmix", desc, 0);
    } else if (i.dec && i.dec->priv_data) {
        av_opt_set(i.dec->priv_data, "downmix", desc, 0);
    }
}

int pick_sample_rate(const AVCodec* c, int rate) {
    if (!c || !c->supported_samplerates || rate <= 0) return rate;
    int best = 0;
    for (const int* r = c->supported_samplerates; *r; ++r) {
        if (*r == rate) return rate;
        if (!best || std::abs(*r - rate) < std::abs(best - rate)) best = *r;
    }
    return best ? best : rate;
}

AVSampleFormat pick_sample_format(const AVCodec* c, AVSampleFormat want) {
    if (!c || !c->sample_fmts) return want == AV_SAMPLE_FMT_NONE ? AV_SAMPLE_FMT_S16 : want;
    for (const AVSampleFormat* f = c->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f)
        if (*f == want) return want;
    for (const AVSampleFormat* f = c->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f)
        if (*f == AV_SAMPLE_FMT_S16) return *f;
    return c->sample_fmts[0];
}

AVPixelFormat pick_pixel_format(const AVCodec* c, AVPixelFormat want) {
    if (!c || !c->pix_fmts) return want == AV_PIX_FMT_NONE ? AV_PIX_FMT_YUV420P : want;
    for (const AVPixelFormat* f = c->pix_fmts; *f != AV_PIX_FMT_NONE; ++f)
        if (*f == want) return want;
    return c->pix_fmts[0];
}

// The "psp" container only takes one video and one audio stream. For an
// output without audio (the source has none) an AAC track of silence is
// added, encoded along the video.
bool add_silent_track(Transcode& tc, int file_index) {
    EngineSettings& s = settings();
    OutputFile& of = run().outputs[file_index];
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!codec) return false;
    AVStream* st = avformat_new_stream(of.ctx.get(), nullptr);
    if (!st) {
        msg("A>Could not alloc stream\n");
        return false;
    }
    OutputStreamState o;
    o.file_index = file_index;
    o.stream_index = st->index;
    o.source = -1;
    o.silent = true;
    o.st = st;
    o.codec = codec;
    o.own_enc.reset(avcodec_alloc_context3(codec));
    if (!o.own_enc) return false;
    AVCodecContext* enc = o.own_enc.get();
    enc->codec_type = AVMEDIA_TYPE_AUDIO;
    enc->codec_id = AV_CODEC_ID_AAC;
    enc->sample_rate = pick_sample_rate(codec, s.audio_sample_rate > 0 ? s.audio_sample_rate : 24000);
    int channels = s.audio_channels < 1 ? 1 : (s.audio_channels > 2 ? 2 : s.audio_channels);
    av_channel_layout_default(&enc->ch_layout, channels);
    enc->bit_rate = s.audio_bit_rate;
    enc->sample_fmt = pick_sample_format(codec, AV_SAMPLE_FMT_NONE);
    enc->time_base = AVRational{1, enc->sample_rate};
    enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (s.bitexact) enc->flags |= AV_CODEC_FLAG_BITEXACT;
    o.enc = enc;
    o.encoding_needed = true;
    tc.ost.push_back(std::move(o));
    return true;
}

bool open_log_for_pass(OutputStreamState& o, int k) {
    const EngineSettings& s = settings();
    const std::string prefix = s.pass_logfilename.empty() ? "ffmpeg2pass" : s.pass_logfilename;
    char name[1024];
    snprintf(name, sizeof name, "%s-%d.log", prefix.c_str(), k);
    // An encoder that writes and reads its statistics itself (the H.264
    // encoder) is given the file's name instead; without it, it would use a
    // name of its own in the working folder.
    if (o.codec && o.codec->priv_class && o.codec_opts &&
        av_opt_find(const_cast<const AVClass**>(&o.codec->priv_class), "stats", nullptr, 0,
                    AV_OPT_SEARCH_FAKE_OBJ)) {
        AVDictionary* d = o.codec_opts->release();
        av_dict_set(&d, "stats", name, 0);
        o.codec_opts->reset(d);
        return true;
    }
    if (o.enc->flags & AV_CODEC_FLAG_PASS1) {
        o.logfile.reset(fopen(name, "w"));
        if (!o.logfile) {
            msg("%s: %s\n", name, strerror(errno));
            return false;
        }
        return true;
    }
    FilePtr f(fopen(name, "r"));
    if (!f) {
        msg("%s: %s\n", name, strerror(errno));
        return false;
    }
    long size = -1;
    if (fseek(f.get(), 0, SEEK_END) == 0) size = ftell(f.get());
    if (size < 0 || fseek(f.get(), 0, SEEK_SET) != 0) {
        msg("%s: %s\n", name, strerror(errno));
        return false;
    }
    o.stats_in.reset(static_cast<char*>(av_malloc(static_cast<size_t>(size) + 1)));
    if (!o.stats_in) {
        msg("A>Could not allocate log buffer\n");
        return false;
    }
    size_t got = fread(o.stats_in.get(), 1, static_cast<size_t>(size), f.get());
    o.stats_in.get()[got] = 0;
    o.enc->stats_in = o.stats_in.get();
    return true;
}

bool open_encoder(OutputStreamState& o) {
    AVCodecContext* enc = o.enc;
    if (!o.codec) o.codec = avcodec_find_encoder(enc->codec_id);
    if (!o.codec) {
        msg("A>Unsupported codec for output stream #%d.%d\n", o.file_index, o.stream_index);
        return false;
    }
    if (enc->codec_type == AVMEDIA_TYPE_VIDEO) {
        if (enc->framerate.num <= 0 || enc->framerate.den <= 0) enc->framerate = settings().frame_rate;
        if (enc->time_base.num <= 0 || enc->time_base.den <= 0) enc->time_base = av_inv_q(enc->framerate);
        enc->pix_fmt = pick_pixel_format(o.codec, enc->pix_fmt);
    } else if (enc->codec_type == AVMEDIA_TYPE_AUDIO) {
        enc->sample_rate = pick_sample_rate(o.codec, enc->sample_rate);
        enc->sample_fmt = pick_sample_format(o.codec, enc->sample_fmt);
        if (enc->ch_layout.nb_channels <= 0) av_channel_layout_default(&enc->ch_layout, 1);
        if (enc->sample_rate > 0) enc->time_base = AVRational{1, enc->sample_rate};
    }
    AVDictionary* opts = nullptr;
    if (o.codec_opts && *o.codec_opts) av_dict_copy(&opts, o.codec_opts->get(), 0);
    int ret;
    {
        ProfileTimer t(process().profile.open_us);
        ret = avcodec_open2(enc, o.codec, &opts);
    }
    av_dict_free(&opts);
    if (ret < 0) {
        msg("A>Error while opening codec for output stream #%d.%d - maybe incorrect parameters such "
            "as bit_rate, rate, width or height\n",
            o.file_index, o.stream_index);
        return false;
    }
    o.encoder_open = true;
    run().extra_size += enc->extradata_size;
    if (enc->codec_type == AVMEDIA_TYPE_AUDIO && !prepare_audio_encoder(o)) {
        msg("A>Error while opening codec for output stream #%d.%d - maybe incorrect parameters such "
            "as bit_rate, rate, width or height\n",
            o.file_index, o.stream_index);
        return false;
    }
    return true;
}

// Whether this run could be made again from its start with the same
// result: its inputs can be read again and its outputs written again (not
// standard input, a pipe or a device), and nothing of it stays behind in a
// file that outlives the run (the statistics file is appended to).
bool can_make_again() {
    const EngineSettings& s = settings();
    if (!keeping_run_messages() || process().decoders_on_one_thread || s.using_stdin || s.do_vstats) return false;
    for (const OutputFile& of : run().outputs) {
        const std::string path = local_file_path(of.filename);
        if (path.empty()) return false;
        if (path == "/dev/null") continue;
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    }
    return true;
}

// The cores this process may run on.
int usable_cores() {
    cpu_set_t cpus;
    if (sched_getaffinity(0, sizeof cpus, &cpus) == 0) return CPU_COUNT(&cpus);
    return 2;
}

// How many threads a decoder with frame threads gets: two more than the
// cores the process may use, at least four and at most eight. A thread
// often waits for the picture another one is still decoding, so a few more
// threads than cores keep the cores busy, and no single thread carries much
// of the run; past eight, the pictures held in the threads cost memory and
// bring no speed.
int frame_thread_count() { return std::clamp(usable_cores() + 2, 4, 8); }

// Slice threads: one a core, from two to four (a standard-definition
// picture has only 30 to 36 rows of blocks to share).
int slice_thread_count() { return std::clamp(usable_cores(), 2, 4); }

bool open_decoder(InputStreamState& i, bool threaded) {
    AVCodecContext* dec = i.dec;
    const AVCodec* codec = dec ? avcodec_find_decoder(dec->codec_id) : nullptr;
    if (!codec) {
        msg("A>Unsupported codec (id=%d) for input stream #%d.%d\n",
            dec ? static_cast<int>(dec->codec_id) : static_cast<int>(i.st->codecpar->codec_id),
            i.file_index, i.stream_index);
        return false;
    }
    // A threaded transcode decodes pictures on the decoder's own threads;
    // -threads given stays as it was asked. The pictures keep the stamps of
    // their own packets, and a stop encodes the ones its decoder still holds,
    // so the output is the same as on one thread, with limits too.
    // A damaged picture comes out of those threads differently from run to
    // run (what is concealed depends on their timing), so a run that meets
    // damage there is made again with the decoder on one thread
    // (engine_main.cpp); only a run that can be made again uses them.
    const EngineSettings& s = settings();
    // Up to 640 × 480 frame threads cost more than they bring on two cores:
    // the decoding side then decodes on its own thread.
    const bool large = static_cast<int64_t>(dec->width) * dec->height > 640 * 480;
    if (threaded && large && decoder_has_frame_threads(codec) && dec->codec_type == AVMEDIA_TYPE_VIDEO &&
        dec->thread_count == 1 && s.thread_count == 1 && can_make_again()) {
        dec->thread_count = frame_thread_count();
        dec->thread_type = FF_THREAD_FRAME;
        i.frame_threads = true;
    } else if (threaded && decoder_has_slice_threads(codec) && dec->codec_type == AVMEDIA_TYPE_VIDEO &&
               dec->thread_count == 1 && s.thread_count == 1 && can_make_again()) {
        // Slice threads keep the decoder's picture sequence as it is, and
        // share even a small picture's work.
        dec->thread_count = slice_thread_count();
        dec->thread_type = FF_THREAD_SLICE;
        i.slice_threads = true;
    }
    if (i.frame_threads && codec->id == AV_CODEC_ID_HEVC) {
        dec->get_buffer2 = get_marked_picture;
#if FF_API_THREAD_SAFE_CALLBACKS
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        dec->thread_safe_callbacks = 1;  // it only writes into the picture it is given
#pragma GCC diagnostic pop
#endif
        i.marked_pictures = true;
    }
    if (dec->pkt_timebase.num <= 0 || dec->pkt_timebase.den <= 0) dec->pkt_timebase = i.st->time_base;
    AVDictionary* opts = nullptr;
    if (i.downmix_channels > 0) request_downmix(i, i.downmix_channels, &opts);
    int ret;
    {
        ProfileTimer t(process().profile.open_us);
        ret = avcodec_open2(dec, codec, &opts);
    }
    av_dict_free(&opts);
    if (ret < 0) {
        msg("A>Error while opening codec for input stream #%d.%d\n", i.file_index, i.stream_index);
        return false;
    }
    i.decoder_open = true;
    return true;
}

// Set-up steps up to the headers. False: the transcode ends (message written).
bool set_up(Transcode& tc) {
    EngineSettings& s = settings();
    RunState& r = run();

    // 1. Input tables.
    for (size_t f = 0; f < r.inputs.size(); ++f) {
        InputFile& in = r.inputs[f];
        InputFileState fs;
        fs.first_stream = static_cast<int>(tc.ist.size());
        fs.nb_streams = in.ctx ? static_cast<int>(in.ctx->nb_streams) : 0;
        fs.ts_offset = in.ts_offset;
        if (!s.copy_ts && in.ctx && in.ctx->start_time != AV_NOPTS_VALUE) fs.start_correction = in.ctx->start_time;
        for (int j = 0; j < fs.nb_streams; ++j) {
            InputStreamState i;
            i.file_index = static_cast<int>(f);
            i.stream_index = j;
            i.st = in.ctx->streams[j];
            if (j < static_cast<int>(in.streams.size())) {
                i.dec = in.streams[j].dec.get();
                i.discard = in.streams[j].discard;
                i.rate_emu = in.streams[j].rate_emu;
            }
            if (i.rate_emu) i.start_clock = clock_us();
            tc.ist.push_back(std::move(i));
        }
        tc.files.push_back(fs);
    }

    // 2. Count the output streams; check the maps.
    int nb_ostreams = 0;
    for (auto& of : r.outputs) nb_ostreams += static_cast<int>(of.streams.size());
    const auto& maps = s.stream_maps;
    if (!maps.empty() && static_cast<int>(maps.size()) != nb_ostreams) {
        msg("A>Number of stream maps must match number of output streams\n");
        return false;
    }
    for (const StreamMap& m : maps) {
        if (m.file_index < 0 || m.file_index >= static_cast<int>(tc.files.size()) || m.stream_index < 0 ||
            m.stream_index >= tc.files[m.file_index].nb_streams) {
            msg("A>Could not find input stream #%d.%d\n", m.file_index, m.stream_index);
            return false;
        }
    }

    // 3. Output tables and stream mapping.
    int k = 0;
    for (size_t f = 0; f < r.outputs.size(); ++f) {
        OutputFile& of = r.outputs[f];
        for (size_t j = 0; j < of.streams.size(); ++j, ++k) {
            OutputStreamSetup& setup = of.streams[j];
            OutputStreamState o;
            o.file_index = static_cast<int>(f);
            o.stream_index = setup.st ? setup.st->index : static_cast<int>(j);
            o.st = setup.st;
            o.enc = setup.enc.get();
            o.codec = setup.codec;
            o.codec_opts = &setup.codec_opts;
            o.quality = setup.quality;
            o.same_quality = setup.same_quality;
            o.encoding_needed = !setup.copy;
            AVMediaType type = output_type(setup);
            if (!o.st || (!setup.copy && !o.enc)) {
                msg("A>Could not find input stream matching output stream #%d.%d\n", o.file_index, o.stream_index);
                return false;
            }
            if (!maps.empty()) {
                const StreamMap& m = maps[k];
                o.source = tc.files[m.file_index].first_stream + m.stream_index;
                if (stream_type(tc.ist[o.source].st) != type) {
                    msg("A>Codec type mismatch for mapping #%d.%d -> #%d.%d\n", m.file_index, m.stream_index,
                        o.file_index, o.stream_index);
                    return false;
                }
            } else {
                int first_idle = -1, last = -1;
                for (size_t i = 0; i < tc.ist.size(); ++i) {
                    const InputStreamState& is = tc.ist[i];
                    if (is.discard || stream_type(is.st) != type) continue;
                    if (first_idle < 0 && is.idle) first_idle = static_cast<int>(i);
                    last = static_cast<int>(i);
                }
                o.source = first_idle >= 0 ? first_idle : last;
                if (o.source < 0) {
                    msg("A>Could not find input stream matching output stream #%d.%d\n", o.file_index,
                        o.stream_index);
                    return false;
                }
            }
            tc.ist[o.source].idle = false;
            tc.ist[o.source].outputs.push_back(static_cast<int>(tc.ost.size()));
            tc.ost.push_back(std::move(o));
        }
    }

    // 4. Stream parameters.
    size_t buffer_size = process().encode_buffer_size < 262144 ? 262144 : process().encode_buffer_size;
    const size_t nb_mapped = tc.ost.size();
    for (size_t n = 0; n < nb_mapped; ++n) {
        OutputStreamState& o = tc.ost[n];
        InputStreamState& i = tc.ist[o.source];
        const AVCodecParameters* ipar = i.st->codecpar;
        const AVMediaType type = ipar->codec_type;
        if (!o.encoding_needed) {
            // -vtag / -atag, when given, were stored with the stream's settings.
            uint32_t tag = o.enc ? o.enc->codec_tag : 0;
            if (avcodec_parameters_copy(o.st->codecpar, ipar) < 0 || !keep_display_matrix(i.st, o.st)) return false;
            const AVOutputFormat* ofmt = r.outputs[o.file_index].ctx->oformat;
            unsigned int found = 0;
            if (tag == 0) {
                tag = ipar->codec_tag;
                // A tag the container does not know for this codec is left to the container.
                if (ofmt->codec_tag && (!av_codec_get_tag2(ofmt->codec_tag, ipar->codec_id, &found) ||
                                        av_codec_get_id(ofmt->codec_tag, tag) != ipar->codec_id))
                    tag = 0;
            }
            o.st->codecpar->codec_tag = tag;
            o.st->time_base = i.st->time_base;
            if (type == AVMEDIA_TYPE_AUDIO) {
                i.last_sample_rate = ipar->sample_rate;
                i.last_channels = ipar->ch_layout.nb_channels;
                i.last_layout = plain_layout(ipar->ch_layout);
            } else if (type == AVMEDIA_TYPE_VIDEO) {
                AVRational rate = i.st->avg_frame_rate.num > 0 ? i.st->avg_frame_rate : i.st->r_frame_rate;
                o.st->avg_frame_rate = rate;
                o.st->r_frame_rate = rate;
                o.rate = rate;
                size_t need = static_cast<size_t>(ipar->width > 0 ? ipar->width : 0) *
                              static_cast<size_t>(ipar->height > 0 ? ipar->height : 0) * 4;
                if (need > buffer_size) buffer_size = need;
            }
        } else if (type == AVMEDIA_TYPE_AUDIO) {
            i.decoding_needed = true;
            int rate = i.dec ? i.dec->sample_rate : ipar->sample_rate;
            AVChannelLayout layout = plain_layout(i.dec ? i.dec->ch_layout : ipar->ch_layout);
            int effective = 0;
            if (rate > 0 && layout.nb_channels > 0) {
                AudioConversion c;
                if (!decide_audio_conversion(o, i, rate, layout, &c)) {
                    msg("Can't resample.  Aborting.\n");
                    return false;
                }
                apply_audio_conversion(o, c);
                effective = i.downmix_channels > 0 ? i.downmix_channels : layout.nb_channels;
            }
            i.last_sample_rate = rate;
            i.last_channels = effective;
            if (effective > 0 && effective != layout.nb_channels) av_channel_layout_default(&i.last_layout, effective);
            else i.last_layout = layout;
        } else if (type == AVMEDIA_TYPE_VIDEO) {
            i.decoding_needed = true;
            int iw = i.dec ? i.dec->width : ipar->width;
            int ih = i.dec ? i.dec->height : ipar->height;
            i.upright.set_orientation(stream_orientation(i.st));
            upright_size(i.upright.orientation(), &iw, &ih);
            if (!configure_video_geometry(o, iw, ih)) {
                msg("A>Could not allocate picture for output stream #%d.%d\n", o.file_index, o.stream_index);
                return false;
            }
            size_t need = static_cast<size_t>(o.enc->width > 0 ? o.enc->width : 0) *
                          static_cast<size_t>(o.enc->height > 0 ? o.enc->height : 0) * 4;
            if (need > buffer_size) buffer_size = need;
            if ((o.enc->flags & (AV_CODEC_FLAG_PASS1 | AV_CODEC_FLAG_PASS2)) && !open_log_for_pass(o, static_cast<int>(n)))
                return false;
        } else {
            msg("Abort at %s:%d\n", __FILE__, __LINE__);
            return false;
        }
    }

    // The silent track of a "psp" output without audio.
    for (size_t f = 0; f < r.outputs.size(); ++f) {
        const AVFormatContext* oc = r.outputs[f].ctx.get();
        if (!oc || !oc->oformat || strcmp(oc->oformat->name, "psp") != 0) continue;
        bool has_video = false, has_audio = false;
        for (const OutputStreamState& o : tc.ost) {
            if (o.file_index != static_cast<int>(f)) continue;
            AVMediaType t = o.enc ? o.enc->codec_type : stream_type(o.st);
            has_video |= t == AVMEDIA_TYPE_VIDEO;
            has_audio |= t == AVMEDIA_TYPE_AUDIO;
        }
        if (has_video && !has_audio && !add_silent_track(tc, static_cast<int>(f))) {
            msg("A>Could not add a silent audio track to output file #%d\n", static_cast<int>(f));
            return false;
        }
    }

    // 5. The encode buffer: the send/receive API hands out packets the library
    // allocates, so only the process-wide size rule is kept.
    process().encode_buffer_size = buffer_size;

    // The colour description of SD outputs made from HD (BT.709) or HDR
    // sources, whose pictures are converted to the BT.601 matrix a PSP
    // decodes them with: BT.709 primaries and transfer, BT.601 matrix. Other
    // outputs stay undescribed, as they always were.
    for (OutputStreamState& o : tc.ost) {
        if (!o.encoding_needed || !o.enc || o.enc->codec_type != AVMEDIA_TYPE_VIDEO || o.source < 0) continue;
        const AVCodecParameters* in = tc.ist[o.source].st->codecpar;
        const int trc = av::raw_value(in->color_trc), primaries = av::raw_value(in->color_primaries);
        const bool hdr = s.tone_map && (trc == AVCOL_TRC_SMPTE2084 || trc == AVCOL_TRC_ARIB_STD_B67 ||
                                        primaries == AVCOL_PRI_BT2020);
        const bool sd = o.enc->width <= 720 && o.enc->height <= 576;
        if (!sd || !(hdr || hd_matrix(av::raw_value(in->color_space), in->height)))
            continue;
        o.enc->color_primaries = AVCOL_PRI_BT709;
        o.enc->color_trc = AVCOL_TRC_BT709;
        o.enc->colorspace = AVCOL_SPC_SMPTE170M;
        o.enc->color_range = AVCOL_RANGE_MPEG;
    }

    // 6. Description of every output (with the encoder parameters as they
    // stand, so the listing shows them).
    for (OutputStreamState& o : tc.ost)
        if (o.encoding_needed && avcodec_parameters_from_context(o.st->codecpar, o.enc) < 0) return false;
    for (size_t f = 0; f < r.outputs.size(); ++f)
        av_dump_format(r.outputs[f].ctx.get(), static_cast<int>(f), r.outputs[f].filename.c_str(), 1);

    // 7. Stream mapping.
    if (s.verbose >= 0) {
        msg("Stream mapping:\n");
        for (const OutputStreamState& o : tc.ost) {
            if (o.source < 0) continue;
            const InputStreamState& i = tc.ist[o.source];
            msg("  Stream #%d.%d -> #%d.%d\n", i.file_index, i.stream_index, o.file_index, o.stream_index);
        }
    }

    // 8. Encoders.
    for (OutputStreamState& o : tc.ost)
        if (o.encoding_needed && !open_encoder(o)) return false;

    // 9. Decoders.
    const bool threaded = can_run_threaded(tc);
    for (InputStreamState& i : tc.ist) {
        if (!i.decoding_needed) continue;
        lighten_decoding(tc, i);
        if (!open_decoder(i, threaded)) return false;
    }

    // Streams that say they are progressive but whose first pictures show
    // combing (interlaced video stored as progressive) are deinterlaced
    // under -deint auto as streams flagged interlaced are.
    if (!s.do_deinterlace && (s.deinterlace_mode.empty() || s.deinterlace_mode == "auto")) {
        for (InputStreamState& i : tc.ist) {
            if (!i.decoding_needed || !i.dec || i.dec->codec_type != AVMEDIA_TYPE_VIDEO) continue;
            const int order = av::raw_value(i.st->codecpar->field_order);
            if ((order != AV_FIELD_UNKNOWN && order != AV_FIELD_PROGRESSIVE) || !may_hide_fields(i.dec->height))
                continue;
            const std::string& path = r.inputs[i.file_index].opened_path;
            if (path.empty()) continue;
            const CombingSample sample = sample_combing(path, i.stream_index, 36, i.st->codecpar);
            if (!sample.combed()) continue;
            i.deint_decided = 1;
            i.deint_parity = 2 * sample.bottom_first > sample.interlaced ? 1 : 0;
            if (s.verbose > 0)
                msg("Stream #%d.%d is stored as progressive but its pictures are interlaced (%d of %d): deinterlaced\n",
                    i.file_index, i.stream_index, sample.interlaced, sample.pictures);
        }
    }

    // 10. Initial timestamps.
    for (InputStreamState& i : tc.ist) {
        const InputFile& in = r.inputs[i.file_index];
        i.pts = 0;
        i.next_pts = i.st->start_time != AV_NOPTS_VALUE
                         ? av_rescale_q(i.st->start_time, i.st->time_base, AV_TIME_BASE_Q)
                         : 0;
        if (in.ts_offset != 0) i.next_pts = AV_NOPTS_VALUE;
        i.at_start = true;
        i.clock = InputStreamState::PictureClock{};
        i.clock.next_pts = i.next_pts;
        i.clock.ts_offset = tc.files[i.file_index].ts_offset;
        i.frame = av::make_frame();
        if (!i.frame) return false;
    }

    // Subtitles drawn onto the pictures, when asked for.
    set_up_subtitle_burn(tc);

    // 11. Metadata maps.
    for (const MetaDataMap& m : s.meta_data_maps) {
        if (m.out_file < 0 || m.out_file >= static_cast<int>(r.outputs.size())) {
            msg("A>Invalid output file index %d map_meta_data(%d,%d)\n", m.out_file, m.out_file, m.in_file);
            return false;
        }
        if (m.in_file < 0 || m.in_file >= static_cast<int>(r.inputs.size())) {
            msg("A>Invalid input file index %d map_meta_data(%d,%d)\n", m.in_file, m.out_file, m.in_file);
            return false;
        }
        av_dict_copy(&r.outputs[m.out_file].ctx->metadata, r.inputs[m.in_file].ctx->metadata, 0);
    }

    // 12. Headers. The container takes its stream parameters from the
    // encoders; the "psp" writer records the average frame rate and the bit
    // rates in its profile box.
    for (OutputStreamState& o : tc.ost) {
        if (!o.encoding_needed) continue;
        const OutputFile& of = r.outputs[o.file_index];
        if (avcodec_parameters_from_context(o.st->codecpar, o.enc) < 0) return false;
        o.st->time_base = o.enc->time_base;
        if (o.enc->codec_type == AVMEDIA_TYPE_VIDEO) {
            o.rate = o.enc->framerate;
            o.st->avg_frame_rate = o.enc->framerate;
            o.st->r_frame_rate = o.enc->framerate;
            o.st->sample_aspect_ratio = o.enc->sample_aspect_ratio;
            if (of.header_video_bit_rate > 0) o.st->codecpar->bit_rate = of.header_video_bit_rate;
        } else if (o.enc->codec_type == AVMEDIA_TYPE_AUDIO) {
            if (of.header_audio_bit_rate > 0) o.st->codecpar->bit_rate = of.header_audio_bit_rate;
        }
    }
    tc.header_written.assign(r.outputs.size(), false);
    tc.write_failed.assign(r.outputs.size(), false);
    for (size_t f = 0; f < r.outputs.size(); ++f) {
        int written;
        {
            ProfileTimer t(process().profile.open_us);
            written = avformat_write_header(r.outputs[f].ctx.get(), nullptr);
        }
        if (written < 0) {
            // A byte stream that could not be written (a full disk) is named
            // with the system's reason first, not taken for bad parameters.
            AVIOContext* pb = r.outputs[f].ctx->pb;
            if (pb && pb->error < 0) output_write_failed(tc, f, pb->error);
            msg("A>Could not write header for output file #%d (incorrect codec parameters ?)\n", static_cast<int>(f));
            return false;
        }
        tc.header_written[f] = true;
    }
    return true;
}

}  // namespace

bool decide_audio_conversion(const OutputStreamState& o, InputStreamState& i, int rate, const AVChannelLayout& layout,
                             AudioConversion* out) {
    const int co = o.enc->ch_layout.nb_channels;
    const int ro = o.enc->sample_rate;
    int ci = layout.nb_channels;
    AVChannelLayout in_layout = plain_layout(layout);
    if (ci != co && co > 0 && i.dec && is_ac3_or_dts(i.dec->codec_id)) {
        // The decoder mixes down itself.
        request_downmix(i, co, nullptr);
        ci = co;
        av_channel_layout_default(&in_layout, co);
    }
    out->resample = !(ci == co && rate == ro);
    if (settings().audio_sync_method > 1) out->resample = true;
    out->resampler.reset();
    out->in_rate = rate;
    out->in_channels = ci;
    if (!out->resample) return true;
    out->resampler = make_s16_converter(in_layout, rate, co, ro);
    return out->resampler != nullptr;
}

void apply_audio_conversion(OutputStreamState& o, AudioConversion& c) {
    o.audio_resample = c.resample;
    o.resampler = std::move(c.resampler);
    o.conv_in_rate = c.in_rate;
    o.conv_in_channels = c.in_channels;
}

av::SwrPtr make_s16_converter(const AVChannelLayout& in_layout, int in_rate, int out_channels, int out_rate) {
    // A damaged header can claim any rate or channel count; the resampler's
    // filter tables grow with the rate ratio, so absurd values are refused
    // instead of taking gigabytes.
    constexpr int kMaxRate = 1000000, kMaxChannels = 64;
    const int ci = in_layout.nb_channels;
    if (in_rate <= 0 || in_rate > kMaxRate || out_rate <= 0 || out_rate > kMaxRate || ci <= 0 ||
        ci > kMaxChannels || out_channels <= 0 || out_channels > kMaxChannels)
        return nullptr;
    AVChannelLayout out_layout{}, in_copy = in_layout;  // the library takes non-const layouts
    av_channel_layout_default(&out_layout, out_channels);
    SwrContext* swr = nullptr;
    if (swr_alloc_set_opts2(&swr, &out_layout, AV_SAMPLE_FMT_S16, out_rate, &in_copy, AV_SAMPLE_FMT_S16, in_rate,
                            0, nullptr) < 0)
        return nullptr;
    av::SwrPtr owned(swr);
    if (swr_init(swr) < 0) return nullptr;
    return owned;
}

// The messages of a run that may be made again are kept (engine_main.cpp).
// From the packet loop on, only a run whose decoders work on threads of their
// own goes on keeping them; the second making says what the first said
// before its loop (an output that the first one wrote is no longer new).
void messages_before_loop(const Transcode& tc) {
    if (!keeping_run_messages()) return;
    ProcessState& ps = process();
    if (ps.decoders_on_one_thread) {
        take_kept_messages();
        write_kept_messages(ps.messages_before_loop);
        return;
    }
    const bool threads = std::any_of(tc.ist.begin(), tc.ist.end(), [](const InputStreamState& i) { return i.decoder_threads(); });
    if (!threads) {
        write_kept_messages(take_kept_messages());
        return;
    }
    ps.messages_before_loop = kept_messages();
    ps.watching_decoder_threads = true;
}

int run_transcode() {
    process().stop_flag = 0;
    Transcode tc;
    tc.pkt = av::make_packet();
    tc.out_pkt = av::make_packet();
    tc.audio_pkt = av::make_packet();
    RunState& r = run();
    int result = -1;
    if (tc.pkt && tc.out_pkt && tc.audio_pkt && set_up(tc)) {
        messages_before_loop(tc);
        packet_loop(tc);  // loop, end-of-stream flushing
        result = 0;
    }
    // Trailers (also after a failure once a header is out, so those files stay
    // readable), final report; then every output's byte stream is closed, and
    // an output that could not be finished (its header or a write failed) is
    // removed.
    if (tc.write_failed.size() < r.outputs.size()) tc.write_failed.resize(r.outputs.size(), false);
    for (size_t f = 0; f < tc.header_written.size(); ++f)
        if (tc.header_written[f] && !tc.write_failed[f]) {
            ProfileTimer t(process().profile.open_us);
            int ret = av_write_trailer(r.outputs[f].ctx.get());
            AVIOContext* pb = r.outputs[f].ctx->pb;
            if (ret >= 0 && pb && pb->error < 0) ret = pb->error;
            if (ret < 0) output_write_failed(tc, f, ret);
            else if (!write_output_psp_date(r.outputs[f]))
                msg("A>%s: the date could not be written into the title box\n", r.outputs[f].filename.c_str());
        }
    process().watching_decoder_threads = false;
    if (result == 0) print_report(tc, true);
    for (size_t f = 0; f < r.outputs.size(); ++f) finish_output_file(tc, f);
    for (size_t f = 0; f < tc.write_failed.size(); ++f)
        if (tc.write_failed[f]) result = kOutputWriteFailed;
    // Release: the two-pass input belongs to this run. Encoders and decoders
    // are closed here, after the trailers and the final report, so their
    // closing messages belong to this transcode.
    for (OutputStreamState& o : tc.ost) {
        if (o.enc && o.enc->stats_in == o.stats_in.get()) o.enc->stats_in = nullptr;
        o.enc = nullptr;
    }
    for (InputStreamState& i : tc.ist) i.dec = nullptr;
    for (OutputFile& of : r.outputs)
        for (OutputStreamSetup& os : of.streams) os.enc.reset();
    for (InputFile& in : r.inputs)
        for (InputStreamSetup& is : in.streams) is.dec.reset();
    return result;
}

}  // namespace engine
