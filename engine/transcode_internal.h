// State records of one transcode and the routines the transcode files share:
// set-up (transcode_setup.cpp), the video path (video_path.cpp), the audio
// path (audio_path.cpp), the packet loop (packet_loop.cpp) and the progress
// report (report.cpp). Nothing here outlives one call of run_transcode().
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <vector>

#include "av_ptr.h"
#include "engine_state.h"
#include "messages.h"
#include "orientation.h"
#include "subtitle_burn.h"

namespace engine {

// Owning handle for a C file (two-pass logs).
struct FileCloser {
    void operator()(FILE* f) const {
        if (f) fclose(f);
    }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

struct InputFileState {
    int first_stream = 0;  // index of its first InputStreamState
    int nb_streams = 0;
    bool eof = false;
    // µs added to every timestamp of this file: -itsoffset, moved by timestamp
    // jump corrections.
    int64_t ts_offset = 0;
    // µs subtracted from every timestamp so that the file's own start time
    // counts as input time 0 (0 with -copyts).
    int64_t start_correction = 0;
};

enum class Geometry { untouched, crop_only, pad_only, scale };

// A scaler kept for as long as the sizes and formats it was made for stay.
// (The library's own cache compares the format it keeps, which for the
// full-range JPEG formats is not the one asked for, and so would make a new
// scaler, with a warning, for every picture of an MJPEG source.)
struct CachedScaler {
    av::SwsPtr ctx;
    int key[8] = {-1, -1, -1, -1, -1, -1, -1, -1};  // source w, h, format; target w, h, format; source range; matrix
    // The decoding side's copy of a scaler the encoding side makes too: what
    // the library says while making it is said once, by the encoding side,
    // at the picture where a run on one thread says it.
    bool quiet = false;
    // A picture made on its way into the scaler: averaged 2 × 2 (large
    // ratios), or the two fields of an interlaced one merged.
    std::vector<uint8_t> scratch;
    void reset() {
        ctx.reset();
        for (int& k : key) k = -1;
    }
    // The scaler for these parameters (made when they changed); null when the
    // library cannot convert between them. `src_full`: the source is full
    // range though its format does not say so (the library's "J" formats do).
    // `hd_to_sd`: the source's BT.709 values are converted to BT.601.
    SwsContext* get(int sw, int sh, int sfmt, int dw, int dh, int dfmt, int flags, bool src_full = false,
                    bool hd_to_sd = false);
};

// Pictures of one size and format whose memory is used again: a picture
// handed to another thread and freed there would otherwise give its memory
// back to the system, and every new one would fault its pages in afresh.
// Taken on one thread; the pictures may be freed on any.
class PicturePool {
public:
    // A writable picture of w × h in format fmt, laid out as
    // av_frame_get_buffer lays it out; null when memory is short.
    av::FramePtr get(int w, int h, AVPixelFormat fmt);

private:
    av::BufferPoolPtr pool_;
    int w_ = 0, h_ = 0;
    AVPixelFormat fmt_ = AV_PIX_FMT_NONE;
    int align_ = 1;
    int linesize_[4] = {0, 0, 0, 0};
    size_t offset_[4] = {0, 0, 0, 0};
};

// How a decoded picture of iw × ih becomes the encoder's picture: the crop
// and pad bands of the settings (dropped where they would leave nothing) and
// what is done with the picture.
struct PictureGeometry {
    Geometry geometry = Geometry::untouched;
    int iw = 0, ih = 0;
    int crop_top = 0, crop_bottom = 0, crop_left = 0, crop_right = 0;
    int pad_top = 0, pad_bottom = 0, pad_left = 0, pad_right = 0;
};

struct InputStreamState {
    int file_index = 0;
    int stream_index = 0;
    AVStream* st = nullptr;        // owned by the input's format context
    AVCodecContext* dec = nullptr; // owned by the InputStreamSetup
    bool discard = false;          // -an / -vn on the input
    bool idle = true;
    bool decoding_needed = false;
    bool decoder_open = false;
    bool rate_emu = false;
    int64_t start_clock = 0;
    int paced_frames = 0;
    int64_t next_pts = AV_NOPTS_VALUE;  // µs, file clock
    int64_t pts = 0;                    // µs, file clock
    bool at_start = true;         // decoding side: set again by a timestamp jump
    bool sync_at_start = false;   // encoding side: what the audio sync sees (see Work::restart)
    int last_sample_rate = 0;
    int last_channels = 0;
    // Layouts held here are always of native or unspecified order (see
    // plain_layout), so they own no memory and copy as plain values.
    AVChannelLayout last_layout{};      // layout matching last_channels
    int downmix_channels = 0;           // channel count asked of an AC-3/DTS decoder
    int quality = 0;                    // quality of the last decoded picture
    std::vector<int> outputs;           // output streams fed by this stream

