// -target: presets for VCD, SVCD, DVD and DV files, applied through the
// ordinary option handlers so that their checks hold too.
#include <cstring>
#include <string>

#include "engine_state.h"
#include "messages.h"
#include "option_handlers.h"

namespace engine {

namespace {

// The value film is reached only through the "film-" prefix, since guessing yields pal, ntsc or
// none. While the value is none, nothing has settled the norm yet.
enum class Norm { none, pal, ntsc, film };

// Compares the rate in whole thousandths of a frame per second, cut and not rounded: 30000/1001
// gives 29970 and 24000/1001 gives 23976. Exact rates of 24 and 30 match nothing. A denominator of
// 0 or less is caught before the division.
Norm norm_of_rate(AVRational r) {
    if (r.den <= 0) return Norm::none;
    const int64_t fr = int64_t(r.num) * 1000 / r.den;
    if (fr == 25000) return Norm::pal;
    // Film-rate material counts as ntsc here, so without a prefix its target is encoded at
    // 30000/1001.
    if (fr == 29970 || fr == 23976) return Norm::ntsc;
    return Norm::none;
}

// A rate in the settings comes first, then the video streams of the inputs recorded so far, in
// their order. The first rate recognised ends the search, and an input added after this call plays
// no part.
Norm guess_norm() {
    Norm n = norm_of_rate(settings().frame_rate);
    for (const InputFile& in : run().inputs) {
        if (n != Norm::none) break;
        for (unsigned i = 0; i < in.ctx->nb_streams && n == Norm::none; ++i) {
            const AVStream* st = in.ctx->streams[i];
            if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) n = norm_of_rate(st->r_frame_rate);
        }
    }
    return n;
}

}  // namespace

void opt_target(const char* arg) {
    EngineSettings& s = settings();
    Norm norm = Norm::none;
    const char* type = arg;
    if (strncmp(arg, "pal-", 4) == 0) {
        norm = Norm::pal;
        type += 4;
    } else if (strncmp(arg, "ntsc-", 5) == 0) {
        norm = Norm::ntsc;
        type += 5;
    } else if (strncmp(arg, "film-", 5) == 0) {
        norm = Norm::film;
        type += 5;
    } else {
        norm = guess_norm();
        if (norm != Norm::none && s.verbose) msg("Assuming %s for target.\n", norm == Norm::pal ? "PAL" : "NTSC");
    }
    if (norm == Norm::none) {
        msg("A>Could not determine norm (PAL/NTSC/NTSC-Film) for target.\n");
        msg("A>Please prefix target with \"pal-\", \"ntsc-\" or \"film-\",\n");
        fatal("A>or set a framerate with \"-r xxx\".\n");
    }

    const bool pal = norm == Norm::pal;
    const char* rate = pal ? "25" : (norm == Norm::ntsc ? "30000/1001" : "24000/1001");
    // The group lasts about 0.6 s in both main norms: 15 / 25 = 0.6 and 18 / 29.97 = 0.6006. For
    // film it is 18 / 23.976 = 0.75 s.
    const char* gop = pal ? "15" : "18";

    if (strcmp(type, "vcd") == 0) {
        opt_video_codec("mpeg1video");
        opt_audio_codec("mp2");
        opt_format("vcd");
        opt_frame_size(pal ? "352x288" : "352x240");
        opt_frame_rate(rate);
        opt_gop_size(gop);
        // Written straight into the settings after the handlers have run, so these values replace
        // whatever stood there. Equal target, maximum and minimum ask for a constant bit rate.
        s.video_bit_rate = 1150000;
        s.video_rc_max_rate = 1150000;
        s.video_rc_min_rate = 1150000;
        s.video_rc_buffer_size = 40 * 1024 * 8;
        s.audio_bit_rate = 224000;
        s.audio_sample_rate = 44100;
        s.mux_packet_size = 2324;
        s.mux_rate = 2352 * 75 * 8;
        s.mux_preload = 0.44f;
    } else if (strcmp(type, "svcd") == 0) {
        opt_video_codec("mpeg2video");
        opt_audio_codec("mp2");
        opt_format("svcd");
        opt_frame_size(pal ? "480x576" : "480x480");
        opt_frame_rate(rate);
        opt_gop_size(gop);
        s.video_bit_rate = 2040000;
        s.video_rc_max_rate = 2516000;
        // With a minimum of 0 the rate may fall in easy scenes and rise to the maximum above.
        s.video_rc_min_rate = 0;
        s.video_rc_buffer_size = 224 * 1024 * 8;
        s.use_scan_offset = 1;
        s.audio_bit_rate = 224000;
        s.audio_sample_rate = 44100;
        s.mux_packet_size = 2324;
    } else if (strcmp(type, "dvd") == 0) {
        opt_video_codec("mpeg2video");
        opt_audio_codec("ac3");
        opt_format("dvd");
        opt_frame_size(pal ? "720x576" : "720x480");
        opt_frame_rate(rate);
        opt_gop_size(gop);
        s.video_bit_rate = 6000000;
        s.video_rc_max_rate = 9000000;
        s.video_rc_min_rate = 0;
        s.video_rc_buffer_size = 224 * 1024 * 8;
        s.audio_bit_rate = 448000;
        s.audio_sample_rate = 48000;
        s.mux_packet_size = 2048;
        s.mux_rate = 10080000;
    } else if (strcmp(type, "dv") == 0) {
        // This branch assigns no codec, group size or bit rate itself.
        opt_format("dv");
        opt_frame_size(pal ? "720x576" : "720x480");
        opt_frame_rate(rate);
        s.audio_sample_rate = 48000;
        s.audio_channels = 2;
    } else {
        // The norm prefix is already stripped here: "pal-xyz" is reported as "xyz".
        fatal("A>Unknown target: %s\n", type);
    }
}

}  // namespace engine
