// add_input_file: opens and probes one input, adopts its parameters into the
// settings and configures a decoder context per stream.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include "engine_state.h"
#include "files.h"
#include "messages.h"
#include "orientation.h"

namespace engine {

namespace fs = std::filesystem;

std::string local_file_path(const std::string& name) {
    std::string path = name.rfind("file:", 0) == 0 ? name.substr(5) : name;
    std::error_code ec;
    if (path.empty() || !fs::exists(path, ec)) return {};
    return path;
}

bool is_special_file(const std::string& path, bool for_output) {
    if (path.empty()) return false;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return false;
    if (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) return false;
    if (for_output && path == "/dev/null") return false;
    return true;
}

namespace {

bool ends_with_ci(const std::string& s, const char* suffix) {
    const size_t n = strlen(suffix);
    if (s.size() < n) return false;
    for (size_t i = 0; i < n; ++i)
        if (tolower(static_cast<unsigned char>(s[s.size() - n + i])) != suffix[i]) return false;
    return true;
}

// A script file whose first line is the path of an existing file stands for
// that file. A relative path is taken relative to the script's folder.
std::optional<std::string> script_source(const std::string& script) {
    std::ifstream in(script, std::ios::binary);
    if (!in) return std::nullopt;
    char buf[4096] = {0};
    in.read(buf, sizeof buf - 1);
    std::string line(buf, static_cast<size_t>(in.gcount()));
    line = line.substr(0, line.find_first_of("\r\n"));
    const char* blanks = " \t\"";
    const size_t first = line.find_first_not_of(blanks);
    if (first == std::string::npos) return std::nullopt;
    line = line.substr(first, line.find_last_not_of(blanks) - first + 1);
    fs::path p(line);
    if (p.is_relative()) p = fs::path(script).parent_path() / p;
    // A named pipe or a device stands for itself too: the check of what is
    // opened then says what is wrong with it.
    std::error_code ec;
    if (!fs::exists(p, ec) || fs::is_directory(p, ec)) return std::nullopt;
    return p.string();
}

// Whether any demuxer recognises the file's content; tells an unknown format
// from a damaged header of a known one (both come back as invalid data).
bool content_recognised(const std::string& path) {
    AVIOContext* raw = nullptr;
    if (avio_open(&raw, path.c_str(), AVIO_FLAG_READ) < 0) return false;
    av::IOContextPtr pb(raw);
    // By content alone (no name, so no guess from the extension), and only
    // when a demuxer is reasonably sure.
    const AVInputFormat* fmt = nullptr;
    const int score = av_probe_input_buffer2(pb.get(), &fmt, nullptr, nullptr, 0, 0);
    return fmt && score >= AVPROBE_SCORE_RETRY;
}

void report_open_error(const std::string& name, const std::string& opened, int err, bool forced) {
    const char* n = name.c_str();
    if (err == AVERROR_INVALIDDATA) {
        if (!forced && !settings().using_stdin && !content_recognised(opened))
            msg("A>%s: Unknown format\n", n);
        else
            msg("A>%s: Error while parsing header\n", n);
    } else if (err == AVERROR(ENOMEM)) {
        msg("A>%s: memory allocation error occured\n", n);
    } else if (err == AVERROR(EIO) || err == AVERROR_EOF) {
        msg("A>%s: I/O error occured\nUsually that means that input file is truncated and/or corrupted.\n", n);
    } else {
        msg("A>%s: Error while opening file\n", n);
    }
}

void image_name_message(const char* name) {
    msg("A>%s: Incorrect image filename syntax.\n"
        "Use '%%d' to specify the image number:\n"
        "  for img1.jpg, img2.jpg, ..., use 'img%%d.jpg';\n"
        "  for img001.jpg, img002.jpg, ..., use 'img%%03d.jpg'.\n",
        name);
}

// Open parameters for raw and capture formats, handed over only where the
// forced format has an option of that name.
av::DictPtr open_parameters(const AVInputFormat* fmt) {
    AVDictionary* d = nullptr;
    if (!fmt || !fmt->priv_class) return av::DictPtr(d);
    const EngineSettings& s = settings();
    auto put = [&](const char* key, const std::string& value) {
        if (av_opt_find(const_cast<const AVClass**>(&fmt->priv_class), key, nullptr, 0, AV_OPT_SEARCH_FAKE_OBJ))
            av_dict_set(&d, key, value.c_str(), 0);
    };
    char text[64];
    snprintf(text, sizeof text, "%d/%d", s.frame_rate.num, s.frame_rate.den);
    put("framerate", text);
    put("sample_rate", std::to_string(s.audio_sample_rate));
    put("channels", std::to_string(s.audio_channels));
    const int w = padded_size(s.frame_width, s.frame_padleft, s.frame_padright);
    const int h = padded_size(s.frame_height, s.frame_padtop, s.frame_padbottom);
    if (w > 0 && h > 0) {
        snprintf(text, sizeof text, "%dx%d", w, h);
        put("video_size", text);
    }
    if (s.frame_pix_fmt != AV_PIX_FMT_NONE) put("pixel_format", av_get_pix_fmt_name(s.frame_pix_fmt));
    if (s.video_channel) put("channel", std::to_string(s.video_channel));
    if (!s.tv_standard.empty()) put("standard", s.tv_standard);
    return av::DictPtr(d);
}

// -er levels onto the library's error-recognition flags: 0 none, 1 and 2 the
// library's default (checksums), 3 also careful bitstream checks, 4 and more
// also aggressive ones.
int err_recognition_of(int level) {
    if (level <= 0) return 0;
    int flags = AV_EF_CRCCHECK;
    if (level >= 3) flags |= AV_EF_CAREFUL | AV_EF_BITSTREAM;
    if (level >= 4) flags |= AV_EF_AGGRESSIVE;
    return flags;
}

bool valid_rate(AVRational r) { return r.num > 0 && r.den > 0; }

// Per-stream part: adopts the stream's parameters into the settings and
// configures its decoder context.
InputStreamSetup set_up_stream(AVFormatContext* ic, AVStream* st, const char* name) {
    EngineSettings& s = settings();
    InputStreamSetup setup;
    setup.st = st;
    const AVCodecParameters* par = st->codecpar;

    const AVCodec* decoder = avcodec_find_decoder(par->codec_id);
    if (par->codec_type == AVMEDIA_TYPE_VIDEO && s.force_pgmyuv) decoder = avcodec_find_decoder(AV_CODEC_ID_PGMYUV);
    setup.dec.reset(avcodec_alloc_context3(decoder));
    if (!setup.dec || avcodec_parameters_to_context(setup.dec.get(), par) < 0)
        fatal("A>%s: memory allocation error occured\n", name);
    AVCodecContext* dec = setup.dec.get();
    if (decoder) dec->codec_id = decoder->id;
    dec->pkt_timebase = st->time_base;
    // A decoder works on one thread unless -threads asks for more. Its own
    // threads would change what comes out: with slice threads the MPEG-2
    // decoder conceals damaged pictures differently from run to run, and
    // picture threads return each picture some packets later, which moves
    // its time (the time follows the packet that returns the picture).
    dec->thread_count = s.thread_count;

    switch (par->codec_type) {
    case AVMEDIA_TYPE_AUDIO:
        s.audio_channels = par->ch_layout.nb_channels;
        s.audio_sample_rate = par->sample_rate;
        setup.discard = s.audio_disable != 0;
        break;
    case AVMEDIA_TYPE_VIDEO: {
        // The geometry that follows works on the upright picture.
        const Orientation turn = stream_orientation(st);
        int width = par->width, height = par->height;
        upright_size(turn, &width, &height);
        s.frame_width = width;
        s.frame_height = height;
        const AVRational sar = upright_sample_aspect(turn, av_guess_sample_aspect_ratio(ic, st, nullptr));
        s.frame_aspect_ratio =
            (sar.num > 0 && sar.den > 0 && height > 0) ? float(av_q2d(sar) * width / height) : 0.0f;
        s.frame_pix_fmt = static_cast<AVPixelFormat>(par->format);
        s.frame_pix_fmt_from_input = true;

        dec->workaround_bugs = s.workaround_bugs;
        dec->err_recognition = err_recognition_of(s.error_resilience);
        dec->error_concealment = s.error_concealment;
        dec->idct_algo = s.idct_algo;
        // The motion-vector debug output (-vismv, and the flag -me_threshold
        // added) has no decoder counterpart any more: vectors are drawn by a
        // filter now. Only the general debug flags are handed over.
        dec->debug = s.debug;
        dec->lowres = s.lowres;
        if (s.bitexact) dec->flags |= AV_CODEC_FLAG_BITEXACT;
        setup.rate_emu = s.rate_emu != 0;

        // The rate the stream's timestamps are laid out on against the rate
        // its pictures really come at (the library's best guess): they differ
        // for telecined film and field-rate streams.
        const AVRational codec_rate = st->r_frame_rate;
        const AVRational real_rate = av_guess_frame_rate(ic, st, nullptr);
        if (valid_rate(codec_rate) && valid_rate(real_rate) && av_cmp_q(codec_rate, real_rate) != 0 &&
            s.verbose >= 0) {
            msg("\nSeems that stream %d comes from film source: %2.2f (%d/%d) -> %2.2f (%d/%d)\n", st->index,
                av_q2d(codec_rate), codec_rate.num, codec_rate.den, av_q2d(real_rate), real_rate.num, real_rate.den);
        }
        if (valid_rate(real_rate)) s.frame_rate = real_rate;
        setup.discard = s.video_disable != 0;
        break;
    }
    case AVMEDIA_TYPE_DATA:
        break;
    default:
        // Subtitles, attachments and the like are not transcoded; they are
        // ignored rather than ending the run.
        setup.discard = true;
        break;
    }
    return setup;
}

void clear_input_settings() {
    EngineSettings& s = settings();
    s.file_iformat = nullptr;
    s.file_oformat = nullptr;
    s.single_jpeg = 0;
    s.image_format.clear();
    s.grab_device.clear();
    s.video_channel = 0;
    s.rate_emu = 0;
    s.force_pgmyuv = 0;
}

// The stream whose keyframes decide where decoding can start: the first
// picture stream, else the first sound stream; -1 when there is neither.
int reference_stream(const AVFormatContext* ic) {
    int audio = -1;
    for (unsigned i = 0; i < ic->nb_streams; ++i) {
        const AVStream* st = ic->streams[i];
        if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(st->disposition & AV_DISPOSITION_ATTACHED_PIC))
            return static_cast<int>(i);
        if (st->codecpar->codec_type == AVMEDIA_TYPE_AUDIO && audio < 0) audio = static_cast<int>(i);
    }
    return audio;
}

// Time (microseconds, file clock) of the first keyframe of `index` read from
// the current position; nullopt when none comes within a bounded number of
// packets or it carries no timestamp. Consumes the packets it reads.
std::optional<int64_t> next_keyframe_time(AVFormatContext* ic, int index) {
    constexpr int kMaxPackets = 4000;
    av::PacketPtr pkt = av::make_packet();
    if (!pkt) return std::nullopt;
    for (int n = 0; n < kMaxPackets && av_read_frame(ic, pkt.get()) >= 0; ++n) {
        const bool key = pkt->stream_index == index && (pkt->flags & AV_PKT_FLAG_KEY);
        const int64_t ts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
        const AVRational tb = ic->streams[pkt->stream_index]->time_base;
        av_packet_unref(pkt.get());
        if (!key) continue;
        if (ts == AV_NOPTS_VALUE) return std::nullopt;
        return av_rescale_q(ts, tb, AV_TIME_BASE_Q);
    }
    return std::nullopt;
}

// Puts the input at a keyframe at or before `target` (microseconds, file
// clock), so that the output start (-ss after -i) drops the pictures before
// the time and the first picture written is the one showing at it. Seeking
// by timestamp search can land on the keyframe after the time; then the seek
// steps back (1 s, 2 s, 4 s, ...) until the first keyframe read lies at or
// before it. False when no seek succeeded or the input cannot be positioned.
bool seek_before(AVFormatContext* ic, int64_t target) {
    constexpr int kMaxAttempts = 10;
    // A stream that cannot be positioned would be read forward and thrown
    // away while the library searches for the time: leave it at its start.
    if (!ic->pb || !(ic->pb->seekable & AVIO_SEEKABLE_NORMAL)) return false;
    const int index = reference_stream(ic);
    const int64_t first = ic->start_time != AV_NOPTS_VALUE ? ic->start_time : 0;
    bool any = false;
    int64_t back = 0;
    for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
        const int64_t at = std::max(first, target - back);
        if (av_seek_frame(ic, -1, at, AVSEEK_FLAG_BACKWARD) < 0) break;
        any = true;
        if (index < 0) return true;
        const std::optional<int64_t> key = next_keyframe_time(ic, index);
        // The packets read are given back by seeking to the same place again.
        if ((!key || *key <= target || at <= first) && av_seek_frame(ic, -1, at, AVSEEK_FLAG_BACKWARD) >= 0)
            return true;
        back = back == 0 ? AV_TIME_BASE : back * 2;
    }
    return any && av_seek_frame(ic, -1, first, AVSEEK_FLAG_BACKWARD) >= 0;
}