    av::FramePtr frame;  // decoder output

    // Video: the clock of decoded pictures. A picture takes its time from the
    // packet whose decoding returns it on one thread. Every packet sent to
    // the decoder leaves a stamp whose number travels with the packet (in its
    // decoding timestamp) to the picture that packet returns, also through
    // the decoder's own threads, which return it some packets later; the
    // stamps up to that number are then applied in order. So the pictures,
    // their times and every frame-rate decision are the same whatever the
    // decoder's delay.
    struct PacketStamp {
        enum class Kind { packet, jump, flush } kind = Kind::packet;
        int64_t seq = 0;               // packet: its number; jump: the number of the packet it precedes
        int64_t dts = AV_NOPTS_VALUE;  // packet: µs, file clock
        int64_t jump = 0;              // jump: added to next_pts
        int64_t ts_offset = 0;         // the file's offset from then on
    };
    struct PictureClock {
        int64_t pts = 0;                    // µs, file clock: the time of the picture being sent on
        int64_t next_pts = AV_NOPTS_VALUE;  // µs, file clock
        int64_t ts_offset = 0;              // the file's offset as it was for that picture
        int in_packet = 0;                  // pictures returned by the packet applied last
        int64_t next_seq = 0;
        std::deque<PacketStamp> stamps;     // not yet applied
    } clock;
    av::PacketPtr stamped;    // the packet as the decoder gets it
    bool frame_threads = false;  // the decoder works on threads of its own, a picture on each
    bool slice_threads = false;  // the decoder splits each picture over threads of its own
    bool marked_pictures = false;  // get_marked_picture gives the decoder its memory
    bool decoder_threads() const { return frame_threads || slice_threads; }

    // Audio: decoded samples as signed 16-bit interleaved.
    av::SwrPtr to_s16;
    int to_s16_format = -1, to_s16_rate = 0;
    AVChannelLayout to_s16_layout{};
    std::vector<uint8_t> samples;

    // Video: deinterlacing filter graph (built on first use, rebuilt when the
    // picture format changes).
    av::FilterGraphPtr deint_graph;
    AVFilterContext* deint_src = nullptr;   // owned by the graph
    AVFilterContext* deint_sink = nullptr;  // owned by the graph
    int deint_w = 0, deint_h = 0, deint_fmt = -1;
    bool deint_failed = false;
    int deint_decided = -1;  // -deint auto: whether this stream is deinterlaced (-1: not decided yet)
    int deint_parity = -1;   // the first field: -1 as the pictures say, 0 top, 1 bottom
    av::FramePtr deint_frame;

    // Video: HDR (PQ or HLG transfer, BT.2020 primaries) to SDR BT.709, made
    // after the picture is scaled down towards the encoder's size (built on
    // first use, rebuilt when the picture or its colours change).
    av::FilterGraphPtr tone_graph;
    AVFilterContext* tone_src = nullptr;   // owned by the graph
    AVFilterContext* tone_sink = nullptr;  // owned by the graph
    int tone_key[6] = {-1, -1, -1, -1, -1, -1};  // w, h, format, transfer, primaries, matrix
    bool tone_failed = false;
    av::FramePtr tone_frame;

