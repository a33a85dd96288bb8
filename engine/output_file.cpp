// add_output_file: declares one output with its streams and configured
// encoder contexts, and opens its byte stream. Every failure is fatal.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include "engine_state.h"
#include "files.h"
#include "h264_cpu.h"
#include "messages.h"
#include "option_handlers.h"
#include "psp_title.h"
#include "transcode_internal.h"

namespace engine {

namespace {

namespace fs = std::filesystem;

constexpr int kQp2Lambda = 118;
constexpr size_t kMaxMetaText = 511;
constexpr size_t kMaxFileName = 1023;

std::vector<std::string> g_announced_inputs;

// Containers whose streams carry their codec set-up in the header.
bool wants_global_header(const AVOutputFormat* fmt) {
    static const char* const kNames[] = {"mp4", "mov", "3gp", "asf", "psp", "kddi", "docomo", "3g2"};
    for (const char* n : kNames)
        if (strcmp(fmt->name, n) == 0) return true;
    return (fmt->flags & AVFMT_GLOBALHEADER) != 0;
}

// The format's default codec for a file name. PSP files are MPEG-4 Part 2
// video with AAC audio, whatever encoder the library would prefer for "psp".
AVCodecID default_codec(const AVOutputFormat* fmt, const std::string& name, AVMediaType type) {
    if (strcmp(fmt->name, "psp") == 0) return type == AVMEDIA_TYPE_VIDEO ? AV_CODEC_ID_MPEG4 : AV_CODEC_ID_AAC;
    return av_guess_codec(fmt, nullptr, name.c_str(), nullptr, type);
}

bool same_file(const std::string& a, const std::string& b) {
    if (a.empty() || b.empty()) return false;
    std::error_code ec;
    return fs::equivalent(a, b, ec) && !ec;
}

// The file behind a name given to -i: itself, and for a script the source it names.
std::vector<std::string> files_read_by(const std::string& input_name) {
    std::vector<std::string> files;
    const std::string self = local_file_path(input_name == "-" ? "pipe:" : input_name);
    if (!self.empty()) files.push_back(self);
    for (const InputFile& in : run().inputs)
        if (in.name == input_name && !in.opened_path.empty()) files.push_back(in.opened_path);
    return files;
}

// Never write over a file this run reads.
void refuse_overwriting_an_input(const std::string& name) {
    const std::string out = local_file_path(name);
    if (out.empty()) return;
    std::vector<std::string> names = g_announced_inputs;
    for (const InputFile& in : run().inputs) names.push_back(in.name);
    for (const std::string& in : names) {
        for (const std::string& f : files_read_by(in))
            if (same_file(out, f)) fatal("A>Output file '%s' is the same as input file '%s'\n", name.c_str(), in.c_str());
    }
}

void apply_existing_file_rule(const std::string& name) {
    const EngineSettings& s = settings();
    if (s.file_overwrite) return;
    const bool plain = name.find(':') == std::string::npos || name.rfind("file:", 0) == 0;
    if (!plain) return;
    const std::string path = name.rfind("file:", 0) == 0 ? name.substr(5) : name;
    std::error_code ec;
    if (!fs::exists(path, ec)) return;
    if (s.using_stdin) fatal("A>File '%s' already exists. Exiting.\n", name.c_str());
    // Nobody can answer in this engine: the answer is taken as yes.
    msg("File '%s' already exists. Overwrite ? [y/N] ", name.c_str());
}

// Private encoder options go into the stream's option dictionary, and only
// where the chosen encoder has an option of that name.
// Collects the encoder's private options straight into the stream's own
// dictionary, so a fatal option error later in the set-up leaks nothing.
struct PrivateOptions {
    const AVCodec* codec;
    av::DictPtr& dict;
    void set(const char* key, const std::string& value) const {
        if (codec && codec->priv_class && av_opt_find(const_cast<const AVClass**>(&codec->priv_class), key, nullptr, 0, AV_OPT_SEARCH_FAKE_OBJ)) {
            AVDictionary* d = dict.release();
            av_dict_set(&d, key, value.c_str(), 0);
            dict.reset(d);
        }
    }
    void set_int(const char* key, long long v) const { set(key, std::to_string(v)); }
    void set_float(const char* key, double v) const {
        char t[64];
        snprintf(t, sizeof t, "%.9g", v);
        set(key, t);
    }
};

void parse_rc_override(const std::string& text, AVCodecContext* enc) {
    std::vector<RcOverride> list;
    const char* p = text.c_str();
    while (p && *p) {
        int start = 0, end = 0, q = 0;
        if (sscanf(p, "%d,%d,%d", &start, &end, &q) != 3) fatal("A>error parsing rc_override\n");
        RcOverride o{};
        o.start_frame = start;
        o.end_frame = end;
        if (q > 0) {
            o.qscale = q;
            o.quality_factor = 1.0f;
        } else {
            o.qscale = 0;
            o.quality_factor = -q / 100.0f;
        }
        list.push_back(o);
        p = strchr(p, '/');
        if (p) ++p;
    }
    if (list.empty()) return;
    enc->rc_override = static_cast<RcOverride*>(av_malloc_array(list.size(), sizeof(RcOverride)));
    if (!enc->rc_override) fatal("A>error parsing rc_override\n");
    memcpy(enc->rc_override, list.data(), list.size() * sizeof(RcOverride));
    enc->rc_override_count = static_cast<int>(list.size());
}

uint16_t* copy_matrix(const std::vector<uint16_t>& m) {
    if (m.size() != 64) return nullptr;
    auto* out = static_cast<uint16_t*>(av_malloc(64 * sizeof(uint16_t)));
    if (out) memcpy(out, m.data(), 64 * sizeof(uint16_t));
    return out;
}

AVPixelFormat choose_pixel_format(const AVCodec* codec, AVCodecID id) {
    const EngineSettings& s = settings();
    if (s.single_jpeg) return AV_PIX_FMT_YUVJ420P;
    AVPixelFormat fmt = s.frame_pix_fmt;
    if (codec && codec->pix_fmts) {
        bool listed = false;
        for (const AVPixelFormat* p = codec->pix_fmts; *p != AV_PIX_FMT_NONE; ++p)
            if (*p == fmt) listed = true;
        if (!listed) fmt = codec->pix_fmts[0];
    }
    if (fmt == AV_PIX_FMT_NONE) fmt = AV_PIX_FMT_YUV420P;
    // The H.264 encoder takes most layouts a decoder gives (10-bit, 4:2:2,
    // 4:4:4, full range, grey), each in a profile of its own that players
    // for Main and Baseline refuse: unless a format was asked for, its
    // pictures are 8-bit 4:2:0 in the video range like every other output's.
    if (id == AV_CODEC_ID_H264 && s.frame_pix_fmt_from_input && fmt != AV_PIX_FMT_YUV420P && codec &&
        codec->pix_fmts) {
        for (const AVPixelFormat* p = codec->pix_fmts; *p != AV_PIX_FMT_NONE; ++p)
            if (*p == AV_PIX_FMT_YUV420P) fmt = AV_PIX_FMT_YUV420P;
    }
    // The JPEG encoder takes limited-range YUV only as a non-standard
    // extension; use the full-range formats that baseline decoders read.
    if (id == AV_CODEC_ID_MJPEG) {
        if (fmt == AV_PIX_FMT_YUV420P) fmt = AV_PIX_FMT_YUVJ420P;
        if (fmt == AV_PIX_FMT_YUV422P) fmt = AV_PIX_FMT_YUVJ422P;
        if (fmt == AV_PIX_FMT_YUV444P) fmt = AV_PIX_FMT_YUVJ444P;
    }
    return fmt;
}

// Old motion estimation methods (1 zero, 2 full, 3 log, 4 phods, 5 epzs,
// 6 x1) onto the encoders' "motion_est" names; full, log and phods have no
// counterpart and take the nearest remaining search, epzs.
const char* motion_est_name(int method) {
    switch (method) {
    case 1: return "zero";
    case 6: return "xone";
    default: return "epzs";
    }
}

AVStream* new_stream(AVFormatContext* oc) {
    AVStream* st = avformat_new_stream(oc, nullptr);
    if (!st) fatal("A>Could not alloc stream\n");
    return st;
}

av::CodecContextPtr new_encoder_context(const AVCodec* codec) {
    av::CodecContextPtr enc(avcodec_alloc_context3(codec));
    if (!enc) fatal("A>Could not alloc stream\n");
    return enc;
}

// The encoder of a new output stream: the one named by -vcodec/-acodec, else
// the container's default for this file name. Creates the stream's encoder
// context of that type and returns the codec identifier.
AVCodecID choose_encoder(OutputStreamSetup& os, const AVOutputFormat* fmt, const std::string& name, AVMediaType type,
                         AVCodecID forced_id, const AVCodec* forced_encoder) {
    const AVCodecID id = forced_id != AV_CODEC_ID_NONE ? forced_id : default_codec(fmt, name, type);
    os.codec = forced_encoder ? forced_encoder : avcodec_find_encoder(id);
    os.enc = new_encoder_context(os.codec);
    os.enc->codec_type = type;
    os.enc->codec_id = id;
    return id;
}

// The H.264 encoder of the library (libx264), which has a speed preset and
// its own settings string.
bool is_h264_encoder(const AVCodec* codec) { return codec && strcmp(codec->name, "libx264") == 0; }

// The H.264 encoder keeps its own defaults and its preset for everything the
// MPEG-family settings of this engine mean differently there (quantiser
// range and steps, group size, motion search, masking): only the rates, the
// flags, the thread count, profile and level, and what was set explicitly
// are handed over. Its settings string comes last and wins.
void configure_h264_encoder(AVCodecContext* enc, const PrivateOptions& priv) {
    const EngineSettings& s = settings();
    const EngineSettings initial{};
    if (s.intra_only)
        enc->gop_size = 1;
    else if (s.gop_size != initial.gop_size)
        enc->gop_size = s.gop_size;
    if (s.b_frames) enc->max_b_frames = s.b_frames;
    if (s.video_qscale != 0.0f) {
        enc->flags |= AV_CODEC_FLAG_QSCALE;
        enc->global_quality = static_cast<int>(s.video_qscale * kQp2Lambda);
    }
    if (s.video_qmin != initial.video_qmin) enc->qmin = s.video_qmin;
    if (s.video_qmax != initial.video_qmax) enc->qmax = s.video_qmax;
    if (s.bitexact) enc->flags |= AV_CODEC_FLAG_BITEXACT;
    if (s.do_psnr) enc->flags |= AV_CODEC_FLAG_PSNR;
    if (s.closed_gop) enc->flags |= AV_CODEC_FLAG_CLOSED_GOP;
    if (s.do_interlace_dct) enc->flags |= AV_CODEC_FLAG_INTERLACED_DCT;
    if (s.do_interlace_me) enc->flags |= AV_CODEC_FLAG_INTERLACED_ME;
    if (s.do_pass == 1) enc->flags |= AV_CODEC_FLAG_PASS1;
    if (s.do_pass == 2) enc->flags |= AV_CODEC_FLAG_PASS2;
    if (s.use_trell) enc->trellis = 1;
    enc->rc_max_rate = s.video_rc_max_rate;
    enc->rc_min_rate = s.video_rc_min_rate;
    enc->rc_buffer_size = s.video_rc_buffer_size;
    if (s.me_range) enc->me_range = s.me_range;
    enc->profile = s.video_profile;  // -99 leaves it to the encoder
    enc->level = s.video_level;
    enc->strict_std_compliance = s.strict;
    enc->debug = s.debug;
    enc->thread_count = s.thread_count;
    if (!s.video_preset.empty()) priv.set("preset", s.video_preset);
    // Without the library's AVX-512 routines a conversion writes the same
    // bytes however many came before it in this process.
    std::string params = h264_cpu_setting();
    if (!s.x264_params.empty()) params += (params.empty() ? "" : ":") + s.x264_params;
    if (!params.empty()) priv.set("x264-params", params);
}

// The video encoder parameters, mapped onto this codec library. Settings with
// no counterpart in it are accepted and stored but not handed over:
// -me_threshold and -mb_threshold (removed from the encoders), -vismv (motion
// vectors are drawn by a filter now), -ssm/-umv/-aiv/-obmc except on the H.263+
// encoder, and -qprd/-cbp/-mv0/-naq/-sgop except on the MPEG-family encoders.
void configure_video_encoder(OutputStreamSetup& os, const AVOutputFormat* fmt, const std::string& name) {
    const EngineSettings& s = settings();
    const AVCodecID id = choose_encoder(os, fmt, name, AVMEDIA_TYPE_VIDEO, s.video_codec_id, s.video_encoder);
    const AVCodec* codec = os.codec;
    AVCodecContext* enc = os.enc.get();
    PrivateOptions priv{codec, os.codec_opts};

    // Frame rate, nearest supported one where the encoder has a list.
    AVRational rate = s.frame_rate;
    if (codec && codec->supported_framerates)
        rate = codec->supported_framerates[av_find_nearest_q_idx(rate, codec->supported_framerates)];
    enc->framerate = rate;
    enc->time_base = av_inv_q(rate);
    os.st->time_base = enc->time_base;  // a hint; the muxer may choose its own
    os.st->avg_frame_rate = rate;

    // Encoded size includes the pad bands.
    enc->width = padded_size(s.frame_width, s.frame_padleft, s.frame_padright);
    enc->height = padded_size(s.frame_height, s.frame_padtop, s.frame_padbottom);
    AVRational sar{0, 1};
    if (s.frame_aspect_ratio > 0 && s.frame_width > 0 && s.frame_height > 0)
        sar = av_d2q(double(s.frame_aspect_ratio) * s.frame_height / s.frame_width, 255);
    enc->sample_aspect_ratio = sar;
    os.st->sample_aspect_ratio = sar;
    enc->pix_fmt = choose_pixel_format(codec, id);

    enc->bit_rate = s.video_bit_rate;
    if (is_h264_encoder(codec)) {
        configure_h264_encoder(enc, priv);
        return;
    }
    enc->bit_rate_tolerance = s.video_bit_rate_tolerance;
    enc->gop_size = s.intra_only ? 0 : s.gop_size;
    if (s.video_qscale != 0.0f || s.same_quality) {
        enc->flags |= AV_CODEC_FLAG_QSCALE;
        enc->global_quality = static_cast<int>(s.video_qscale * kQp2Lambda);
    }
    os.quality = s.video_qscale * kQp2Lambda;
    os.same_quality = s.same_quality != 0;
    enc->intra_matrix = copy_matrix(s.intra_matrix);
    enc->inter_matrix = copy_matrix(s.inter_matrix);

    // Flags.
    if (s.bitexact) enc->flags |= AV_CODEC_FLAG_BITEXACT;
    if (s.do_psnr) enc->flags |= AV_CODEC_FLAG_PSNR;
    if (s.use_4mv) enc->flags |= AV_CODEC_FLAG_4MV;
    if (s.use_qpel) enc->flags |= AV_CODEC_FLAG_QPEL;
    if (s.use_loop) enc->flags |= AV_CODEC_FLAG_LOOP_FILTER;
    if (s.closed_gop) enc->flags |= AV_CODEC_FLAG_CLOSED_GOP;
    if (s.do_interlace_dct) enc->flags |= AV_CODEC_FLAG_INTERLACED_DCT;
    if (s.do_interlace_me) enc->flags |= AV_CODEC_FLAG_INTERLACED_ME;
    if (s.use_aic) enc->flags |= AV_CODEC_FLAG_AC_PRED;
    if (s.do_pass == 1) enc->flags |= AV_CODEC_FLAG_PASS1;
    if (s.do_pass == 2) enc->flags |= AV_CODEC_FLAG_PASS2;
    if (s.no_output) enc->flags2 |= AV_CODEC_FLAG2_NO_OUTPUT;
    if (s.use_trell) enc->trellis = 1;
    if (s.use_umv) priv.set_int("umv", 1);
    if (s.use_ss) priv.set_int("structured_slices", 1);
    if (s.use_aiv) priv.set_int("aiv", 1);
    if (s.use_obmc) priv.set_int("obmc", 1);
    if (s.use_part) priv.set_int("data_partitioning", 1);
    if (s.use_alt_scan) priv.set_int("alternate_scan", 1);
    if (s.use_scan_offset) priv.set_int("scan_offset", 1);
    std::string mpv_flags;
    if (s.use_qprd) mpv_flags += "+qp_rd";
    if (s.use_cbprd) mpv_flags += "+cbp_rd";
    if (s.use_mv0) mpv_flags += "+mv0";
    if (s.use_naq) mpv_flags += "+naq";
    if (s.strict_gop) mpv_flags += "+strict_gop";
    if (!mpv_flags.empty()) priv.set("mpv_flags", mpv_flags);

    // Macroblock decision and compare functions.
    enc->mb_decision = s.mb_decision;
    enc->mb_cmp = s.mb_cmp;
    enc->ildct_cmp = s.ildct_cmp;
    enc->me_sub_cmp = s.sub_cmp;
    enc->me_cmp = s.cmp;
    enc->me_pre_cmp = s.pre_cmp;
    if (s.pre_me) priv.set_int("mepre", s.pre_me);

    // Masking.
    enc->lumi_masking = s.lumi_mask;
    enc->dark_masking = s.dark_mask;
    enc->spatial_cplx_masking = s.scplx_mask;
    enc->temporal_cplx_masking = s.tcplx_mask;
    enc->p_masking = s.p_mask;
    if (s.qns) priv.set_int("quantizer_noise_shaping", s.qns);

    if (s.b_frames) {
        enc->max_b_frames = s.b_frames;
        priv.set_int("b_strategy", 0);
    }

    // Quantiser control. Private options are handed over when they differ
    // from their initial values, which equal the MPEG-family encoders' own
    // defaults (other encoders give these names other meanings and defaults).
    const EngineSettings initial{};
    enc->qmin = s.video_qmin;
    enc->qmax = s.video_qmax;
    if (s.video_lmin != initial.video_lmin) priv.set_int("lmin", s.video_lmin);
    if (s.video_lmax != initial.video_lmax) priv.set_int("lmax", s.video_lmax);
    enc->mb_lmin = s.video_mb_lmin;
    enc->mb_lmax = s.video_mb_lmax;
    enc->max_qdiff = s.video_qdiff;
    enc->qblur = s.video_qblur;
    enc->qcompress = s.video_qcomp;
    if (s.video_qsquish != initial.video_qsquish) priv.set_float("qsquish", s.video_qsquish);
    if (s.luma_elim_threshold) priv.set_int("luma_elim_threshold", s.luma_elim_threshold);
    if (s.chroma_elim_threshold) priv.set_int("chroma_elim_threshold", s.chroma_elim_threshold);
    if (s.video_rc_eq != initial.video_rc_eq) priv.set("rc_eq", s.video_rc_eq);
    if (s.video_rc_initial_cplx != initial.video_rc_initial_cplx)
        priv.set_float("rc_init_cplx", s.video_rc_initial_cplx);
    enc->i_quant_factor = s.video_i_qfactor;
    enc->b_quant_factor = s.video_b_qfactor;
    enc->i_quant_offset = s.video_i_qoffset;
    enc->b_quant_offset = s.video_b_qoffset;
    if (s.video_intra_quant_bias != initial.video_intra_quant_bias) priv.set_int("ibias", s.video_intra_quant_bias);
    if (s.video_inter_quant_bias != initial.video_inter_quant_bias) priv.set_int("pbias", s.video_inter_quant_bias);
    // Rate-control buffer aggressivity 1.0 is the encoders' default already.

    // Rate control.
    enc->rc_max_rate = s.video_rc_max_rate;
    enc->rc_min_rate = s.video_rc_min_rate;
    enc->rc_buffer_size = s.video_rc_buffer_size;
    enc->rc_initial_buffer_occupancy = static_cast<int>(int64_t(s.video_rc_buffer_size) * 3 / 4);
    if (!s.video_rc_override_string.empty()) parse_rc_override(s.video_rc_override_string, enc);

    // Everything else.
    enc->dct_algo = s.dct_algo;
    enc->idct_algo = s.idct_algo;
    enc->intra_dc_precision = s.intra_dc_precision - 8;
    enc->strict_std_compliance = s.strict;
    if (s.error_rate) priv.set_int("error_rate", s.error_rate);
    if (s.noise_reduction) priv.set_int("noise_reduction", s.noise_reduction);
    if (s.sc_threshold) priv.set_int("sc_threshold", s.sc_threshold);
    enc->me_range = s.me_range;
    if (s.coder) priv.set_int("coder", s.coder);
    if (s.context) priv.set_int("context", s.context);
    if (s.predictor) priv.set_int("pred", s.predictor);
    enc->profile = s.video_profile;  // -99 is the library's "unknown" too
    enc->level = s.video_level;
    enc->nsse_weight = s.nsse_weight;
    enc->me_subpel_quality = s.subpel_quality;
    if (s.frame_skip_threshold) priv.set_int("skip_threshold", s.frame_skip_threshold);
    if (s.frame_skip_factor) priv.set_int("skip_factor", s.frame_skip_factor);
    if (s.frame_skip_exp) priv.set_int("skip_exp", s.frame_skip_exp);
    if (s.frame_skip_cmp != initial.frame_skip_cmp) priv.set_int("skip_cmp", s.frame_skip_cmp);
    enc->debug = s.debug;
    enc->thread_count = s.thread_count;
    if (s.me_method != initial.me_method) priv.set("motion_est", motion_est_name(s.me_method));
    if (s.packet_size) priv.set_int("ps", s.packet_size);  // RTP payload size
}

void configure_audio_encoder(OutputStreamSetup& os, const AVOutputFormat* fmt, const std::string& name) {
    const EngineSettings& s = settings();
    const AVCodecID id = choose_encoder(os, fmt, name, AVMEDIA_TYPE_AUDIO, s.audio_codec_id, s.audio_encoder);
    const AVCodec* codec = os.codec;
    AVCodecContext* enc = os.enc.get();
    enc->bit_rate = s.audio_bit_rate;
    enc->strict_std_compliance = s.strict;
    enc->thread_count = s.thread_count;
    int channels = s.audio_channels;
    if (channels > 2 && id != AV_CODEC_ID_AC3 && id != AV_CODEC_ID_DTS) channels = 2;
    av_channel_layout_uninit(&enc->ch_layout);
    av_channel_layout_default(&enc->ch_layout, channels);
    enc->sample_rate = s.audio_sample_rate;
    enc->sample_fmt = codec && codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
    if (enc->sample_rate > 0) {
        enc->time_base = AVRational{1, enc->sample_rate};
        os.st->time_base = enc->time_base;
    }
}

void clear_output_settings() {
    EngineSettings& s = settings();
    s.file_iformat = nullptr;
    s.file_oformat = nullptr;
    s.single_jpeg = 0;
    s.image_format.clear();
    s.audio_disable = 0;
    s.video_disable = 0;
    s.audio_codec_id = AV_CODEC_ID_NONE;
    s.video_codec_id = AV_CODEC_ID_NONE;
    s.audio_encoder = nullptr;
    s.video_encoder = nullptr;
    s.audio_stream_copy = 0;
    s.video_stream_copy = 0;
}

void set_metadata(AVFormatContext* oc, const char* key, const std::string& text) {
    if (!text.empty()) av_dict_set(&oc->metadata, key, text.substr(0, kMaxMetaText).c_str(), 0);
}

}  // namespace

void set_announced_inputs(std::vector<std::string> names) { g_announced_inputs = std::move(names); }

void add_output_file(const std::string& given) {
    EngineSettings& s = settings();
    RunState& r = run();
    if (static_cast<int>(r.outputs.size()) >= kMaxFiles) fatal("A>Too many output files (at most %d)\n", kMaxFiles);

    const std::string name = (given == "-" ? std::string("pipe:") : given).substr(0, kMaxFileName);
    const AVOutputFormat* fmt = s.file_oformat ? s.file_oformat : av_guess_format(nullptr, name.c_str(), nullptr);
    if (!fmt) fatal("A>Unable for find a suitable output format for '%s'\n", name.c_str());

    OutputFile file;
    AVFormatContext* raw = nullptr;
    if (avformat_alloc_output_context2(&raw, fmt, nullptr, name.c_str()) < 0 || !raw)
        fatal("A>%s: memory allocation error occured\n", name.c_str());
    file.ctx.reset(raw);
    AVFormatContext* oc = raw;

    // Which streams.
    bool use_video = fmt->video_codec != AV_CODEC_ID_NONE || s.video_stream_copy;
    bool use_audio = fmt->audio_codec != AV_CODEC_ID_NONE || s.audio_stream_copy;
    if (s.single_jpeg) use_audio = false;
    if (!r.inputs.empty()) {
        bool input_video = false, input_audio = false;
        for (const InputFile& in : r.inputs)
            for (unsigned i = 0; i < in.ctx->nb_streams; ++i) {
                const AVMediaType t = in.ctx->streams[i]->codecpar->codec_type;
                input_video |= t == AVMEDIA_TYPE_VIDEO;
                input_audio |= t == AVMEDIA_TYPE_AUDIO;
            }
        use_video = use_video && input_video;
        use_audio = use_audio && input_audio;
    }
    if (s.audio_disable) use_audio = false;
    if (s.video_disable) use_video = false;
    const bool global_header = wants_global_header(fmt);

    if (use_video) {
        OutputStreamSetup os;
        os.st = new_stream(oc);
        if (s.video_stream_copy) {
            os.enc = new_encoder_context(nullptr);
            os.copy = true;
        } else {
            configure_video_encoder(os, fmt, name);
        }
        os.enc->codec_type = AVMEDIA_TYPE_VIDEO;
        os.enc->thread_count = s.thread_count;
        if (s.video_codec_tag) os.enc->codec_tag = static_cast<unsigned>(s.video_codec_tag);
        if (global_header) os.enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        file.streams.push_back(std::move(os));
    }
    if (use_audio) {
        OutputStreamSetup os;
        os.st = new_stream(oc);
        if (s.audio_stream_copy) {
            os.enc = new_encoder_context(nullptr);
            os.copy = true;
            os.enc->codec_type = AVMEDIA_TYPE_AUDIO;
            av_channel_layout_uninit(&os.enc->ch_layout);
            av_channel_layout_default(&os.enc->ch_layout, s.audio_channels);
            os.enc->sample_rate = s.audio_sample_rate;
        } else {
            configure_audio_encoder(os, fmt, name);
        }
        os.enc->thread_count = s.thread_count;
        if (s.audio_codec_tag) os.enc->codec_tag = static_cast<unsigned>(s.audio_codec_tag);
        if (global_header) os.enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        file.streams.push_back(std::move(os));
    }
    if (file.streams.empty()) fatal("A>No audio or video streams available\n");

    // Metadata.
    // The PSP shows its title box's title; a longer one is cut there, at a
    // character's end, rather than by the device in the middle of one.
    const bool psp = strcmp(fmt->name, "psp") == 0;
    set_metadata(oc, "title", psp ? psp_writer_title(cut_psp_title(s.str_title)) : s.str_title);
    if (psp) file.psp_date = s.psp_date;
    set_metadata(oc, "author", s.str_author);
    set_metadata(oc, "copyright", s.str_copyright);
    set_metadata(oc, "comment", s.str_comment);
    if (s.rec_timestamp) {
        const time_t t = static_cast<time_t>(s.rec_timestamp);
        struct tm tm_utc{};
        char text[64];
        if (gmtime_r(&t, &tm_utc) && strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S.000000Z", &tm_utc))
            av_dict_set(&oc->metadata, "creation_time", text, 0);
    }
    file.filename = name;

    if ((fmt->flags & AVFMT_NEEDNUMBER) && !av_filename_number_test(name.c_str()))
        fatal("A>%s: Incorrect image filename syntax.\n"
              "Use '%%d' to specify the image number:\n"
              "  for img1.jpg, img2.jpg, ..., use 'img%%d.jpg';\n"
              "  for img001.jpg, img002.jpg, ..., use 'img%%03d.jpg'.\n",
              name.c_str());

    if (!(fmt->flags & AVFMT_NOFILE)) {
        refuse_overwriting_an_input(name);
        if (is_special_file(local_file_path(name), true)) fatal("A>%s: not a regular file\n", name.c_str());
        apply_existing_file_rule(name);
        if (avio_open(&oc->pb, name.c_str(), AVIO_FLAG_WRITE) < 0) fatal("A>Could not open '%s'\n", name.c_str());
        struct stat st;
        const std::string path = local_file_path(name);
        if (!path.empty() && ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) mark_unfinished(path);
        // The file the byte stream writes, so that the date is later written
        // into this file only, whatever its name leads to by then.
        if (!file.psp_date.empty() && !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            file.identified = true;
            file.file_dev = st.st_dev;
            file.file_ino = st.st_ino;
        }
    }
    // The container checks its parameters when the transcode writes the
    // header; there is no separate validation step in this library.

    // Container parameters.
    file.packet_size = s.mux_packet_size;
    file.mux_rate = s.mux_rate;
    file.preload = static_cast<int64_t>(s.mux_preload * AV_TIME_BASE);
    file.max_delay = static_cast<int64_t>(s.mux_max_delay * AV_TIME_BASE);
    file.header_audio_bit_rate = s.mux_audio_bit_rate ? s.mux_audio_bit_rate : s.audio_bit_rate;
    file.header_video_bit_rate = s.mux_video_bit_rate ? s.mux_video_bit_rate : s.video_bit_rate;
    file.single_picture = s.single_jpeg != 0;
    if (file.packet_size > 0) oc->packet_size = static_cast<unsigned>(file.packet_size);
    oc->max_delay = static_cast<int>(file.max_delay);
    if (oc->priv_data && fmt->priv_class) {
        if (file.mux_rate) av_opt_set_int(oc->priv_data, "muxrate", file.mux_rate, 0);
        av_opt_set_int(oc->priv_data, "preload", file.preload, 0);
    }

    r.outputs.push_back(std::move(file));
    clear_output_settings();
}

void output_write_failed(Transcode& tc, size_t f, int ret) {
    tc.abort = true;
    if (tc.write_failed.size() < run().outputs.size()) tc.write_failed.resize(run().outputs.size(), false);
    if (f >= tc.write_failed.size() || tc.write_failed[f]) return;
    tc.write_failed[f] = true;
    char reason[AV_ERROR_MAX_STRING_SIZE] = "";
    av_strerror(ret, reason, sizeof reason);
    msg("A>%s: %s\n", run().outputs[f].filename.c_str(), reason);
    // The reason the output is unusable outranks anything reported before
    // it (a damaged source packet, say).
    replace_first_error(run().outputs[f].filename + ": " + reason);
}

void discard_opened_outputs() {
    for (OutputFile& of : run().outputs) {
        AVFormatContext* oc = of.ctx.get();
        if (!oc || !oc->pb || (oc->oformat->flags & AVFMT_NOFILE)) continue;
        avio_closep(&oc->pb);
        const std::string path = local_file_path(of.filename);
        mark_finished(path);
        struct stat st;
        if (!path.empty() && ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(path.c_str());
    }
}

bool write_output_psp_date(OutputFile& of) {
    if (of.psp_date.empty()) return true;
    AVIOContext* pb = of.ctx ? of.ctx->pb : nullptr;
    if (!pb || !of.identified) return false;
    avio_flush(pb);
    if (pb->error < 0) return false;
    // The file is opened anew for reading and writing: by its descriptor's
    // entry when the caller handed over an open file, else by its name, never
    // through a link; either way only the file written above is touched.
    const std::string path = local_file_path(of.filename);
    const bool by_descriptor = path.rfind("/proc/self/fd/", 0) == 0;
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | (by_descriptor ? 0 : O_NOFOLLOW));
    if (fd < 0) return false;
    struct stat st;
    const bool same = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && uint64_t(st.st_dev) == of.file_dev &&
                      uint64_t(st.st_ino) == of.file_ino;
    const bool written = same && write_psp_date(fd, of.psp_date);
    ::close(fd);
    return written;
}

bool finish_output_file(Transcode& tc, size_t f) {
    OutputFile& of = run().outputs[f];
    AVFormatContext* oc = of.ctx.get();
    if (!oc) return false;
    const bool header = f < tc.header_written.size() && tc.header_written[f];
    auto failed = [&] { return f < tc.write_failed.size() && tc.write_failed[f]; };
    // The byte stream is flushed and closed here rather than by the handle,
    // so that a failure of its last write is seen.
    if (oc->pb && !(oc->oformat->flags & AVFMT_NOFILE)) {
        const int ret = avio_closep(&oc->pb);
        if (ret < 0 && !failed()) output_write_failed(tc, f, ret);
    }
    const std::string path = local_file_path(of.filename);
    mark_finished(path);
    if (header && !failed()) return true;
    // Unfinished: no half-written file stays behind under the output's name.
    // Only a regular file is removed (never a device or a pipe).
    struct stat st;
    if (!path.empty() && ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(path.c_str());
    return false;
}

}  // namespace engine
