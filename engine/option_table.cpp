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
// The parameter is pasted after "s." as text, so it may be more than a plain name:
// I(max_frames[0]) becomes a function returning &s.max_frames[0], which is how one element of the
// frame limits serves as a target. The lambda captures nothing and therefore converts to the plain
// function pointer in IntSetting. The field must be an int, since a pointer to another type does
// not convert and the row then fails to compile.
#define I(f) OptionTarget(IntSetting{[](EngineSettings& s) { return &s.f; }})
// Same construction for float fields; a double field would not compile, because a double* does not
// convert to float*. Rows using it need the stores_float bit: muxdelay has 0x105, which is
// stores_float (0x100), expert_group (0x4) and takes_value (0x1).
#define F(f) OptionTarget(FloatSetting{[](EngineSettings& s) { return &s.f; }})
// Same construction for std::string fields, paired with stores_text: title has 0x9, which is
// stores_text (0x8) and takes_value (0x1). These one-letter macros are defined after the includes
// and undefined after the table, so that a library header using T( or F( for its own purposes is
// not rewritten.
#define T(f) OptionTarget(TextSetting{[](EngineSettings& s) { return &s.f; }})

// Flags are sums of OptionFlag bits: vframes has 0x91, that is stores_int (0x80), video_group
// (0x10) and takes_value (0x1), while intra has 0x16, that is video_group, expert_group and
// stores_one. The array size is written by hand and has to follow each added or removed row. One
// row too many does not compile; one too few leaves a blank entry with a null name, which
// rows_consistent rejects. Give a new row a name of its own, because the lookup stops at the first
// match.
constexpr std::array<EngineOption, 183> kOptions = {{
    // --- main options ---
    {"L", 0x0, H(show_license), "print the licence notice and stop", ""},
    {"h", 0x0, H(show_help), "print this list of options and stop", ""},
    {"version", 0x0, H(show_version), "print the engine and library versions and stop", ""},
    {"formats", 0x0, H(show_formats),
     "list the containers, codecs, protocols and named sizes known to the libraries", ""},
    {"f", 0x1, H(opt_format), "container of the next input or output, by name", "name"},
    {"img", 0x1, H(opt_image_format), "picture format of the next input or output, by name", "picture"},
    {"i", 0x1, H(opt_input_file), "open this file as the next input", "path"},
    {"y", 0x2, I(file_overwrite), "replace output files that already exist", ""},
    {"map", 0x5, H(opt_map), "feed the next output stream from this input stream", "in:stream"},
    {"map_meta_data", 0x5, H(opt_map_meta_data), "copy the tags of an input into an output", "out:in"},
    {"t", 0x1, H(opt_recording_time), "stop the output after this much time", "time"},
    {"fs", 0x81, I(limit_filesize), "stop once output #0 is larger than this many kilobytes", "kbytes"},
    {"ss", 0x1, H(opt_start_time), "before -i: seek the input there; after -i: start the output there",
     "time"},
    {"itsoffset", 0x1, H(opt_input_ts_offset), "shift the timestamps of the next input by this much", "time"},
    {"title", 0x9, T(str_title), "title tag of the next output", "text"},
    {"timestamp", 0x1, H(opt_rec_timestamp), "recording date and time tag of the next output", "date"},
    {"author", 0x9, T(str_author), "author tag of the next output", "text"},
    {"copyright", 0x9, T(str_copyright), "copyright tag of the next output", "text"},
    {"comment", 0x9, T(str_comment), "comment tag of the next output", "text"},
    {"debug", 0x5, H(opt_debug), "codec debug flags to print", "flags"},
    {"vismv", 0x5, H(opt_vismv), "motion vector debug flags", "flags"},
    {"benchmark", 0x6, I(do_benchmark), "print the time the transcode took", ""},
    {"dump", 0x6, I(do_pkt_dump), "print a line for every packet read", ""},
    {"hex", 0x6, I(do_hex_dump), "with -dump, print each packet's bytes too", ""},
    {"bitexact", 0x4, H(opt_bitexact), "codecs use only algorithms with reproducible results", ""},
    {"re", 0x6, I(rate_emu), "read the next input no faster than its own frame rate", ""},
    {"loop", 0x6, I(loop_input), "read a picture input over and over", ""},
    {"v", 0x1, H(opt_verbose), "how much the engine writes (-1 nothing ... 5 everything)", "level"},
    {"target", 0x1, H(opt_target),
     "preset for a disc or tape type: vcd, svcd, dvd, dv, dv50, with pal-, ntsc- or film- in front", "kind"},
    {"threads", 0x5, H(opt_thread_count), "threads each codec opened after this may use", "number"},
    {"vsync", 0x85, I(video_sync_method), "repeat or drop pictures to follow the input's timing (0 off)",
     "method"},
    {"async", 0x85, I(audio_sync_method),
     "pad, trim (1) or also stretch (2 and up) audio to follow the timestamps", "method"},
    {"copyts", 0x6, I(copy_ts), "keep the input timestamps as they are", ""},
    {"shortest", 0x6, I(opt_shortest), "end when the first input ends", ""},

    // --- video options ---
    {"b", 0x11, H(opt_video_bit_rate), "video bit rate, kbit/s", "kbits"},
    {"vframes", 0x91, I(max_frames[0]), "stop after this many video frames", "count"},
    {"aframes", 0xa1, I(max_frames[1]), "stop after this many copied audio packets", "count"},
    {"dframes", 0x81, I(max_frames[2]), "stop after this many data packets", "count"},
    {"r", 0x11, H(opt_frame_rate), "frame rate: a fraction, a decimal number or a named rate", "fps"},
    {"s", 0x11, H(opt_frame_size), "picture size WxH or a named size", "WxH"},
    {"aspect", 0x11, H(opt_frame_aspect_ratio), "display aspect ratio, as x:y or a decimal number", "ratio"},
    {"fixaspect", 0x12, I(fixaspect), "keep the picture's shape with pad bands when -s follows", ""},
    {"pix_fmt", 0x15, H(opt_frame_pix_fmt), "pixel format of the next output", "pixels"},
    {"croptop", 0x11, H(opt_frame_crop_top), "rows to cut from the top", "pixels"},
    {"cropbottom", 0x11, H(opt_frame_crop_bottom), "rows to cut from the bottom", "pixels"},
    {"cropleft", 0x11, H(opt_frame_crop_left), "columns to cut from the left", "pixels"},
    {"cropright", 0x11, H(opt_frame_crop_right), "columns to cut from the right", "pixels"},
    {"padtop", 0x11, H(opt_frame_pad_top), "rows of band to add at the top", "pixels"},
    {"padbottom", 0x11, H(opt_frame_pad_bottom), "rows of band to add at the bottom", "pixels"},
    {"padleft", 0x11, H(opt_frame_pad_left), "columns of band to add on the left", "pixels"},
    {"padright", 0x11, H(opt_frame_pad_right), "columns of band to add on the right", "pixels"},
    {"padcolor", 0x11, H(opt_pad_color), "band colour as hexadecimal RRGGBB", "rgb"},
    {"g", 0x15, H(opt_gop_size), "distance between key frames", "frames"},
    {"intra", 0x16, I(intra_only), "code every picture as a key frame", ""},
    {"vn", 0x12, I(video_disable), "leave video out", ""},
    {"qscale", 0x15, H(opt_qscale), "code at this constant quantiser instead of a bit rate", "quant"},
    {"qmin", 0x15, H(opt_qmin), "smallest quantiser the rate control may choose", "quant"},
    {"qmax", 0x15, H(opt_qmax), "largest quantiser the rate control may choose", "quant"},
    {"lmin", 0x15, H(opt_lmin), "smallest picture quantiser, in quantiser steps", "quant"},
    {"lmax", 0x15, H(opt_lmax), "largest picture quantiser, in quantiser steps", "quant"},
    {"mblmin", 0x15, H(opt_mb_lmin), "smallest macroblock quantiser", "quant"},
    {"mblmax", 0x15, H(opt_mb_lmax), "largest macroblock quantiser", "quant"},
    {"qdiff", 0x15, H(opt_qdiff), "largest change of quantiser from one picture to the next", "steps"},
    {"qblur", 0x15, H(opt_qblur), "how much the quantiser is smoothed over time", "amount"},
    {"qsquish", 0x15, H(opt_qsquish),
     "how the quantiser is held inside its limits: 0 cut off, 1 a smooth curve", "mode"},
    {"qcomp", 0x15, H(opt_qcomp), "how much the quantiser follows picture complexity", "amount"},
    {"rc_init_cplx", 0x15, H(opt_rc_initial_cplx), "complexity assumed at the start of a one-pass encode",
     "value"},
    {"b_qfactor", 0x15, H(opt_b_qfactor), "quantiser of B pictures relative to P pictures (factor)",
     "factor"},
    {"i_qfactor", 0x15, H(opt_i_qfactor), "quantiser of key pictures relative to P pictures (factor)",
     "factor"},
    {"b_qoffset", 0x15, H(opt_b_qoffset), "quantiser of B pictures relative to P pictures (offset)",
     "offset"},
    {"i_qoffset", 0x15, H(opt_i_qoffset), "quantiser of key pictures relative to P pictures (offset)",
     "offset"},
    {"ibias", 0x15, H(opt_ibias), "rounding bias of intra coefficients", "value"},
    {"pbias", 0x15, H(opt_pbias), "rounding bias of inter coefficients", "value"},
    {"rc_eq", 0x15, H(opt_video_rc_eq), "formula the rate control uses", "formula"},
    {"rc_override", 0x15, H(opt_video_rc_override_string), "quality or quantiser for given picture ranges",
     "ranges"},
    {"bt", 0x11, H(opt_video_bit_rate_tolerance), "how far the video bit rate may stray, kbit/s", "kbits"},
    {"maxrate", 0x11, H(opt_video_rc_max_rate), "highest video bit rate, kbit/s", "kbits"},
    {"minrate", 0x11, H(opt_video_rc_min_rate), "lowest video bit rate, kbit/s", "kbits"},
    {"bufsize", 0x11, H(opt_video_buffer_size), "rate control buffer, kilobytes", "kbytes"},
    {"vcodec", 0x11, H(opt_video_codec), "video codec of the next output by name, or copy", "codec"},
    {"me", 0x15, H(opt_motion_estimation), "motion search: zero, full, log, phods, epzs or x1", "search"},
    {"dct_algo", 0x15, H(opt_dct_algo), "forward transform to use", "choice"},
    {"idct_algo", 0x15, H(opt_idct_algo), "inverse transform to use", "choice"},
    {"me_threshold", 0x15, H(opt_me_threshold), "motion search threshold", "value"},
    {"mb_threshold", 0x15, H(opt_mb_threshold), "macroblock skip threshold", "value"},
    {"er", 0x15, H(opt_error_resilience), "how hard the decoder checks for damage (0 to 4)", "level"},
    {"ec", 0x15, H(opt_error_concealment), "decoder concealment of damage, as bit flags", "flags"},
    {"bf", 0x15, H(opt_b_frames), "B pictures between reference pictures", "count"},
    {"hq", 0x2, I(mb_decision), "choose macroblock modes by bit count", ""},
    {"mbd", 0x15, H(opt_mb_decision), "how macroblock modes are chosen", "mode"},
    {"mbcmp", 0x15, H(opt_mb_cmp), "comparison used for macroblock decisions", "function"},
    {"ildctcmp", 0x15, H(opt_ildct_cmp), "comparison used for the interlaced transform decision", "function"},
    {"subcmp", 0x15, H(opt_sub_cmp), "comparison used for sub-pixel motion search", "function"},
    {"cmp", 0x15, H(opt_cmp), "comparison used for whole-pixel motion search", "function"},
    {"precmp", 0x15, H(opt_pre_cmp), "comparison used for the motion pre-search", "function"},
    {"preme", 0x15, H(opt_pre_me), "motion pre-search mode", "mode"},
    {"lelim", 0x15, H(opt_lelim), "luma single-coefficient elimination limit (below 0 counts DC too)",
     "limit"},
    {"celim", 0x15, H(opt_celim), "chroma single-coefficient elimination limit (below 0 counts DC too)",
     "limit"},
    {"lumi_mask", 0x15, H(opt_lumi_mask), "quantise bright areas harder", "amount"},
    {"dark_mask", 0x15, H(opt_dark_mask), "quantise dark areas harder", "amount"},
    {"scplx_mask", 0x15, H(opt_scplx_mask), "quantise detailed areas harder", "amount"},
    {"tcplx_mask", 0x15, H(opt_tcplx_mask), "quantise fast-moving areas harder", "amount"},
    {"p_mask", 0x15, H(opt_p_mask), "quantise inter macroblocks harder", "amount"},
    {"4mv", 0x16, I(use_4mv), "allow four motion vectors per macroblock", ""},
    {"obmc", 0x16, I(use_obmc), "overlapped block motion compensation", ""},
    {"lf", 0x16, I(use_loop), "in-loop deblocking filter", ""},
    {"part", 0x16, I(use_part), "split the coded data into partitions", ""},
    {"bug", 0x15, H(opt_workaround_bugs), "encoder faults the decoder should work around", "flags"},
    {"ps", 0x5, H(opt_packet_size), "payload size of a network packet, bits", "bits"},
    {"error", 0x5, H(opt_error_rate), "simulated error rate", "rate"},
    {"strict", 0x15, H(opt_strict), "how closely to keep to the standards", "level"},
    {"sameq", 0x12, I(same_quality), "keep the quality of the source pictures", ""},
    {"pass", 0x11, H(opt_pass), "which pass of a two-pass encode this is (1 or 2)", "1|2"},
    {"passlogfile", 0x19, T(pass_logfilename), "start of the name of the two-pass statistics file", "prefix"},
    {"deinterlace", 0x16, I(do_deinterlace), "deinterlace the decoded pictures", ""},
    {"ildct", 0x16, I(do_interlace_dct), "interlaced transform in the encoder", ""},
    {"ilme", 0x16, I(do_interlace_me), "interlaced motion search in the encoder", ""},
    {"psnr", 0x16, I(do_psnr), "measure the picture error of every coded picture", ""},
    {"vstats", 0x16, I(do_vstats), "write per-picture coding statistics to a file", ""},
    {"vhook", 0x15, H(opt_video_hook), "picture processing module (not supported)", "module"},
    {"aic", 0x16, I(use_aic), "advanced intra coding", ""},
    {"aiv", 0x16, I(use_aiv), "alternative inter code tables", ""},
    {"umv", 0x16, I(use_umv), "motion vectors beyond the picture edge", ""},
    {"ssm", 0x16, I(use_ss), "slice structured mode", ""},
    {"alt", 0x16, I(use_alt_scan), "alternate coefficient scan order", ""},
    {"qprd", 0x16, I(use_qprd), "", ""},
    {"cbp", 0x16, I(use_cbprd), "", ""},
    {"trell", 0x16, I(use_trell), "trellis quantisation", ""},
    {"mv0", 0x16, I(use_mv0), "also try a zero motion vector for each macroblock (needs -mbd above 0)", ""},
    {"naq", 0x16, I(use_naq), "normalise adaptive quantisation", ""},
    {"cgop", 0x16, I(closed_gop), "groups of pictures refer to no picture outside them", ""},
    {"sgop", 0x16, I(strict_gop), "keep the group size exactly", ""},
    {"noout", 0x16, I(no_output), "encode but write no coded data", ""},
    {"scan_offset", 0x16, I(use_scan_offset), "leave room for the scan offset of SVCD", ""},
    {"qpel", 0x16, I(use_qpel), "quarter-pixel motion vectors", ""},
    {"intra_matrix", 0x15, H(opt_intra_matrix), "64 comma-separated intra quantiser coefficients", "values"},
    {"inter_matrix", 0x15, H(opt_inter_matrix), "64 comma-separated inter quantiser coefficients", "values"},
    {"top", 0x15, H(opt_top_field_first), "field order: 1 top first, 0 bottom first, -1 as decoded", ""},
    {"nr", 0x15, H(opt_noise_reduction), "noise reduction strength", ""},
    {"qns", 0x15, H(opt_qns), "shape the quantisation noise", ""},
    {"sc_threshold", 0x15, H(opt_sc_threshold), "how big a change counts as a new scene", "value"},
    {"me_range", 0x15, H(opt_me_range), "largest motion vector length", "pixels"},
    {"dc", 0x95, I(intra_dc_precision), "precision of intra DC coefficients", "bits"},
    {"coder", 0x95, I(coder), "entropy coder", ""},
    {"context", 0x95, I(context), "context model", ""},
    {"pred", 0x95, I(predictor), "prediction method", ""},
    {"vprofile", 0x95, I(video_profile), "codec profile", ""},
    {"vlevel", 0x95, I(video_level), "codec level", ""},
    {"nssew", 0x95, I(nsse_weight), "noise weight of the NSSE comparison", ""},
    {"subq", 0x95, I(subpel_quality), "", ""},
    {"lowres", 0x95, I(lowres), "", ""},
    {"vtag", 0x15, H(opt_video_tag), "video four-character code or number to write", "tag"},
    {"skip_threshold", 0x95, I(frame_skip_threshold), "skip a picture below this difference", "value"},
    {"skip_factor", 0x95, I(frame_skip_factor), "skip a picture below this factor", "value"},
    {"skip_exp", 0x95, I(frame_skip_exp), "exponent of the picture skip measure", "value"},
    {"skip_cmp", 0x95, I(frame_skip_cmp), "comparison of the picture skip measure", "function"},

    // --- audio options ---
    {"ab", 0x21, H(opt_audio_bit_rate), "audio bit rate, kbit/s", "kbits"},
    {"ar", 0x21, H(opt_audio_rate), "audio sample rate, Hz", "hz"},
    {"ac", 0x21, H(opt_audio_channels), "audio channel count", "count"},
    {"an", 0x22, I(audio_disable), "leave audio out", ""},
    {"acodec", 0x21, H(opt_audio_codec), "audio codec of the next output by name, or copy", "codec"},
    {"atag", 0x25, H(opt_audio_tag), "audio four-character code or number to write", "tag"},
    {"vol", 0xa1, I(audio_volume), "audio volume in percent (100 unchanged)", "percent"},

    // --- capture devices ---
    {"vd", 0x55, H(opt_video_device), "video capture device", "device"},
    {"vc", 0x55, H(opt_video_channel), "video capture channel (DV1394 only)", "channel"},
    {"tvstd", 0x55, H(opt_tv_standard), "television standard: ntsc, pal or secam", "standard"},
    {"ad", 0x65, H(opt_audio_device), "audio capture device", "device"},
    {"grab", 0x45, H(opt_grab), "capture from this kind of device", "kind"},
    {"gd", 0x55, H(opt_grab_device), "capture device", "device"},

    // --- muxer ---
    {"muxrate", 0x85, I(mux_rate), "container bit rate", "bits"},
    {"packetsize", 0x85, I(mux_packet_size), "container packet size", "bytes"},
    {"muxdelay", 0x105, F(mux_max_delay), "longest delay between reading and decoding, seconds", "seconds"},
    {"muxpreload", 0x105, F(mux_preload), "delay before the first packet is decoded, seconds", "seconds"},
    {"muxab", 0x5, H(opt_mux_audio_bit_rate), "audio bit rate the container records, kbit/s", "kbits"},
    {"muxvb", 0x5, H(opt_mux_video_bit_rate), "video bit rate the container records, kbit/s", "kbits"},

    // --- H.264 encoder ---
    {"preset", 0x1d, T(video_preset), "speed preset of the H.264 encoder, ultrafast ... placebo", "name"},
    {"x264params", 0x1d, T(x264_params), "H.264 encoder settings as key=value pairs joined by ':'", "list"},

    // --- subtitles ---
    {"substream", 0x11, H(opt_subtitle_stream), "draw the subtitles of this input stream onto the picture",
     "in:stream"},
    {"subfile", 0x19, T(subtitle_file), "draw the subtitles of this file onto the picture", "path"},
    {"subcharenc", 0x19, T(subtitle_encoding), "character encoding of the subtitle file (iconv name)", "name"},

    // --- colour ---
    {"tonemap", 0x95, I(tone_map), "1: HDR and BT.2020 pictures become SDR BT.709 (the default); 0: kept as they are",
     "0|1"},
    {"deint", 0x1d, T(deinterlace_mode),
     "auto: deinterlace sources flagged interlaced (the default); on: every source; off: none", "auto|on|off"},

    // --- PSP title box ---
    {"pspdate", 0x1, H(opt_psp_date), "date the PSP shows for the next output, YYYY/MM/DD hh:mm:ss", "date"},
}};

