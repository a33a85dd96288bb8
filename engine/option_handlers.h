// Handlers of the option rows that do more than store their word, and the
// word readers they share. Each handler takes the option's word (null for
// rows without a value). Fatal checks end the run through engine::fatal.
#pragma once

#include <cstdint>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace engine {

// --- word readers ----------------------------------------------------------
// Decimal value: optional blanks and sign, then leading digits; 0 if none;
// clamped to the int range.
int word_int(const char* word);
// Value of the leading decimal number, 0 if none.
double word_double(const char* word);
// Integer in decimal, 0x-hexadecimal or 0-octal; *end receives the first
// character not used.
long word_int_any_base(const char* word, const char** end);
// kbit/s word as bit/s (x 1000), clamped to the int range.
int word_kbits(const char* word);

// --- main options (option_handlers.cpp) ------------------------------------
void opt_format(const char* arg);
void opt_image_format(const char* arg);
void opt_input_file(const char* arg);
void opt_map(const char* arg);
void opt_subtitle_stream(const char* arg);
void opt_map_meta_data(const char* arg);
void opt_recording_time(const char* arg);
void opt_start_time(const char* arg);
void opt_input_ts_offset(const char* arg);
void opt_rec_timestamp(const char* arg);
void opt_psp_date(const char* arg);
void opt_debug(const char* arg);
void opt_vismv(const char* arg);
void opt_bitexact(const char* arg);
void opt_verbose(const char* arg);
void opt_thread_count(const char* arg);
void opt_packet_size(const char* arg);
void opt_error_rate(const char* arg);
void opt_mux_audio_bit_rate(const char* arg);
void opt_mux_video_bit_rate(const char* arg);
void opt_grab(const char* arg);
void opt_video_device(const char* arg);
void opt_video_channel(const char* arg);
void opt_tv_standard(const char* arg);
void opt_audio_device(const char* arg);
void opt_grab_device(const char* arg);

// --- picture geometry (video_options.cpp) ----------------------------------
void opt_frame_rate(const char* arg);
void opt_frame_size(const char* arg);
void opt_frame_aspect_ratio(const char* arg);
void opt_frame_pix_fmt(const char* arg);
void opt_frame_crop_top(const char* arg);
void opt_frame_crop_bottom(const char* arg);
void opt_frame_crop_left(const char* arg);
void opt_frame_crop_right(const char* arg);
void opt_frame_pad_top(const char* arg);
void opt_frame_pad_bottom(const char* arg);
void opt_frame_pad_left(const char* arg);
void opt_frame_pad_right(const char* arg);
void opt_pad_color(const char* arg);

// --- video encoder parameters (video_options.cpp) ---------------------------
void opt_video_bit_rate(const char* arg);
void opt_video_bit_rate_tolerance(const char* arg);
void opt_video_rc_max_rate(const char* arg);
void opt_video_rc_min_rate(const char* arg);
void opt_video_buffer_size(const char* arg);
void opt_gop_size(const char* arg);
void opt_qscale(const char* arg);
void opt_qmin(const char* arg);
void opt_qmax(const char* arg);
void opt_lmin(const char* arg);
void opt_lmax(const char* arg);
void opt_mb_lmin(const char* arg);
void opt_mb_lmax(const char* arg);
void opt_qdiff(const char* arg);
void opt_qblur(const char* arg);
void opt_qsquish(const char* arg);
void opt_qcomp(const char* arg);
void opt_rc_initial_cplx(const char* arg);
void opt_b_qfactor(const char* arg);
void opt_i_qfactor(const char* arg);
void opt_b_qoffset(const char* arg);
void opt_i_qoffset(const char* arg);
void opt_ibias(const char* arg);
void opt_pbias(const char* arg);
void opt_video_rc_eq(const char* arg);
void opt_video_rc_override_string(const char* arg);
void opt_video_codec(const char* arg);
void opt_motion_estimation(const char* arg);
void opt_dct_algo(const char* arg);
void opt_idct_algo(const char* arg);
void opt_me_threshold(const char* arg);
void opt_mb_threshold(const char* arg);
void opt_error_resilience(const char* arg);
void opt_error_concealment(const char* arg);
void opt_b_frames(const char* arg);
void opt_mb_decision(const char* arg);
void opt_mb_cmp(const char* arg);
void opt_ildct_cmp(const char* arg);
void opt_sub_cmp(const char* arg);
void opt_cmp(const char* arg);
void opt_pre_cmp(const char* arg);
void opt_pre_me(const char* arg);
void opt_lelim(const char* arg);
void opt_celim(const char* arg);
void opt_lumi_mask(const char* arg);
void opt_dark_mask(const char* arg);
void opt_scplx_mask(const char* arg);
void opt_tcplx_mask(const char* arg);
void opt_p_mask(const char* arg);
void opt_workaround_bugs(const char* arg);
void opt_strict(const char* arg);
void opt_pass(const char* arg);
void opt_video_hook(const char* arg);
void opt_intra_matrix(const char* arg);
void opt_inter_matrix(const char* arg);
void opt_top_field_first(const char* arg);
void opt_noise_reduction(const char* arg);
void opt_qns(const char* arg);
void opt_sc_threshold(const char* arg);
void opt_me_range(const char* arg);
void opt_video_tag(const char* arg);

// --- audio (audio_options.cpp) ---------------------------------------------
void opt_audio_bit_rate(const char* arg);
void opt_audio_rate(const char* arg);
void opt_audio_channels(const char* arg);
void opt_audio_codec(const char* arg);
void opt_audio_tag(const char* arg);

// --- presets and information (target.cpp, info.cpp) -------------------------
void opt_target(const char* arg);
void show_license(const char* arg);
void show_help(const char* arg);
void show_version(const char* arg);
void show_formats(const char* arg);

// The encoder named by a -vcodec / -acodec word: an encoder of that type with
// exactly that name, else the default encoder of the codec with that name.
const AVCodec* find_named_encoder(const char* name, AVMediaType type);

// Four-character code or number of -vtag / -atag.
int parse_codec_tag(const char* word);

}  // namespace engine
