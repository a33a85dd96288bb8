// All of the engine's process-wide state, in one place.
//
//   settings()  - the option settings; reset_option_state() copies a fresh
//                 EngineSettings over them at the start of every run, so the
//                 initial values below are the only place they are written.
//   run()       - the per-run lists (inputs, outputs) and counters; emptied at
//                 the start of every run and released at its end.
//   process()   - what persists between runs in one process: hook, stop flag,
//                 report clock, vstats file, encode buffer size, pump.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "av_ptr.h"
#include "engine.h"

namespace engine {

constexpr int kMaxFiles = 20;  // inputs, outputs, stream maps, metadata maps

struct StreamMap {
    int file_index;
    int stream_index;
};
struct MetaDataMap {
    int out_file;
    int in_file;
};

struct EngineSettings {
    // --- per-file settings (consumed by the next input and/or output) ---
    const AVInputFormat* file_iformat = nullptr;   // -f, -grab
    const AVOutputFormat* file_oformat = nullptr;  // -f
    std::string image_format;                      // -img
    std::string grab_device;                       // -gd
    int video_channel = 0;                         // -vc
    int rate_emu = 0;                              // -re
    int audio_disable = 0;                         // -an
    int video_disable = 0;                         // -vn
    AVCodecID audio_codec_id = AV_CODEC_ID_NONE;   // -acodec
    AVCodecID video_codec_id = AV_CODEC_ID_NONE;   // -vcodec
    int audio_stream_copy = 0;
    int video_stream_copy = 0;
    int force_pgmyuv = 0;  // -f pgmyuv: next input decodes with the PGM-YUV codec
    int single_jpeg = 0;   // -f singlejpeg: the next output is one baseline JPEG picture
    const AVCodec* video_encoder = nullptr;  // -vcodec: the encoder named (its id is video_codec_id)
    const AVCodec* audio_encoder = nullptr;  // -acodec

    // --- output picture geometry ---
    int frame_width = 0, frame_height = 0;  // -s (picture size without pads)
    float frame_aspect_ratio = 0.0f;        // -aspect
    int fixaspect = 0;                      // -fixaspect
    AVPixelFormat frame_pix_fmt = AV_PIX_FMT_NONE;  // -pix_fmt
    bool frame_pix_fmt_from_input = false;  // frame_pix_fmt is the last input's, not asked for
    int frame_padtop = 0, frame_padbottom = 0, frame_padleft = 0, frame_padright = 0;
    int frame_topBand = 0, frame_bottomBand = 0, frame_leftBand = 0, frame_rightBand = 0;
    int padcolor[3] = {16, 128, 128};  // Y, U, V
    AVRational frame_rate = {25, 1};   // -r

    // --- video encoder parameters ---
    int video_bit_rate = 200 * 1000;             // -b, bit/s
    int video_bit_rate_tolerance = 4000 * 1000;  // -bt
    int video_rc_max_rate = 0;                   // -maxrate
    int video_rc_min_rate = 0;                   // -minrate
    int video_rc_buffer_size = 0;                // -bufsize, bits
    float video_qscale = 0.0f;                   // -qscale
    int video_qmin = 2, video_qmax = 31;
    int video_lmin = 2 * 118, video_lmax = 31 * 118;
    int video_mb_lmin = 2 * 118, video_mb_lmax = 31 * 118;
    int video_qdiff = 3;
    float video_qblur = 0.5f, video_qsquish = 0.0f, video_qcomp = 0.5f;
    float video_rc_initial_cplx = 0.0f;
    float video_b_qfactor = 1.25f, video_i_qfactor = -0.8f;
    float video_b_qoffset = 1.25f, video_i_qoffset = 0.0f;
    int video_intra_quant_bias = 999999, video_inter_quant_bias = 999999;  // -ibias, -pbias
    std::string video_rc_eq = "tex^qComp";
    std::string video_rc_override_string;
    std::vector<uint16_t> intra_matrix, inter_matrix;  // 64 entries when given
    int video_codec_tag = 0;                           // -vtag
    int audio_codec_tag = 0;                           // -atag
    int gop_size = 12;                                 // -g
    int intra_only = 0;                                // -intra
    int me_method = 5;                                 // -me (epzs)
    int dct_algo = 0, idct_algo = 0;
    int me_threshold = 0, mb_threshold = 0;
    int error_resilience = 2;  // -er
    int error_concealment = 3; // -ec
    int b_frames = 0;          // -bf
    int mb_decision = 0;       // -mbd, -hq stores 1 here
    int mb_cmp = 0, ildct_cmp = 8, sub_cmp = 0, cmp = 0, pre_cmp = 0, pre_me = 0;
    int luma_elim_threshold = 0, chroma_elim_threshold = 0;  // -lelim, -celim
    float lumi_mask = 0, dark_mask = 0, scplx_mask = 0, tcplx_mask = 0, p_mask = 0;
    int use_4mv = 0, use_obmc = 0, use_loop = 0, use_part = 0;
    int workaround_bugs = 1;  // -bug
    int packet_size = 0;      // -ps (RTP payload)
    int error_rate = 0;       // -error
    int strict = 0;           // -strict
    int same_quality = 0;     // -sameq
    int do_pass = 0;          // -pass
    std::string pass_logfilename;  // -passlogfile
    int do_deinterlace = 0, do_interlace_dct = 0, do_interlace_me = 0;
    int tone_map = 1;  // -tonemap: HDR pictures to SDR
    std::string deinterlace_mode;  // -deint: "auto" (also ""), "on" or "off"
    int do_psnr = 0, do_vstats = 0;
    int use_aic = 0, use_aiv = 0, use_umv = 0, use_ss = 0, use_alt_scan = 0;
    int use_qprd = 0, use_cbprd = 0, use_trell = 0, use_mv0 = 0, use_naq = 0;
    int closed_gop = 0, strict_gop = 0, no_output = 0, use_scan_offset = 0, use_qpel = 0;
    int top_field_first = -1;  // -top
    int noise_reduction = 0;   // -nr
    int qns = 0;
    int sc_threshold = 0;
    int me_range = 0;
    int intra_dc_precision = 8;  // -dc
    int coder = 0, context = 0, predictor = 0;
    int video_profile = -99, video_level = -99;  // -vprofile, -vlevel
    int nsse_weight = 8;                         // -nssew
    int subpel_quality = 8;                      // -subq
    int lowres = 0;
    int frame_skip_threshold = 0, frame_skip_factor = 0, frame_skip_exp = 0;
    int frame_skip_cmp = 13;
    int debug = 0, debug_mv = 0;  // -debug, -vismv
    int bitexact = 0;
    int thread_count = 1;
    std::string video_preset;  // -preset: speed preset of encoders that have one (H.264)
    std::string x264_params;   // -x264params: key=value:key=value settings of the H.264 encoder