#undef H
#undef I
#undef F
#undef T

// Every row's target must be of the kind its flags ask for.
constexpr bool rows_consistent() {
    // The walk runs while compiling, which is possible because the table, the variant targets and
    // the accessors in them are all constant expressions. It ends at the first bad row without
    // saying which one, so after a failed build look at the rows changed last.
    for (const EngineOption& o : kOptions) {
        // Two bits share one kind of target, since both end up writing an int: stores_one writes a
        // fixed 1 and stores_int the parsed word. The combined mask is 0x82, so y (0x2) and fs
        // (0x81, leaving 0x80) both give true, while t (0x1) gives false and is left for the later
        // branches.
        const bool stores = o.flags & (stores_one | stores_int);
        // The branches are tried in a fixed order: text, then integer, then float, then handler. A
        // row with more than one kind of store bit is judged by the first that matches, so give a
        // row one kind only. The group bits and takes_value play no part in the choice.
        if (o.flags & stores_text) {
            // For title, 0x9 & 0x8 is nonzero, so its target has to come from T(...). Writing
            // H(...) or I(...) in such a row makes the whole check false and stops the build,
            // before any code could ask the variant for an alternative it does not hold.
            if (!std::holds_alternative<TextSetting>(o.target)) return false;
        } else if (stores) {
            // Covers switches such as vn (0x12) as well as valued rows such as vol (0xa1). A row
            // moved from a handler to a direct int setting needs both changes together: the target
            // becomes I(...) and 0x80 is added to the flags, for example 0x15 to 0x95.
            if (!std::holds_alternative<IntSetting>(o.target)) return false;
        } else if (o.flags & stores_float) {
            // muxpreload arrives here: 0x105 & 0x8 and 0x105 & 0x82 are both zero, and 0x105 &
            // 0x100 is not. The float bit lies above the low byte, so flags kept in an 8-bit type
            // would lose it and the row would be taken for a handler row.
            if (!std::holds_alternative<FloatSetting>(o.target)) return false;
        } else if (!std::holds_alternative<OptionHandler>(o.target)) {
            // With no store bit set, the row has to name a function. That holds for valued rows
            // such as f (0x1), whose handler gets the word, and for rows without a value such as h
            // (0x0) or bitexact (0x4), whose handler gets null. A setting target whose store bit
            // was forgotten is caught here too: I(lowres) with 0x15 instead of 0x95 matches none
            // of the branches above.
            return false;
        }
        // The null test on the name comes first because name[0] may not be read through a null
        // pointer. find_option compares each name as a C string, which a null would break, and an
        // empty name would match an empty word. Help and argument name may be empty, as in the
        // qprd row, but not null, so code that prints them needs no null test. Blank entries left
        // by too large an array size also end here: their zero flags and default target pass as a
        // handler row, but their name is null.
        if (o.name == nullptr || o.name[0] == '\0' || o.help == nullptr || o.arg_name == nullptr)
            return false;
    }
    // Reached when each row has passed on its own. Rows are not compared with one another, and a
    // handler target is not tested for null, so distinct names and a sensible order are up to
    // whoever edits the table.
    return true;
}
// A mismatch stops the build instead of showing up when a user first types the option. The same
// message also appears for a null or empty name, a null help text or argument name, and an array
// size larger than the number of rows, so check those as well when the flags look right.
static_assert(rows_consistent(), "an option row's target does not match its flags");

}  // namespace

// The span points straight at the constant array, which lives as long as the program, so callers
// may keep it, or pointers to its rows, without owning anything. The array is initialised at
// compile time, which means the table can also be read while other static objects are still being
// constructed.
std::span<const EngineOption> option_table() { return kOptions; }

// Expects the word without its dash, because the rows are stored that way: "title" finds its row
// and "-title" finds none. Upper and lower case differ, and abbreviations are not accepted: "b"
// gives the video bit rate row, never bf or b_qfactor, and "vfr" gives nothing although vframes
// begins with it. The result points into the static table and must not be freed.
const EngineOption* find_option(std::string_view name) {
    // The loop variable has to stay a reference, since its address is returned; with a copy the
    // pointer would dangle as soon as the function ends. Each comparison checks length and
    // characters, and the first equal row wins. The scan is linear over the table, which suits a
    // lookup per option word rather than one per packet or picture.
    for (const EngineOption& o : kOptions)
        if (name == o.name) return &o;
    // An unknown word, including an empty one, ends here. Callers must test for null before they
    // read the flags or the target.
    return nullptr;
}

}  // namespace engine