// After a failed seek the read position is wherever the search left it: go
// back to the first byte, where the output start does all the trimming. A
// stream that cannot be positioned at all is still at its start.
void rewind_input(AVFormatContext* ic) {
    if (!ic->pb || !(ic->pb->seekable & AVIO_SEEKABLE_NORMAL)) return;
    if (avformat_seek_file(ic, -1, INT64_MIN, INT64_MIN, INT64_MIN, 0) >= 0) return;
    av_seek_frame(ic, -1, 0, AVSEEK_FLAG_BYTE);
}

}  // namespace

void add_input_file(const std::string& given) {
    EngineSettings& s = settings();
    RunState& r = run();
    if (static_cast<int>(r.inputs.size()) >= kMaxFiles) fatal("A>Too many input files (at most %d)\n", kMaxFiles);

    std::string name = given == "-" ? "pipe:" : given;
    if (name.empty()) name = !s.grab_device.empty() ? s.grab_device : s.video_device;  // capture input
    if (name.rfind("pipe:", 0) == 0 || name == "/dev/stdin") s.using_stdin = 1;

    // A script naming its source is opened as that source.
    // A named pipe or a device would block or never end; only standard
    // input ("-", "pipe:") is read as a stream. Nothing is opened before
    // this is known, the script itself included.
    if (!s.using_stdin && is_special_file(local_file_path(name), false)) {
        msg("A>%s: not a regular file\n", name.c_str());
        return;
    }
    std::string open_name = name;
    if (ends_with_ci(name, ".avs"))
        if (auto source = script_source(local_file_path(name).empty() ? name : local_file_path(name)))
            open_name = *source;
    if (!s.using_stdin && is_special_file(local_file_path(open_name), false)) {
        msg("A>%s: not a regular file\n", open_name.c_str());
        return;
    }

    const AVInputFormat* forced = s.file_iformat;
    if (forced && (forced->flags & AVFMT_NEEDNUMBER) && !av_filename_number_test(open_name.c_str())) {
        image_name_message(name.c_str());
        return;
    }

    AVFormatContext* raw = avformat_alloc_context();
    if (!raw) {
        msg("A>%s: memory allocation error occured\n", name.c_str());
        return;
    }
    // Forced codecs matter only to raw and capture formats, which are always
    // named with -f; a probed file keeps the codecs it declares.
    if (forced) {
        raw->video_codec_id = s.video_codec_id;
        raw->audio_codec_id = s.audio_codec_id;
    }
    if (s.force_pgmyuv) raw->video_codec_id = AV_CODEC_ID_PGMYUV;

    av::DictPtr params = open_parameters(forced);
    AVDictionary* opts = params.release();
    int err;
    {
        ProfileTimer t(process().profile.probe_us);
        err = avformat_open_input(&raw, open_name.c_str(), forced, &opts);  // frees raw on failure
    }
    params.reset(opts);
    if (err < 0) {
        report_open_error(name, open_name, err, forced != nullptr);
        return;
    }
    av::InputFormatPtr ic(raw);

    int probed;
    {
        ProfileTimer t(process().profile.probe_us);
        probed = avformat_find_stream_info(ic.get(), nullptr);
    }
    if (probed < 0 && s.verbose >= 0) {
        msg("A>%s: could not find codec parameters\n", name.c_str());
        return;
    }

    int64_t target = s.start_time;
    if (ic->start_time != AV_NOPTS_VALUE) target += ic->start_time;
    if (s.start_time != 0 && !seek_before(ic.get(), target)) {
        msg("A>%s: could not seek to position %0.3f\n", name.c_str(), double(target) / AV_TIME_BASE);
        rewind_input(ic.get());
    }
    s.start_time = 0;

    InputFile file;
    for (unsigned i = 0; i < ic->nb_streams; ++i)
        file.streams.push_back(set_up_stream(ic.get(), ic->streams[i], name.c_str()));
    file.ts_offset = s.input_ts_offset;
    file.name = name;
    file.opened_path = local_file_path(open_name);
    file.ctx = std::move(ic);
    r.inputs.push_back(std::move(file));

    if (s.verbose >= 0) av_dump_format(r.inputs.back().ctx.get(), static_cast<int>(r.inputs.size()) - 1, name.c_str(), 0);
    clear_input_settings();
}

}  // namespace engine