    // --- audio ---
    int audio_bit_rate = 64000;   // -ab, bit/s
    int audio_sample_rate = 44100;
    int audio_channels = 1;
    int audio_volume = 100;       // -vol, percent

    // --- container ---
    int mux_rate = 0, mux_packet_size = 0;  // -muxrate, -packetsize
    float mux_max_delay = 0.7f;            // -muxdelay, seconds
    float mux_preload = 0.5f;              // -muxpreload, seconds
    int mux_audio_bit_rate = 0;            // -muxab, bit/s (0: use -ab)
    int mux_video_bit_rate = 0;            // -muxvb, bit/s (0: use -b)
    std::string str_title, str_author, str_copyright, str_comment;
    int64_t rec_timestamp = 0;  // -timestamp, seconds
    std::string psp_date;       // -pspdate: the date entry of the PSP's title box; empty: the writer's own

    // --- run control ---
    int file_overwrite = 0;          // -y
    int64_t start_time = 0;          // -ss, µs
    int64_t recording_time = 0;      // -t, µs (0: no limit)
    int64_t input_ts_offset = 0;     // -itsoffset, µs
    int limit_filesize = 0;          // -fs, kilobytes
    int max_frames[4] = {2147483647, 2147483647, 2147483647, 0};  // video, audio, data (-vframes, -aframes, -dframes)
    int video_sync_method = 1;       // -vsync
    int audio_sync_method = 0;       // -async
    int copy_ts = 0;                 // -copyts
    int opt_shortest = 0;            // -shortest
    int do_benchmark = 0, do_pkt_dump = 0, do_hex_dump = 0, loop_input = 0;
    int verbose = 1;                 // -v
    std::string tv_standard = "ntsc";  // -tvstd
    std::string audio_device, video_device;  // -ad, -vd
    int using_stdin = 0;             // input-is-standard-input

    std::vector<StreamMap> stream_maps;         // -map
    std::vector<MetaDataMap> meta_data_maps;    // -map_meta_data

    int log_level = 2;  // level of the engine's log routine (-v sets it)