    // Threaded runs: while the encoding side has pictures waiting, the
    // encoder's picture of output stream `ost` is scaled on this side, where
    // the decoded picture is still in the core's cache (see prescale_picture).
    struct Prescale {
        int ost = -1;  // -1: nothing is scaled here
        PictureGeometry geo;
        CachedScaler scaler;
        PicturePool pool;     // the scaled pictures
        int64_t out_pos = 0;  // the output's frame position, followed
        int64_t pictures = 0;  // pictures to be encoded so far
    } prescale;

    // Video: turns decoded pictures upright as the display matrix asks.
    UprightTurner upright;
    // Threaded runs: the copies of decoded pictures that wait for the
    // encoding side.
    PicturePool copies;
};

struct OutputStreamState {
    int file_index = 0;
    int stream_index = 0;
    int source = -1;                // InputStreamState index; -1 for the silent track
    AVStream* st = nullptr;         // owned by the output's format context
    AVCodecContext* enc = nullptr;  // owned by the OutputStreamSetup (or own_enc)
    av::CodecContextPtr own_enc;    // encoder of the silent audio track
    const AVCodec* codec = nullptr;
    av::DictPtr* codec_opts = nullptr;  // the OutputStreamSetup's encoder options
    bool encoding_needed = false;
    bool encoder_open = false;
    bool silent = false;            // AAC silence for a "psp" output without audio
    float quality = 0.0f;           // -qscale × 118
    bool same_quality = false;

    int frames_written = 0;
    double input_time = 0.0;  // seconds from the output start
    int64_t out_pos = 0;      // video: frames emitted; audio: samples emitted
    double reached = 0.0;     // end of the last packet written, seconds
    int64_t last_dts = AV_NOPTS_VALUE;  // stream time base, keeps dts increasing
    AVRational rate{0, 1};    // video frame rate (encoder's, or the copied source's)

    PictureGeometry geo;       // video: set up for the decoded size geo.iw × geo.ih
    av::FramePtr work;         // YUV 4:2:0 picture of the encoder size
    CachedScaler scaler;       // cropped source region -> inner work rectangle
    CachedScaler to_target;    // decoded picture -> target format at its size
    av::FramePtr target_pic;
    CachedScaler to_encoder;   // work picture -> encoder format
    av::FramePtr encoder_pic;
    av::FramePtr enc_frame;    // frame handed to the encoder
    FilePtr logfile;           // two-pass statistics log (pass 1)
    av::BufferPtr<char> stats_in;  // pass 2 statistics, given to the encoder

    // Audio.
    bool audio_resample = false;
    av::SwrPtr resampler;      // S16 source rate/channels -> S16 output rate/channels
    int conv_in_rate = 0;      // what the resampler (or the plain path) expects
    int conv_in_channels = 0;
    av::AudioFifoPtr fifo;     // S16 interleaved, output channels
    av::SwrPtr door;           // S16 interleaved -> the encoder's sample format
    std::vector<uint8_t> converted;
    std::vector<uint8_t> staging;  // silence followed by samples (-async)
    std::vector<uint8_t> door_in;  // one encoder frame of S16 samples
    av::FramePtr audio_frame;  // one encoder frame

