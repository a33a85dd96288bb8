// The option table. Row order, names and flag values are part of the engine's
// interface: the argument walk searches the rows in this order and -h lists
// them in this order.
#include "option_table.h"

#include <array>

#include "option_handlers.h"

namespace engine {

namespace {

// Targets: a handler, or a setting reached through an accessor.
#define H(fn) OptionTarget(static_cast<OptionHandler>(&fn))
#define I(f) OptionTarget(IntSetting{[](EngineSettings& s) { return &s.f; }})
#define F(f) OptionTarget(FloatSetting{[](EngineSettings& s) { return &s.f; }})
#define T(f) OptionTarget(TextSetting{[](EngineSettings& s) { return &s.f; }})

constexpr std::array<EngineOption, 175> kOptions = {{
    // --- main options ---
    {"L", 0x0, H(show_license), "show license", ""},
    {"h", 0x0, H(show_help), "show help", ""},
    {"version", 0x0, H(show_version), "show version", ""},
    {"formats", 0x0, H(show_formats), "show available formats, codecs, protocols, ...", ""},
    {"f", 0x1, H(opt_format), "force format", "fmt"},
    {"img", 0x1, H(opt_image_format), "force image format", "img_fmt"},
    {"i", 0x1, H(opt_input_file), "input file name", "filename"},
    {"y", 0x2, I(file_overwrite), "overwrite output files", ""},
    {"map", 0x5, H(opt_map), "set input stream mapping", "file:stream"},
    {"map_meta_data", 0x5, H(opt_map_meta_data), "set meta data information of outfile from infile",
     "outfile:infile"},
    {"t", 0x1, H(opt_recording_time), "set the recording time", "duration"},
    {"fs", 0x81, I(limit_filesize), "set the limit file size", "limit_size"},
    {"ss", 0x1, H(opt_start_time), "set the start time offset", "time_off"},
    {"itsoffset", 0x1, H(opt_input_ts_offset), "set the input ts offset", "time_off"},
    {"title", 0x9, T(str_title), "set the title", "string"},
    {"timestamp", 0x1, H(opt_rec_timestamp), "set the timestamp", "time"},
    {"author", 0x9, T(str_author), "set the author", "string"},
    {"copyright", 0x9, T(str_copyright), "set the copyright", "string"},
    {"comment", 0x9, T(str_comment), "set the comment", "string"},
    {"debug", 0x5, H(opt_debug), "print specific debug info", ""},
    {"vismv", 0x5, H(opt_vismv), "visualize motion vectors", ""},
    {"benchmark", 0x6, I(do_benchmark), "add timings for benchmarking", ""},
    {"dump", 0x6, I(do_pkt_dump), "dump each input packet", ""},
    {"hex", 0x6, I(do_hex_dump), "when dumping packets, also dump the payload", ""},
    {"bitexact", 0x4, H(opt_bitexact), "only use bit exact algorithms (for codec testing)", ""},
    {"re", 0x6, I(rate_emu), "read input at native frame rate", ""},
    {"loop", 0x6, I(loop_input), "loop (current only works with images)", ""},
    {"v", 0x1, H(opt_verbose), "control amount of logging", "verbose"},
    {"target", 0x1, H(opt_target),
     "specify target file type (\"vcd\", \"svcd\", \"dvd\", \"dv\", \"pal-vcd\", \"ntsc-svcd\", ...)", "type"},
    {"threads", 0x5, H(opt_thread_count), "thread count", "count"},
    {"vsync", 0x85, I(video_sync_method), "video sync method", ""},
    {"async", 0x85, I(audio_sync_method), "audio sync method", ""},
    {"copyts", 0x6, I(copy_ts), "copy timestamps", ""},
    {"shortest", 0x6, I(opt_shortest), "finish encoding within shortest input", ""},

    // --- video options ---
    {"b", 0x11, H(opt_video_bit_rate), "set video bitrate (in kbit/s)", "bitrate"},
    {"vframes", 0x91, I(max_frames[0]), "set the number of video frames to record", "number"},
    {"aframes", 0xa1, I(max_frames[1]), "set the number of audio frames to record", "number"},
    {"dframes", 0x81, I(max_frames[2]), "set the number of data frames to record", "number"},
    {"r", 0x11, H(opt_frame_rate), "set frame rate (Hz value, fraction or abbreviation)", "rate"},
    {"s", 0x11, H(opt_frame_size), "set frame size (WxH or abbreviation)", "size"},
    {"aspect", 0x11, H(opt_frame_aspect_ratio), "set aspect ratio (4:3, 16:9 or 1.3333, 1.7777)", "aspect"},
    {"fixaspect", 0x12, I(fixaspect), "keep the picture's shape with pad bands when -s follows", ""},
    {"pix_fmt", 0x15, H(opt_frame_pix_fmt), "set pixel format", "format"},
    {"croptop", 0x11, H(opt_frame_crop_top), "set top crop band size (in pixels)", "size"},
    {"cropbottom", 0x11, H(opt_frame_crop_bottom), "set bottom crop band size (in pixels)", "size"},
    {"cropleft", 0x11, H(opt_frame_crop_left), "set left crop band size (in pixels)", "size"},
    {"cropright", 0x11, H(opt_frame_crop_right), "set right crop band size (in pixels)", "size"},
    {"padtop", 0x11, H(opt_frame_pad_top), "set top pad band size (in pixels)", "size"},
    {"padbottom", 0x11, H(opt_frame_pad_bottom), "set bottom pad band size (in pixels)", "size"},
    {"padleft", 0x11, H(opt_frame_pad_left), "set left pad band size (in pixels)", "size"},
    {"padright", 0x11, H(opt_frame_pad_right), "set right pad band size (in pixels)", "size"},
    {"padcolor", 0x11, H(opt_pad_color), "set color of pad bands (Hex 000000 thru FFFFFF)", "color"},
    {"g", 0x15, H(opt_gop_size), "set the group of picture size", "gop_size"},
    {"intra", 0x16, I(intra_only), "use only intra frames", ""},
    {"vn", 0x12, I(video_disable), "disable video", ""},
    {"qscale", 0x15, H(opt_qscale), "use fixed video quantiser scale (VBR)", "q"},
    {"qmin", 0x15, H(opt_qmin), "min video quantiser scale (VBR)", "q"},
    {"qmax", 0x15, H(opt_qmax), "max video quantiser scale (VBR)", "q"},
    {"lmin", 0x15, H(opt_lmin), "min video lagrange factor (VBR)", "lambda"},
    {"lmax", 0x15, H(opt_lmax), "max video lagrange factor (VBR)", "lambda"},
    {"mblmin", 0x15, H(opt_mb_lmin), "min macroblock quantiser scale (VBR)", "q"},
    {"mblmax", 0x15, H(opt_mb_lmax), "max macroblock quantiser scale (VBR)", "q"},
    {"qdiff", 0x15, H(opt_qdiff), "max difference between the quantiser scale (VBR)", "q"},
    {"qblur", 0x15, H(opt_qblur), "video quantiser scale blur (VBR)", "blur"},
    {"qsquish", 0x15, H(opt_qsquish), "how to keep quantiser between qmin and qmax (0 = clip, 1 = use differentiable function)", "squish"},
    {"qcomp", 0x15, H(opt_qcomp), "video quantiser scale compression (VBR)", "compression"},
    {"rc_init_cplx", 0x15, H(opt_rc_initial_cplx), "initial complexity for 1-pass encoding", "complexity"},
    {"b_qfactor", 0x15, H(opt_b_qfactor), "qp factor between p and b frames", "factor"},
    {"i_qfactor", 0x15, H(opt_i_qfactor), "qp factor between p and i frames", "factor"},
    {"b_qoffset", 0x15, H(opt_b_qoffset), "qp offset between p and b frames", "offset"},
    {"i_qoffset", 0x15, H(opt_i_qoffset), "qp offset between p and i frames", "offset"},
    {"ibias", 0x15, H(opt_ibias), "intra quant bias", "bias"},
    {"pbias", 0x15, H(opt_pbias), "inter quant bias", "bias"},
    {"rc_eq", 0x15, H(opt_video_rc_eq), "set rate control equation", "equation"},
    {"rc_override", 0x15, H(opt_video_rc_override_string), "rate control override for specific intervals", "override"},
    {"bt", 0x11, H(opt_video_bit_rate_tolerance), "set video bitrate tolerance (in kbit/s)", "tolerance"},
    {"maxrate", 0x11, H(opt_video_rc_max_rate), "set max video bitrate tolerance (in kbit/s)", "bitrate"},
    {"minrate", 0x11, H(opt_video_rc_min_rate), "set min video bitrate tolerance (in kbit/s)", "bitrate"},
    {"bufsize", 0x11, H(opt_video_buffer_size), "set ratecontrol buffer size (in kByte)", "size"},
    {"vcodec", 0x11, H(opt_video_codec), "force video codec ('copy' to copy stream)", "codec"},
    {"me", 0x15, H(opt_motion_estimation), "set motion estimation method", "method"},
    {"dct_algo", 0x15, H(opt_dct_algo), "set dct algo", "algo"},
    {"idct_algo", 0x15, H(opt_idct_algo), "set idct algo", "algo"},
    {"me_threshold", 0x15, H(opt_me_threshold), "motion estimaton threshold", ""},
    {"mb_threshold", 0x15, H(opt_mb_threshold), "macroblock threshold", ""},
    {"er", 0x15, H(opt_error_resilience), "set error resilience", "n"},
    {"ec", 0x15, H(opt_error_concealment), "set error concealment", "bit_mask"},
    {"bf", 0x15, H(opt_b_frames), "use 'frames' B frames", "frames"},
    {"hq", 0x2, I(mb_decision), "activate high quality settings", ""},
    {"mbd", 0x15, H(opt_mb_decision), "macroblock decision", "mode"},
    {"mbcmp", 0x15, H(opt_mb_cmp), "macroblock compare function", "cmp function"},
    {"ildctcmp", 0x15, H(opt_ildct_cmp), "ildct compare function", "cmp function"},
    {"subcmp", 0x15, H(opt_sub_cmp), "subpel compare function", "cmp function"},
    {"cmp", 0x15, H(opt_cmp), "fullpel compare function", "cmp function"},
    {"precmp", 0x15, H(opt_pre_cmp), "pre motion estimation compare function", "cmp function"},
    {"preme", 0x15, H(opt_pre_me), "pre motion estimation", ""},
    {"lelim", 0x15, H(opt_lelim), "single coefficient elimination threshold for luminance (negative values also consider DC coefficient)", "elim"},
    {"celim", 0x15, H(opt_celim), "single coefficient elimination threshold for chrominance (negative values also consider DC coefficient)", "elim"},
    {"lumi_mask", 0x15, H(opt_lumi_mask), "luminance masking", ""},
    {"dark_mask", 0x15, H(opt_dark_mask), "darkness masking", ""},
    {"scplx_mask", 0x15, H(opt_scplx_mask), "spatial complexity masking", ""},
    {"tcplx_mask", 0x15, H(opt_tcplx_mask), "temporal complexity masking", ""},
    {"p_mask", 0x15, H(opt_p_mask), "inter masking", ""},
    {"4mv", 0x16, I(use_4mv), "use four motion vector by macroblock (MPEG4)", ""},
    {"obmc", 0x16, I(use_obmc), "use overlapped block motion compensation (h263+)", ""},
    {"lf", 0x16, I(use_loop), "use loop filter (h263+)", ""},
    {"part", 0x16, I(use_part), "use data partitioning (MPEG4)", ""},
    {"bug", 0x15, H(opt_workaround_bugs), "workaround not auto detected encoder bugs", "param"},
    {"ps", 0x5, H(opt_packet_size), "set packet size in bits", "size"},
    {"error", 0x5, H(opt_error_rate), "error rate", "rate"},
    {"strict", 0x15, H(opt_strict), "how strictly to follow the standards", "strictness"},
    {"sameq", 0x12, I(same_quality), "use same video quality as source (implies VBR)", ""},
    {"pass", 0x11, H(opt_pass), "select the pass number (1 or 2)", "n"},
    {"passlogfile", 0x19, T(pass_logfilename), "select two pass log file name", "file"},
    {"deinterlace", 0x16, I(do_deinterlace), "deinterlace pictures", ""},
    {"ildct", 0x16, I(do_interlace_dct), "force interlaced dct support in encoder (MPEG2/MPEG4)", ""},
    {"ilme", 0x16, I(do_interlace_me), "force interlaced me support in encoder (MPEG2/MPEG4)", ""},
    {"psnr", 0x16, I(do_psnr), "calculate PSNR of compressed frames", ""},
    {"vstats", 0x16, I(do_vstats), "dump video coding statistics to file", ""},
    {"vhook", 0x15, H(opt_video_hook), "insert video processing module (not available)", "module"},
    {"aic", 0x16, I(use_aic), "enable Advanced intra coding (h263+)", ""},
    {"aiv", 0x16, I(use_aiv), "enable Alternative inter vlc (h263+)", ""},
    {"umv", 0x16, I(use_umv), "enable Unlimited Motion Vector (h263+)", ""},
    {"ssm", 0x16, I(use_ss), "enable Slice Structured mode (h263+)", ""},
    {"alt", 0x16, I(use_alt_scan), "enable alternate scantable (MPEG2/MPEG4)", ""},
    {"qprd", 0x16, I(use_qprd), "", ""},
    {"cbp", 0x16, I(use_cbprd), "", ""},
    {"trell", 0x16, I(use_trell), "enable trellis quantization", ""},
    {"mv0", 0x16, I(use_mv0), "try to encode each MB with MV=<0,0> and choose the better one (has no effect if mbd=0)", ""},
    {"naq", 0x16, I(use_naq), "normalize adaptive quantization", ""},
    {"cgop", 0x16, I(closed_gop), "closed gop", ""},
    {"sgop", 0x16, I(strict_gop), "strict gop", ""},
    {"noout", 0x16, I(no_output), "skip bitstream encoding", ""},
    {"scan_offset", 0x16, I(use_scan_offset), "enable SVCD Scan Offset placeholder", ""},
    {"qpel", 0x16, I(use_qpel), "enable 1/4-pel", ""},
    {"intra_matrix", 0x15, H(opt_intra_matrix), "specify intra matrix coeffs", "matrix"},
    {"inter_matrix", 0x15, H(opt_inter_matrix), "specify inter matrix coeffs", "matrix"},
    {"top", 0x15, H(opt_top_field_first), "top=1/bottom=0/auto=-1 field first", ""},
    {"nr", 0x15, H(opt_noise_reduction), "noise reduction", ""},
    {"qns", 0x15, H(opt_qns), "quantization noise shaping", ""},
    {"sc_threshold", 0x15, H(opt_sc_threshold), "scene change threshold", "threshold"},
    {"me_range", 0x15, H(opt_me_range), "limit motion vectors range (1023 for DivX player)", "range"},
    {"dc", 0x95, I(intra_dc_precision), "intra_dc_precision", "precision"},
    {"coder", 0x95, I(coder), "coder type", ""},
    {"context", 0x95, I(context), "context model", ""},
    {"pred", 0x95, I(predictor), "prediction method", ""},
    {"vprofile", 0x95, I(video_profile), "profile", ""},
    {"vlevel", 0x95, I(video_level), "level", ""},
    {"nssew", 0x95, I(nsse_weight), "weight", ""},
    {"subq", 0x95, I(subpel_quality), "", ""},
    {"lowres", 0x95, I(lowres), "", ""},
    {"vtag", 0x15, H(opt_video_tag), "force video tag/fourcc", "fourcc/tag"},
    {"skip_threshold", 0x95, I(frame_skip_threshold), "frame skip threshold", "threshold"},
    {"skip_factor", 0x95, I(frame_skip_factor), "frame skip factor", "factor"},
    {"skip_exp", 0x95, I(frame_skip_exp), "frame skip exponent", "exponent"},
    {"skip_cmp", 0x95, I(frame_skip_cmp), "frame skip compare function", "compare function"},

    // --- audio options ---
    {"ab", 0x21, H(opt_audio_bit_rate), "set audio bitrate (in kbit/s)", "bitrate"},
    {"ar", 0x21, H(opt_audio_rate), "set audio sampling rate (in Hz)", "rate"},
    {"ac", 0x21, H(opt_audio_channels), "set number of audio channels", "channels"},
    {"an", 0x22, I(audio_disable), "disable audio", ""},
    {"acodec", 0x21, H(opt_audio_codec), "force audio codec ('copy' to copy stream)", "codec"},
    {"atag", 0x25, H(opt_audio_tag), "force audio tag/fourcc", "fourcc/tag"},
    {"vol", 0xa1, I(audio_volume), "change audio volume (100=normal)", "volume"},

    // --- capture devices ---
    {"vd", 0x55, H(opt_video_device), "set video grab device", "device"},
    {"vc", 0x55, H(opt_video_channel), "set video grab channel (DV1394 only)", "channel"},
    {"tvstd", 0x55, H(opt_tv_standard), "set television standard (NTSC, PAL (SECAM))", "standard"},
    {"ad", 0x65, H(opt_audio_device), "set audio device", "device"},
    {"grab", 0x45, H(opt_grab), "request grabbing using", "format"},
    {"gd", 0x55, H(opt_grab_device), "set grab device", "device"},

    // --- muxer ---
    {"muxrate", 0x85, I(mux_rate), "set mux rate", "rate"},
    {"packetsize", 0x85, I(mux_packet_size), "set packet size", "size"},
    {"muxdelay", 0x105, F(mux_max_delay), "set the maximum demux-decode delay", "seconds"},
    {"muxpreload", 0x105, F(mux_preload), "set the initial demux-decode delay", "seconds"},
    {"muxab", 0x5, H(opt_mux_audio_bit_rate), "set the audio bitrate in header (in kbit/s)", "bitrate"},
    {"muxvb", 0x5, H(opt_mux_video_bit_rate), "set the video bitrate in header (in kbit/s)", "bitrate"},
}};

#undef H
#undef I
#undef F
#undef T

// Every row's target must be of the kind its flags ask for.
constexpr bool rows_consistent() {
    for (const EngineOption& o : kOptions) {
        const bool stores = o.flags & (stores_one | stores_int);
        if (o.flags & stores_text) {
            if (!std::holds_alternative<TextSetting>(o.target)) return false;
        } else if (stores) {
            if (!std::holds_alternative<IntSetting>(o.target)) return false;
        } else if (o.flags & stores_float) {
            if (!std::holds_alternative<FloatSetting>(o.target)) return false;
        } else if (!std::holds_alternative<OptionHandler>(o.target)) {
            return false;
        }
        if (o.name == nullptr || o.name[0] == '\0' || o.help == nullptr || o.arg_name == nullptr) return false;
    }
    return true;
}
static_assert(rows_consistent(), "an option row's target does not match its flags");

}  // namespace

std::span<const EngineOption> option_table() { return kOptions; }

const EngineOption* find_option(std::string_view name) {
    for (const EngineOption& o : kOptions)
        if (name == o.name) return &o;
    return nullptr;
}

}  // namespace engine