    // --- subtitles drawn onto the picture ---
    StreamMap subtitle_stream{-1, -1};  // -substream: a subtitle stream of an input
    std::string subtitle_file;          // -subfile: a subtitle file (used when no stream is given)
    std::string subtitle_encoding;      // -subcharenc: what the file is written in; "" found from its bytes
};

// One decodable stream of an opened input, with the decoder context that
// add_input_file configured from the settings (opened later by the transcode).
struct InputStreamSetup {
    AVStream* st = nullptr;              // owned by the input's format context
    av::CodecContextPtr dec;             // configured, not yet opened
    bool discard = false;                // -an / -vn: stream is ignored
    bool rate_emu = false;               // -re was set for this input
};

struct InputFile {
    av::InputFormatPtr ctx;
    std::string name;         // the name as given to -i ("-" already turned into "pipe:")
    std::string opened_path;  // local file actually read (a script's named source), "" for non-files
    int64_t ts_offset = 0;  // µs added to every timestamp read from this input
    std::vector<InputStreamSetup> streams;
};

// One stream of a declared output with the encoder context that
// add_output_file configured (opened later by the transcode).
struct OutputStreamSetup {
    AVStream* st = nullptr;     // owned by the output's format context
    av::CodecContextPtr enc;    // configured encoder context (codec id, size, rates...)
    const AVCodec* codec = nullptr;  // encoder chosen for it (null for copy or when none exists)
    av::DictPtr codec_opts;     // private options of the encoder (set when opening)
    bool copy = false;          // stream copy, no re-encoding
    float quality = 0.0f;       // -qscale × 118 for fixed quality
    bool same_quality = false;  // -sameq
};

struct OutputFile {
    av::OutputFormatPtr ctx;
    std::string filename;       // at most 1023 characters
    std::vector<OutputStreamSetup> streams;
    int header_video_bit_rate = 0;  // what the container records in its header
    int header_audio_bit_rate = 0;
    int64_t preload = 0, max_delay = 0;  // µs
    int packet_size = 0, mux_rate = 0;
    bool single_picture = false;  // "singlejpeg": only the first video frame is written
    // "psp": the date written into its title box once the file is complete
    // (empty: the writer's own), and the file opened for it (device, inode).
    std::string psp_date;
    bool identified = false;
    uint64_t file_dev = 0, file_ino = 0;
};

// What one run holds; released (and files closed) at the end of every run.
struct RunState {
    std::vector<InputFile> inputs;
    std::vector<OutputFile> outputs;
    int64_t video_size = 0, audio_size = 0, extra_size = 0;  // byte counters for the final report
    int nb_frames_dup = 0, nb_frames_drop = 0;
};

// Time spent inside the libraries' calls, in µs, summed over all runs of the
// process (the benchmark reads and resets it).
struct EngineProfile {
    int64_t decode_us = 0;    // avcodec_send_packet / avcodec_receive_frame
    int64_t encode_us = 0;    // avcodec_send_frame / avcodec_receive_packet
    int64_t scale_us = 0;     // sws_scale
    int64_t resample_us = 0;  // swr_convert
    int64_t demux_us = 0;     // av_read_frame
    int64_t mux_us = 0;       // av_interleaved_write_frame
    int64_t probe_us = 0;     // avformat_open_input / avformat_find_stream_info of the inputs
    int64_t open_us = 0;      // avcodec_open2, header and trailer writing
};

int64_t clock_us();

// Adds the time spent in its scope to one of the profile counters.
class ProfileTimer {
public:
    explicit ProfileTimer(int64_t& counter) : counter_(counter), start_(clock_us()) {}
    // Both threads of a run add to the same counters.
    ~ProfileTimer() { std::atomic_ref<int64_t>(counter_).fetch_add(clock_us() - start_, std::memory_order_relaxed); }
    ProfileTimer(const ProfileTimer&) = delete;
    ProfileTimer& operator=(const ProfileTimer&) = delete;

private:
    int64_t& counter_;
    int64_t start_;
};

// What persists between runs in one process.
struct ProcessState {
    EngineProgressHook hook = nullptr;
    void* hook_context = nullptr;
    EngineProgress progress{};
    int stop_flag = 0;
    int64_t report_clock = 0;  // 0: unset
    FILE* vstats_file = nullptr;
    bool vstats_failed = false;  // the statistics file could not be opened
    size_t encode_buffer_size = 0;  // only grows
    EngineMessagePump pump = nullptr;
    bool standalone = false;
    std::string first_error;  // first "A>" text of the current/last run
    int damaged_pictures = 0;  // video packets of the current/last run dropped as undecodable
    EngineProfile profile;
    std::string subtitle_warning;  // why the subtitles of the current/last run were left out
    int subtitle_cues_skipped = 0;     // cues of the subtitle file left out one by one
    std::string subtitle_cue_problem;  // why the first of them was
    // A threaded run whose decoders work on threads of their own is made
    // again, with its decoders on one thread, when one of them meets damage:
    // what those threads make of a damaged picture depends on their timing
    // (engine_main.cpp).
    std::atomic<bool> watching_decoder_threads{false};  // such decoders are at work
    std::atomic<bool> damage_on_decoder_threads{false};  // and one of them met damage
    bool decoders_on_one_thread = false;  // the run being made again
    std::vector<std::string> messages_before_loop;  // what the first making wrote before its packet loop
};

EngineSettings& settings();
RunState& run();
ProcessState& process();

// Restores every option setting to its initial value and empties the lists.
void reset_option_state();

// Microseconds from a steady clock.
int64_t clock_us();

}  // namespace engine