    SubtitleBurnerPtr subtitles;  // video: subtitles drawn onto the pictures (null: none)
};

// ---- the two sides of a transcode -----------------------------------------
//
// A transcode has a decoding side (reading, timestamp bookkeeping, decoding,
// deinterlacing, volume) and an encoding side (frame-rate following, picture
// conversion, audio sync and conversion, encoding), joined by a stream of
// Work items, and a muxing side fed by a stream of Output items. Run on one
// thread, every item is handled the moment it is made. Run threaded, the
// decoding side works on one thread and the encoding side on another (its
// audio items, in runs without limits, on a third whose results the muxer
// takes at the place the encoding side kept for them), while the thread
// that called engine_main muxes, reports and pumps events; the streams are
// queues then, and since every side handles its items in order the muxer
// sees the same packets in the same order either way.

// How one turn of the packet loop ended (steps 6 to 10).
struct PacketEnd {
    enum class Status { done, failed, eof } status = Status::done;
    int file = 0;
    int stream = 0;           // failed: the stream whose packet could not be decoded
    bool video = false;       // failed: it is a video stream
    bool abort = false;  // the decoding side met a condition that ends the transcode
    // A video packet went to its decoder: the input stream, and how many of
    // its packets the decoder has had (the stamp count after it).
    int video_ist = -1;
    int64_t video_sent = 0;
};

// What the loop's checks read: per output stream what the encoding side had
// reached when a packet was finished, and which inputs have ended.
struct StreamView {
    int frames_written = 0;
    int64_t out_pos = 0;
    double reached = 0.0;
    // Audio: every sample up to the recording time (-t) has gone to the
    // encoder. What it has written lags behind by the encoder's delay, so
    // `reached` alone would never arrive there.
    bool fed_to_limit = false;
};
struct LoopView {
    std::vector<StreamView> streams;  // per output stream
    std::vector<char> eof;            // per input file
};

// A new audio conversion for one output stream after a format change.
struct AudioConversion {
    int ost = -1;
    bool resample = false;
    av::SwrPtr resampler;
    int in_rate = 0, in_channels = 0;
};

struct Work {
    // audio_place: the decoding side handed an audio item straight to the audio
    // thread; the encoding side keeps its place among the outputs.
    enum class Kind { picture, samples, conversion, packet_end, finish, audio_flush, audio_place } kind = Kind::packet_end;
    int ist = -1;
    int ost = -1;             // audio_flush: the output stream whose encoder is drained
    bool passes = false;      // lies at or after the output start
    double input_time = 0.0;  // seconds from the output start
    int quality = 0;          // picture: quality of the decoded picture
    int64_t source = -1;      // picture: the stamp number of the packet it was decoded from (-1: unknown)
    int64_t time_us = 0;      // picture: input_time in µs
    int64_t step_us = 0;      // picture: one picture's time at the source's rate (0: unknown)
    av::FramePtr picture;
    av::FramePtr scaled;      // picture: already scaled for output stream scaled_for
    int field = -1;           // picture: interlaced, scaled at this field's moment (0 top, 1 bottom; -1 whole)
    int scaled_for = -1;
    std::vector<uint8_t> samples;  // S16 interleaved, volume applied
    int rate = 0;
    AVChannelLayout layout{};      // plain layout (owns no memory)
    bool restart = false;          // audio sync starts over (set-up or a timestamp jump)
    std::vector<AudioConversion> conversions;
    PacketEnd end;
    HeldMessages messages;  // written before the item is handled
};

struct Output {
    // audio: the audio thread's results for one item come here (threaded runs
    // with an audio thread); audio_done ends those results.
    enum class Kind { packet, packet_end, done, audio, audio_done } kind = Kind::packet;
    int ost = -1;
    av::PacketPtr pkt;
    PacketEnd end;
    LoopView view;
    HeldMessages messages;
};

class Pipeline;  // the threads and queues of a threaded run (pipeline.cpp)

struct Transcode {
    Transcode();
    ~Transcode();
    std::vector<InputFileState> files;
    std::vector<InputStreamState> ist;
    std::vector<OutputStreamState> ost;
    std::vector<bool> header_written;  // per output file
    std::vector<bool> write_failed;    // per output file: a write of its byte stream failed (muxing side)
    av::PacketPtr pkt;      // packet being read (decoding side)
    av::PacketPtr out_pkt;  // packet being encoded (encoding side)
    av::PacketPtr audio_pkt;  // audio packet being encoded (encoding side, or the audio thread)
    bool abort = false;     // a failure inside the loop ends the transcode (muxing side)
    bool read_abort = false;  // decoding side: the same, found while decoding

