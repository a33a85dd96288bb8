// Word readers and the handlers of the main, audio and capture options.
#include "option_handlers.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

extern "C" {
#include <libavutil/parseutils.h>
}

#include "engine_log.h"
#include "engine_state.h"
#include "files.h"
#include "messages.h"
#include "psp_title.h"

namespace engine {

namespace {
// Narrows by saturating, where a plain cast would wrap: 3000000000 becomes INT_MAX, not a negative
// number.
int clamp_int(long long v) {
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

// Time words through the library's duration/date parser. An unreadable word
// ends the run: silently taking 0 would turn "-t garbage" into "no limit".
int64_t parse_time(const char* arg, bool duration) {
    int64_t us = 0;
    // The result is in microseconds: the duration "00:01:30" gives 90000000. As a date it counts
    // from the 1970 epoch.
    if (av_parse_time(&us, arg, duration ? 1 : 0) < 0)
        fatal("A>Invalid %s: %s\n", duration ? "duration" : "date", arg);
    return us;
}

// Two integers separated by one character ("0:1", "0.1"); see -map.
void parse_pair(const char* arg, int* first, int* second) {
    // For "0:1" the first read stops at the colon, one character is skipped whatever it is, and
    // the second read gives 1. A word with no second part, such as "2", leaves *second at 0.
    const char* p = arg;
    *first = clamp_int(word_int_any_base(p, &p));
    if (*p) ++p;
    *second = clamp_int(word_int_any_base(p, &p));
}
}  // namespace

// --- word readers ----------------------------------------------------------

int word_int(const char* word) {
    if (!word) return 0;
    errno = 0;
    long long v = strtoll(word, nullptr, 10);
    return clamp_int(v);
}

double word_double(const char* word) {
    if (!word) return 0.0;
    return strtod(word, nullptr);
}

// Base 0 lets the prefix choose, so "010" is 8 and "0x10" is 16. Without digits the value is 0 and
// *end is the start of the word, which is how callers can tell that nothing was read.
long word_int_any_base(const char* word, const char** end) {
    char* e = nullptr;
    long v = strtol(word, &e, 0);
    if (end) *end = e;
    return v;
}

int word_kbits(const char* word) {
    if (!word) return 0;
    long long v = strtoll(word, nullptr, 10);
    // Compared before multiplying, so the product always fits an int: 2147483 gives 2147483000,
    // while 2147484 is already too large and gives INT_MAX.
    if (v > INT_MAX / 1000) return INT_MAX;
    if (v < INT_MIN / 1000) return INT_MIN;
    return static_cast<int>(v * 1000);
}

int parse_codec_tag(const char* word) {
    char* tail = nullptr;
    long v = strtol(word, &tail, 0);
    // A word counts as a number only if strtol used all of it, so "1234" is the value 1234 and not
    // four characters. An empty word gives 0.
    if (tail && *tail == '\0') return static_cast<int>(v);
    // Not entirely a number: the first four characters, little-endian.
    uint32_t tag = 0;
    // "avc1" becomes 0x31637661, with 'a' in the lowest byte. Shorter words leave the upper bytes
    // zero. The cast through unsigned char keeps characters above 127 from sign-extending over the
    // other bytes.
    for (int i = 0; i < 4 && word[i]; ++i) tag |= static_cast<uint32_t>(static_cast<unsigned char>(word[i])) << (8 * i);
    return static_cast<int>(tag);
}

// --- main options ----------------------------------------------------------

void opt_format(const char* arg) {
    EngineSettings& s = settings();
    // "singlejpeg": one baseline JPEG picture, written by the raw JPEG muxer
    // with the engine choosing the pixel format and the frame count.
    if (strcmp(arg, "singlejpeg") == 0) {
        // Only the output side is set; an input format chosen earlier stays as it was.
        s.file_oformat = av_guess_format("mjpeg", nullptr, nullptr);
        s.single_jpeg = 1;
        return;
    }
    const char* name = arg;
    // The word is not looked up as a format itself: the flag records the choice and the image2
    // format does the work.
    if (strcmp(arg, "pgmyuv") == 0) {
        s.force_pgmyuv = 1;
        name = "image2";
    }
    s.file_iformat = av_find_input_format(name);
    s.file_oformat = av_guess_format(name, nullptr, nullptr);
    // One match is enough, since a name may exist only as a demuxer or only as a muxer. With
    // neither, both fields are null and the run goes on after the message.
    if (!s.file_iformat && !s.file_oformat) msg("A>Unknown input or output format: %s\n", arg);
}

void opt_image_format(const char* arg) {
    // Image formats are the picture codecs the image muxer and demuxer know.
    const AVCodecDescriptor* d = avcodec_descriptor_get_by_name(arg);
    // The intra-only property separates picture codecs from video ones: "mjpeg" passes, "h264"
    // does not. A refused word leaves the earlier setting in place.
    if (!d || d->type != AVMEDIA_TYPE_VIDEO || !(d->props & AV_CODEC_PROP_INTRA_ONLY)) {
        msg("A>Unknown image format: '%s'\n", arg);
        return;
    }
    settings().image_format = arg;
}

void opt_input_file(const char* arg) { add_input_file(arg); }

void opt_map(const char* arg) {
    EngineSettings& s = settings();
    // Checked before the push, so this handler never grows the list beyond kMaxFiles entries.
    // fatal throws, so nothing is added on failure.
    if (static_cast<int>(s.stream_maps.size()) >= kMaxFiles) fatal("A>Too many stream maps (at most %d)\n", kMaxFiles);
    StreamMap m{};
    parse_pair(arg, &m.file_index, &m.stream_index);
    s.stream_maps.push_back(m);
}

void opt_subtitle_stream(const char* arg) {
    StreamMap m{};
    parse_pair(arg, &m.file_index, &m.stream_index);
    // A single value, not a list: a repeated option replaces the earlier choice.
    settings().subtitle_stream = m;
}

void opt_map_meta_data(const char* arg) {
    EngineSettings& s = settings();
    if (static_cast<int>(s.meta_data_maps.size()) >= kMaxFiles)
        fatal("A>Too many meta data maps (at most %d)\n", kMaxFiles);
    MetaDataMap m{};
    // The output file comes first here: "0:1" means output 0 and input 1.
    parse_pair(arg, &m.out_file, &m.in_file);
    s.meta_data_maps.push_back(m);
}

void opt_recording_time(const char* arg) { settings().recording_time = parse_time(arg, true); }
void opt_start_time(const char* arg) { settings().start_time = parse_time(arg, true); }
void opt_input_ts_offset(const char* arg) { settings().input_ts_offset = parse_time(arg, true); }
// Read as a date, unlike the three times above, and stored in whole seconds; the division drops
// the fraction.
void opt_rec_timestamp(const char* arg) { settings().rec_timestamp = parse_time(arg, false) / 1000000; }

void opt_psp_date(const char* arg) {
    // fatal does not return, so only a word that passed the check is stored.
    if (!is_psp_date(arg)) fatal("A>Invalid date: %s\n", arg);
    settings().psp_date = arg;
}

void opt_debug(const char* arg) { settings().debug = word_int(arg); }
void opt_vismv(const char* arg) { settings().debug_mv = word_int(arg); }
void opt_bitexact(const char*) { settings().bitexact = 1; }

void opt_verbose(const char* arg) {
    EngineSettings& s = settings();
    s.verbose = word_int(arg);
    s.log_level = s.verbose;
    // Applied at once as well as stored, so the new level already holds while later options are
    // handled.
    set_log_level(s.log_level);
}

void opt_thread_count(const char* arg) { settings().thread_count = word_int(arg); }
void opt_packet_size(const char* arg) { settings().packet_size = word_int(arg); }
void opt_error_rate(const char* arg) { settings().error_rate = word_int(arg); }
void opt_mux_audio_bit_rate(const char* arg) { settings().mux_audio_bit_rate = word_kbits(arg); }
void opt_mux_video_bit_rate(const char* arg) { settings().mux_video_bit_rate = word_kbits(arg); }

void opt_grab(const char* arg) {
    // Capture formats exist only when the device library is part of the
    // build; without one the empty capture name fails to open like any input.
    settings().file_iformat = av_find_input_format(arg);
    add_input_file("");
}

void opt_video_device(const char* arg) { settings().video_device = arg; }
void opt_video_channel(const char* arg) { settings().video_channel = word_int(arg); }
void opt_tv_standard(const char* arg) { settings().tv_standard = arg; }
void opt_audio_device(const char* arg) { settings().audio_device = arg; }
void opt_grab_device(const char* arg) { settings().grab_device = arg; }

// --- audio -------------------------------------------------------------------

void opt_audio_bit_rate(const char* arg) { settings().audio_bit_rate = word_kbits(arg); }
void opt_audio_rate(const char* arg) { settings().audio_sample_rate = word_int(arg); }
void opt_audio_channels(const char* arg) { settings().audio_channels = word_int(arg); }
// Looks for an encoder's own name first, then for a codec's name. The type is checked both times,
// so a video name is not accepted for audio. The result may be null, also when the codec is known
// but has no encoder in this build, so callers must check it.
const AVCodec* find_named_encoder(const char* name, AVMediaType type) {
    void* it = nullptr;
    while (const AVCodec* c = av_codec_iterate(&it))
        if (av_codec_is_encoder(c) && c->type == type && strcmp(c->name, name) == 0) return c;
    const AVCodecDescriptor* d = avcodec_descriptor_get_by_name(name);
    if (d && d->type == type) return avcodec_find_encoder(d->id);
    return nullptr;
}

void opt_audio_codec(const char* arg) {
    EngineSettings& s = settings();
    // Not an encoder name, so it is caught before the lookup, which would end the run; codec id
    // and encoder stay untouched.
    if (strcmp(arg, "copy") == 0) {
        s.audio_stream_copy = 1;
        return;
    }
    const AVCodec* c = find_named_encoder(arg, AVMEDIA_TYPE_AUDIO);
    if (!c) fatal("A>Unknown audio codec '%s'\n", arg);
    s.audio_codec_id = c->id;
    // The encoder is kept beside the id because several encoders can share one codec id, and the
    // id alone would lose which one was named.
    s.audio_encoder = c;
}

void opt_audio_tag(const char* arg) { settings().audio_codec_tag = parse_codec_tag(arg); }

}  // namespace engine