    // Encoding side.
    LoopView enc_view;        // kept up to date at every packet end
    bool discarding = false;  // a limit ended the loop: later work encodes nothing
    // Per input stream (sized when the loop starts): the video packets read
    // before the last packet end handled. After a stop, the pictures decoded
    // from those packets are still encoded, as a single-threaded run drains
    // its decoder of them.
    std::vector<int64_t> video_read;
    std::vector<int64_t> last_picture;  // per input stream: time_us of the last picture encoded
    int64_t enc_packet_ends = 0;

    // TAVELO_ENGINE_STOP_AFTER_PACKETS=n (tests): the run stops after its
    // n-th packet as if the stop request came then, on every side at once.
    int64_t stop_after_packets = 0;
    int64_t packet_ends = 0;  // muxing side

    // Streams whose audio is encoded on a thread of its own (threaded runs
    // without limits; empty otherwise). Their part of a view comes from that
    // thread.
    std::vector<char> on_audio_thread;
    std::vector<StreamView> audio_view;  // muxing side: as of the last audio result

    // Muxing side.
    LoopView view;            // as of the last packet end received
    PacketEnd last_end;       // single-threaded: the end of the turn just made

    std::unique_ptr<Pipeline> pipe;  // null: everything on the calling thread
};

// ---- pure helpers (unit-tested) ------------------------------------------

// How many times the picture of one decoded frame is emitted.
struct VsyncDecision {
    int frames = 1;        // n
    int64_t position = 0;  // output position after the decision (before emitting)
    bool dropped = false;  // counted as a dropped frame
    int duplicated = 0;    // counted as duplicates (n - 1 when n > 1)
};
// t: input time in seconds; rate: encoder frame rate; position: output
// position so far; method: -vsync.
VsyncDecision vsync_decision(double t, AVRational rate, int64_t position, int method);

// Applies -vol to signed 16-bit samples in place (100 leaves them untouched).
void apply_volume(int16_t* samples, size_t count, int volume);

// Paints the bands outside the inner rectangle of a YUV 4:2:0 picture.
void fill_pad_bands(AVFrame* pic, int pad_top, int pad_bottom, int pad_left, int pad_right,
                    const int color[3]);

// A copy of `in` that owns no memory: native order as it is, any other
// order replaced by the default layout of the same channel count.
AVChannelLayout plain_layout(const AVChannelLayout& in);

// Rounds to nearest, halves away from zero, in single precision.
int64_t round_half_away(double v);

// ---- set-up (transcode_setup.cpp) ----------------------------------------

// S16 interleaved converter between rates and channel counts; null when the
// library refuses or the parameters are out of any sane range.
av::SwrPtr make_s16_converter(const AVChannelLayout& in_layout, int in_rate, int out_channels, int out_rate);
// Audio conversion decision for output stream o fed by input stream i, whose
// decoder now delivers `rate` Hz and `layout`: asks an AC-3 / DTS decoder for
// fewer channels (decoding side) and creates the converter when one is needed.
// Returns false when the converter cannot be created. Reads only the opened
// encoder's parameters of o.
bool decide_audio_conversion(const OutputStreamState& o, InputStreamState& i, int rate,
                             const AVChannelLayout& layout, AudioConversion* out);
// Puts a decision into effect on the encoding side.
void apply_audio_conversion(OutputStreamState& o, AudioConversion& c);

// ---- video path (video_path.cpp) -----------------------------------------

// Decodes one packet (null: end of stream) of a video input stream and sends
// every picture on. Result: negative on a decode error, else the number of
// pictures decoded.
int decode_video_packet(Transcode& tc, InputStreamState& ist, const AVPacket* pkt);
// Encoding side of one decoded picture: every re-encoded output stream fed
// by its input stream (and the silent tracks kept level with them).
void encode_picture(Transcode& tc, Work& w);
// Decoding side: a timestamp jump found before the next packet of a decoded
// video stream; it reaches the pictures' clock in its place among the packets.
void clock_jump(InputStreamState& ist, int64_t delta, int64_t ts_offset);
// Whether decoders of this codec run on threads of their own in a threaded
// transcode.
bool decoder_has_frame_threads(const AVCodec* codec);
bool decoder_has_slice_threads(const AVCodec* codec);
// Sources at least twice the output in both directions (large_source.cpp):
// the decoder set up to do less work where it cannot be seen, before it is
// opened.
void lighten_decoding(const Transcode& tc, InputStreamState& i);
// False when TAVELO_ENGINE_FULL_WORK asks for `step` to be done in full.
bool lighter_step_wanted(const char* step);
// The HEVC decoder on frame threads: where a damaged slice ends early it
// leaves the rest of the picture as it is and says nothing, and which buffer
// that is (what the rest holds) depends on how its threads ran. Its picture
// memory is marked before it gets it (get_marked_picture, its get_buffer2),
// and a picture that comes out with a block still marked is damage: the run
// is made again on one thread.
int get_marked_picture(AVCodecContext* dec, AVFrame* f, int flags);
bool picture_left_undecoded(const AVFrame* f);
// Decoding side: a decoder on threads of its own met damage (the run is made
// again with it on one thread).
void damage_on_decoder_threads(Transcode& tc);
// Encoding side of a threaded run: from here on only the decoder's delayed
// pictures of packets already read are encoded (a stop).
void cut_here(Transcode& tc);
// Encoding side, after a stop: whether the picture is still encoded (it was
// decoded from a packet read before the stop); if so, it is timed as a
// single-threaded run's flush times it.
bool drained_after_stop(const Transcode& tc, Work& w);
// Drains delayed packets of a video encoder at the end of the stream.
void flush_video_encoder(Transcode& tc, OutputStreamState& ost);
// The geometry for a decoded size iw × ih and an encoder size ow × oh.
PictureGeometry picture_geometry(int ow, int oh, int iw, int ih);
// A picture in full range whose pixel format is one of the video range (the
// decoders of HEVC, VP9 and others flag the range instead of changing the
// format): it needs the range converted on its way to the encoder.
bool full_range_unmarked(const AVFrame* pic);

// Brings geometry state to the decoded size iw × ih (set-up and size changes).
bool configure_video_geometry(OutputStreamState& ost, int iw, int ih);
// Threaded runs, before the threads start: which input streams have their
// pictures scaled on the decoding side.
void plan_prescaling(Transcode& tc);
void write_video_stats(OutputStreamState& ost, const AVPacket* pkt, int frame_size);

// ---- audio path (audio_path.cpp) -----------------------------------------

int decode_audio_packet(Transcode& tc, InputStreamState& ist, const AVPacket* pkt);
// Encoding side of one chunk of decoded samples.
void encode_samples(Transcode& tc, Work& w);
// video_end: where the video of the stream's file ends (seconds); a stream
// that has encoded nothing gets silence up to there.
void flush_audio_encoder(Transcode& tc, OutputStreamState& ost, double video_end = 0.0);
// Silent track: encodes silence up to `until` seconds of output time.
void feed_silence(Transcode& tc, OutputStreamState& ost, double until, bool to_end = false);
// Sets up the S16 -> encoder sample format converter and the FIFO.
bool prepare_audio_encoder(OutputStreamState& ost);

// ---- packet loop (packet_loop.cpp) ---------------------------------------

// Reads, decodes, encodes and writes until the inputs end or a limit, a stop
// request or a failure ends the loop; then flushes decoders and encoders.
void packet_loop(Transcode& tc);
// Encoding side: stamps one encoded packet (encoder time base) of output
// stream o for its container, updates the reached time and passes it on to
// the muxer (takes the packet's contents).
void send_packet(Transcode& tc, OutputStreamState& o, AVPacket* pkt, AVRational src_tb);
// Muxing side: hands a stamped packet to the container's interleaving writer.
int write_packet(Transcode& tc, OutputStreamState& o, AVPacket* pkt);
// Hands a work item to the encoding side and an output item to the muxing
// side (at once, or through the queues of a threaded run).
void to_encoder(Transcode& tc, Work&& w);
void to_muxer(Transcode& tc, Output&& o);
// Encoding side: handles one work item.
void encode_work(Transcode& tc, Work& w);
// Muxing side: handles one output item.
void mux_output(Transcode& tc, Output& o);
// Whether the loop's checks (frame limits, inputs left, recording time) end
// the loop on this view; `file` receives the input to read from.
enum class LoopEnd { none, limit, no_input };
LoopEnd loop_checks(const Transcode& tc, const LoopView& v, int* file);
// Decoding side of one turn of the loop (steps 6 to 10) on input `file`:
// reads, decodes and hands everything on, then the packet end.
PacketEnd read_and_process(Transcode& tc, int file);
// Decoding side of the end of stream: the decoders' last pictures and samples.
void flush_decoders(Transcode& tc);

// ---- threads (pipeline.cpp) ------------------------------------------------

// Whether this transcode runs threaded (the environment can forbid it).
bool can_run_threaded(const Transcode& tc);
// Starts the decoding and encoding threads.
bool start_pipeline(Transcode& tc);
// Encoding side, threaded with an audio thread: hands an audio item (or the
// drain of audio output stream `ost`) to the audio thread, keeping its place
// among the outputs.
void to_audio_thread(Transcode& tc, Work&& w);
// Encoding side: the place of an item the decoding side handed to the audio
// thread itself.
void keep_audio_place(Transcode& tc, Work& w);
// Decoding side: whether half the room for pictures waiting for the encoding
// side is taken.
bool encoding_side_behind(const Transcode& tc);
// Muxing side: the audio thread's results for the item whose place was kept.
void mux_audio_results(Transcode& tc);
// Puts what the encoding side had into `v` (streams it owns only).
void snapshot(const Transcode& tc, LoopView& v);
// The loop's view of one output stream as it stands.
StreamView stream_view(const OutputStreamState& o);
// Muxing side, threaded: handles output items until the next packet end.
PacketEnd next_packet_end(Transcode& tc);
// Muxing side, threaded: stops reading, lets both sides finish (end of
// stream, encoder flushes), muxes the rest and joins the threads. Rethrows
// a fatal condition met on a worker thread.
void finish_pipeline(Transcode& tc);
// A write to output file f failed with ret: the first failure of the run is
// reported with the library's reason (and becomes the run's first error),
// and the transcode ends.
void output_write_failed(Transcode& tc, size_t f, int ret);
// Writes the date the run was given (-pspdate) into a finished "psp"
// output's title box, through the file its byte stream opened (flushed
// first). True when there was nothing to write or it was written.
bool write_output_psp_date(OutputFile& of);

// Flush and close of output file f's byte stream (after its trailer),
// checked; an output whose header or a write failed is removed. False when
// the file could not be finished.
bool finish_output_file(Transcode& tc, size_t f);
// Output time of a stream in seconds, as the loop compares them.
double output_time(const OutputStreamState& o);
// Whether the data now being processed on `ist` lies at or after the output
// start (-ss after -i), and its input time in seconds from the output start.
bool passes_start(const Transcode& tc, const InputStreamState& ist);
double input_time(const Transcode& tc, const InputStreamState& ist);

// ---- report (report.cpp) -------------------------------------------------

void print_report(Transcode& tc, bool is_last);

}  // namespace engine
