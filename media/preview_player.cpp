#include "media/preview_player.h"

#include <mpv/client.h>
#include <mpv/render.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "app/log.h"
#include "engine/av_fields.h"
#include "engine/av_ptr.h"
#include "engine/tone_map.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace media {

namespace {

constexpr double kUnitsPerSecond = 10'000'000.0;  // positions are 100 ns units
constexpr uint64_t kEofReplyId = 1;

// Cores released by the UI thread are torn down here; mpv_terminate_destroy
// waits for mpv's own threads (audio output, decoders) and may take a while.
class Reaper {
  public:
    ~Reaper() { JoinAll(); }
    void Add(std::function<void()> work) {
        auto done = std::make_shared<std::atomic<bool>>(false);
        std::thread t([work = std::move(work), done] {
            work();
            done->store(true);
        });
        std::lock_guard<std::mutex> lock(m_mutex);
        // Collect the ones that have finished meanwhile.
        auto finished = std::partition(m_workers.begin(), m_workers.end(),
                                       [](const Worker& w) { return !w.done->load(); });
        for (auto it = finished; it != m_workers.end(); ++it) it->thread.join();
        m_workers.erase(finished, m_workers.end());
        m_workers.push_back({std::move(t), std::move(done)});
    }
    void JoinAll() {
        std::vector<Worker> workers;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            workers.swap(m_workers);
        }
        for (Worker& w : workers) w.thread.join();
    }

  private:
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::mutex m_mutex;
    std::vector<Worker> m_workers;
};

Reaper& TheReaper() {
    static Reaper reaper;
    return reaper;
}

// The size HDR pictures are tone mapped at for the preview: small enough for
// the filters to keep up in real time, larger than the preview screen.
constexpr int kToneMapWidth = 640, kToneMapHeight = 360;

// The video filter that shows an HDR stream's pictures as the converter
// writes them: the converter's own tone map, at a size that fits
// kToneMapWidth x kToneMapHeight in the picture's display shape. "" for SDR
// streams.
std::string HdrPreviewFilter(const AVStream* st) {
    const AVCodecParameters* par = st->codecpar;
    av::FramePtr f = av::make_frame();
    if (!f || par->width <= 0 || par->height <= 0) return {};
    // The stream's codes copied as the numbers they are (a damaged file may
    // name codes no enumerator has).
    const auto copy_code = [](auto& to, const auto& from) {
        const int v = av::raw_value(from);
        std::memcpy(&to, &v, sizeof v);
    };
    copy_code(f->color_trc, par->color_trc);
    copy_code(f->color_primaries, par->color_primaries);
    copy_code(f->colorspace, par->color_space);
    copy_code(f->color_range, par->color_range);
    if (!engine::needs_tone_mapping(f.get())) return {};
    // The light levels the tone map starts from, where the stream has them.
    for (const AVPacketSideDataType type : {AV_PKT_DATA_CONTENT_LIGHT_LEVEL, AV_PKT_DATA_MASTERING_DISPLAY_METADATA}) {
        size_t size = 0;
        const uint8_t* data = av_stream_get_side_data(st, type, &size);
        const AVFrameSideDataType frame_type = type == AV_PKT_DATA_CONTENT_LIGHT_LEVEL
                                                   ? AV_FRAME_DATA_CONTENT_LIGHT_LEVEL
                                                   : AV_FRAME_DATA_MASTERING_DISPLAY_METADATA;
        if (!data) continue;
        if (AVFrameSideData* sd = av_frame_new_side_data(f.get(), frame_type, size)) std::memcpy(sd->data, data, size);
    }
    const AVRational sar = par->sample_aspect_ratio.num > 0 && par->sample_aspect_ratio.den > 0
                               ? par->sample_aspect_ratio
                               : AVRational{1, 1};
    const double shape = par->width * av_q2d(sar) / par->height;
    int w = kToneMapWidth, h = kToneMapHeight;
    if (shape * h < w)
        w = std::max(2, static_cast<int>(std::lround(h * shape)) & ~1);
    else
        h = std::max(2, static_cast<int>(std::lround(w / shape)) & ~1);
    return "lavfi=[" + engine::tone_map_chain(f.get(), w, h) + "]";
}

// What Open() needs to know of the file before mpv loads it.
struct VideoCheck {
    // A video stream (cover pictures aside) has no decoder in libavcodec:
    // mpv then plays the rest without a picture.
    bool decoderMissing = false;
    std::string filter;  // the video filter its pictures need ("" none)
};

VideoCheck CheckVideo(const std::string& path) {
    VideoCheck check;
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) return check;
    av::InputFormatPtr in(raw);
    if (avformat_find_stream_info(in.get(), nullptr) < 0) return check;
    bool first = true;
    for (unsigned i = 0; i < in->nb_streams; ++i) {
        const AVStream* st = in->streams[i];
        if (st->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) continue;
        if (st->disposition & AV_DISPOSITION_ATTACHED_PIC) continue;
        if (!avcodec_find_decoder(st->codecpar->codec_id)) check.decoderMissing = true;
        if (first) check.filter = HdrPreviewFilter(st);  // mpv plays the first one
        first = false;
    }
    return check;
}

}  // namespace

struct PreviewPlayer::Gate {
    std::mutex mutex;
    PreviewHost* host = nullptr;

    static void OnWakeup(void* ctx) {
        auto* gate = static_cast<Gate*>(ctx);
        std::lock_guard<std::mutex> lock(gate->mutex);
        if (gate->host) gate->host->PostEventDrain();
    }
    static void OnRenderUpdate(void* ctx) {
        auto* gate = static_cast<Gate*>(ctx);
        std::lock_guard<std::mutex> lock(gate->mutex);
        if (gate->host) gate->host->PostRepaint();
    }
};

PreviewPlayer::PreviewPlayer(PreviewHost* host) : m_host(host) {}

PreviewPlayer::~PreviewPlayer() { Release(); }

int PreviewPlayer::Command(const char* const* args, const char* text, const char* where) {
    if (!m_h) return MPV_ERROR_UNINITIALIZED;
    const int ret = mpv_command(m_h, const_cast<const char**>(args));
    LogMessage(ret < 0 ? kLogWarn : kLogDebug, "ret=%d, mpv_command(%s) in %s", ret, text, where);
    return ret;
}

int PreviewPlayer::Open(const std::string& path, const char* where, int timeout_ms) {
    Release();
    // mpv refuses to start unless numbers are formatted the C way; the GUI
    // toolkit sets the user's locale at start-up.
    std::setlocale(LC_NUMERIC, "C");
    m_h = mpv_create();
    LogMessage(m_h ? kLogDebug : kLogWarn, "ret=%d, mpv_create() in %s", m_h ? 0 : MPV_ERROR_NOMEM, where);
    if (!m_h) return kPlayerFailed;

    struct Option {
        const char* name;
        const char* value;
    };
    const Option options[] = {
        {"config", "no"},
        {"terminal", "no"},
        {"load-scripts", "no"},
        {"ytdl", "no"},
        {"input-default-bindings", "no"},
        {"input-vo-keyboard", "no"},
        {"osc", "no"},
        {"osd-level", "0"},
        {"vo", "libmpv"},
        {"hwdec", "no"},
        {"idle", "yes"},
        {"keep-open", "yes"},
        {"pause", "yes"},
        {"audio-display", "no"},
        {"sub-auto", "no"},
        // Render() must never wait for a picture's display time on the UI thread.
        {"video-timing-offset", "0"},
    };
    for (const Option& o : options) mpv_set_option_string(m_h, o.name, o.value);
    if (!m_strAudioOutput.empty()) mpv_set_option_string(m_h, "ao", m_strAudioOutput.c_str());
    // The job's chosen audio and subtitles; without a choice mpv shows no subtitles.
    if (m_nAudioId > 0) mpv_set_option_string(m_h, "aid", std::to_string(m_nAudioId).c_str());
    mpv_set_option_string(m_h, "sid", m_nSubtitleId > 0 ? std::to_string(m_nSubtitleId).c_str() : "no");
    if (!m_strSubtitleEncoding.empty()) mpv_set_option_string(m_h, "sub-codepage", m_strSubtitleEncoding.c_str());
    LogMessage(kLogDebug, "ret=%d, mpv_set_option(aid=%d, sid=%d) in %s", 0, m_nAudioId, m_nSubtitleId, where);

    int ret = mpv_initialize(m_h);
    LogMessage(ret < 0 ? kLogWarn : kLogDebug, "ret=%d, mpv_initialize() in %s", ret, where);
    if (ret < 0) {
        Release();
        return kPlayerFailed;
    }

    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(MPV_RENDER_API_TYPE_SW)},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    ret = mpv_render_context_create(&m_rc, m_h, params);
    LogMessage(ret < 0 ? kLogWarn : kLogDebug, "ret=%d, mpv_render_context_create(sw) in %s", ret, where);
    if (ret < 0) {
        m_rc = nullptr;
        Release();
        return kPlayerFailed;
    }

    m_gate = std::make_shared<Gate>();
    m_gate->host = m_host;
    mpv_render_context_set_update_callback(m_rc, &Gate::OnRenderUpdate, m_gate.get());
    mpv_set_wakeup_callback(m_h, &Gate::OnWakeup, m_gate.get());
    mpv_observe_property(m_h, kEofReplyId, "eof-reached", MPV_FORMAT_FLAG);

    // An absolute path can never be taken for one of mpv's protocols
    // ("av://", "http://", ...) nor for its standard input ("-").
    std::error_code ec;
    const std::string file = std::filesystem::absolute(path, ec).string();
    // mpv gives up on the whole file when its video decoder cannot start;
    // leaving the video out lets the rest play.
    const VideoCheck check = CheckVideo(file);
    const bool videoMissing = check.decoderMissing;
    if (videoMissing) {
        ret = mpv_set_property_string(m_h, "vid", "no");
        LogMessage(ret < 0 ? kLogWarn : kLogDebug, "ret=%d, mpv_set_property(vid=no) in %s", ret, where);
    }
    // HDR pictures are shown tone mapped, as the converter writes them. (The
    // software rendering used here has no tone mapping of its own: mpv's
    // tone-mapping and target options belong to its GPU output.)
    m_strVideoFilter = check.filter;
    if (!m_strVideoFilter.empty()) {
        ret = mpv_set_property_string(m_h, "vf", m_strVideoFilter.c_str());
        LogMessage(ret < 0 ? kLogWarn : kLogDebug, "ret=%d, mpv_set_property(vf=%s) in %s", ret,
                   m_strVideoFilter.c_str(), where);
    }
    const char* load[] = {"loadfile", file.c_str(), "replace", nullptr};
    ret = Command(load, "loadfile", where);
    if (ret < 0) {
        Release();
        return kPlayerFailed;
    }

    // Wait for the file to be opened (or refused).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    bool loaded = false;
    while (!loaded) {
        const double left =
            std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) break;
        mpv_event* ev = mpv_wait_event(m_h, left);
        if (ev->event_id == MPV_EVENT_FILE_LOADED) {
            loaded = true;
        } else if (ev->event_id == MPV_EVENT_END_FILE) {
            const auto* end = static_cast<mpv_event_end_file*>(ev->data);
            LogMessage(end->error < 0 ? kLogWarn : kLogDebug, "ret=%d, mpv_wait_event(end-file) in %s", end->error, where);
            break;
        } else if (ev->event_id == MPV_EVENT_PROPERTY_CHANGE) {
            const auto* p = static_cast<mpv_event_property*>(ev->data);
            OnPropertyChange(p->name, p->format == MPV_FORMAT_FLAG && *static_cast<int*>(p->data), nullptr);
        }
    }
    LogMessage((loaded ? 0 : MPV_ERROR_LOADING_FAILED) < 0 ? kLogWarn : kLogDebug, "ret=%d, mpv_wait_event(file-loaded) in %s", loaded ? 0 : MPV_ERROR_LOADING_FAILED,
               where);
    if (!loaded) {
        Release();
        return kPlayerFailed;
    }
    if (!m_strSubtitleFile.empty()) {
        // The subtitle file is added once the video is open and shown in
        // place of the file's own subtitles; the path is one argument, so no
        // character in it is taken for a separator.
        const char* add[] = {"sub-add", m_strSubtitleFile.c_str(), "select", nullptr};
        Command(add, "sub-add", where);
    }
    m_state = PlayerState::stopped;
    return videoMissing ? kPlayerVideoNotRendered : kPlayerOk;
}

int PreviewPlayer::Run(const char* where) {
    const char* args[] = {"set", "pause", "no", nullptr};
    const int ret = Command(args, "play", where);
    if (ret >= 0) m_state = PlayerState::running;
    return ret;
}

int PreviewPlayer::Pause(const char* where) {
    const char* args[] = {"set", "pause", "yes", nullptr};
    const int ret = Command(args, "pause", where);
    if (ret >= 0) m_state = PlayerState::paused;
    return ret;
}

int PreviewPlayer::Stop(const char* where) {
    const char* args[] = {"set", "pause", "yes", nullptr};
    const int ret = Command(args, "stop", where);
    if (ret >= 0) m_state = PlayerState::stopped;
    return ret;
}

int PreviewPlayer::SeekTo(int64_t position, const char* where) {
    if (!m_h) return MPV_ERROR_UNINITIALIZED;
    position = std::max<int64_t>(0, position);
    // One seek at a time, so that each end of a seek belongs to the last one
    // sent; a drag's later positions wait, and only the newest is sent.
    if (m_bSeekPending && std::chrono::steady_clock::now() - m_seekSentAt < std::chrono::seconds(2)) {
        m_llSeekTarget = position;
        m_bSeekQueued = true;
        LogMessage(kLogDebug, "ret=%d, mpv_command(seek absolute) queued in %s", 0, where);
        return 0;
    }
    return SendSeek(position, where);
}

int PreviewPlayer::SendSeek(int64_t position, const char* where) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.3f", static_cast<double>(position) / kUnitsPerSecond);
    const char* args[] = {"seek", seconds, "absolute+exact", nullptr};
    const int ret = Command(args, "seek absolute", where);
    m_bSeekQueued = false;
    if (ret >= 0) {
        m_bSeekPending = true;
        m_llSeekTarget = position;
        m_seekSentAt = std::chrono::steady_clock::now();
    }
    return ret;
}

int PreviewPlayer::GetCurrentPosition(int64_t* position, const char* where) {
    if (!m_h) return MPV_ERROR_UNINITIALIZED;
    double t = 0;
    const int ret = mpv_get_property(m_h, "time-pos", MPV_FORMAT_DOUBLE, &t);
    // Asked on every tick of the preview: only a failure is worth a line.
    if (ret < 0) LogMessage(kLogWarn, "ret=%d, mpv_get_property(time-pos) in %s", ret, where);
    if (ret < 0) return ret;
    if (m_bSeekPending) {
        *position = m_llSeekTarget;
        return 0;
    }
    *position = std::llround(std::max(0.0, t) * kUnitsPerSecond);
    return 0;
}

int PreviewPlayer::GetDuration(int64_t* duration, const char* where) {
    if (!m_h) return MPV_ERROR_UNINITIALIZED;
    double d = 0;
    const int ret = mpv_get_property(m_h, "duration", MPV_FORMAT_DOUBLE, &d);
    LogMessage(ret < 0 ? kLogWarn : kLogDebug, "ret=%d, mpv_get_property(duration) in %s", ret, where);
    if (ret < 0) return ret;
    *duration = std::llround(std::max(0.0, d) * kUnitsPerSecond);
    return 0;
}

bool PreviewPlayer::CanSeekAbsolute(const char* where) {
    if (!m_h) return false;
    int seekable = 0;
    const int ret = mpv_get_property(m_h, "seekable", MPV_FORMAT_FLAG, &seekable);
    LogMessage(ret < 0 ? kLogWarn : kLogDebug, "ret=%d, mpv_get_property(seekable) in %s", ret, where);
    return ret >= 0 && seekable;
}

double PreviewPlayer::DisplayAspect() {
    if (!m_h) return 0;
    int64_t w = 0, h = 0;
    if (mpv_get_property(m_h, "dwidth", MPV_FORMAT_INT64, &w) < 0 ||
        mpv_get_property(m_h, "dheight", MPV_FORMAT_INT64, &h) < 0 || w <= 0 || h <= 0)
        return 0;
    return static_cast<double>(w) / static_cast<double>(h);
}

Image PreviewPlayer::CurrentPicture(const char* where) {
    Image img;
    if (!m_h) return img;
    mpv_node args[2];
    args[0].format = MPV_FORMAT_STRING;
    args[0].u.string = const_cast<char*>("screenshot-raw");
    args[1].format = MPV_FORMAT_STRING;
    // With the subtitles shown, as the screen showed the picture.
    args[1].u.string = const_cast<char*>("subtitles");
    mpv_node_list list{2, args, nullptr};
    mpv_node cmd;
    cmd.format = MPV_FORMAT_NODE_ARRAY;
    cmd.u.list = &list;
    mpv_node result;
    const int ret = mpv_command_node(m_h, &cmd, &result);
    LogMessage(ret < 0 ? kLogWarn : kLogDebug, "ret=%d, mpv_command_node(screenshot-raw) in %s", ret, where);
    if (ret < 0) return img;
    int64_t w = 0, h = 0, stride = 0;
    std::string format;
    const mpv_byte_array* data = nullptr;
    if (result.format == MPV_FORMAT_NODE_MAP) {
        for (int i = 0; i < result.u.list->num; ++i) {
            const std::string key = result.u.list->keys[i];
            const mpv_node& v = result.u.list->values[i];
            if (v.format == MPV_FORMAT_INT64 && key == "w") w = v.u.int64;
            if (v.format == MPV_FORMAT_INT64 && key == "h") h = v.u.int64;
            if (v.format == MPV_FORMAT_INT64 && key == "stride") stride = v.u.int64;
            if (v.format == MPV_FORMAT_STRING && key == "format") format = v.u.string;
            if (v.format == MPV_FORMAT_BYTE_ARRAY && key == "data") data = v.u.ba;
        }
    }
    // Four bytes a pixel, B, G, R, unused.
    if (format == "bgr0" && data && w > 0 && h > 0 && w <= 16384 && h <= 16384 && stride >= w * 4 &&
        static_cast<int64_t>(data->size) >= stride * (h - 1) + w * 4) {
        img.width = static_cast<int>(w);
        img.height = static_cast<int>(h);
        img.rgb.resize(static_cast<size_t>(w * h * 3));
        const auto* src = static_cast<const uint8_t*>(data->data);
        uint8_t* dst = img.rgb.data();
        for (int64_t y = 0; y < h; ++y) {
            const uint8_t* row = src + y * stride;
            for (int64_t x = 0; x < w; ++x, dst += 3) {
                dst[0] = row[4 * x + 2];
                dst[1] = row[4 * x + 1];
                dst[2] = row[4 * x];
            }
        }
    }
    mpv_free_node_contents(&result);
    return img;
}

void PreviewPlayer::OnPropertyChange(const char* name, bool flag,
                                     std::function<void(PlayerEvent)>* on_event) {
    if (std::string(name) != "eof-reached") return;
    const bool was = m_bEndReached;
    m_bEndReached = flag;
    if (flag && !was && on_event && *on_event) (*on_event)(PlayerEvent::complete);
}

int PreviewPlayer::DrainEvents(const std::function<void(PlayerEvent)>& on_event) {
    int n = 0;
    std::function<void(PlayerEvent)> handler = on_event;
    // The handler may release the player; m_h is checked on every round.
    while (m_h) {
        mpv_event* ev = mpv_wait_event(m_h, 0);
        if (ev->event_id == MPV_EVENT_NONE) break;
        ++n;
        switch (ev->event_id) {
            case MPV_EVENT_PROPERTY_CHANGE: {
                const auto* p = static_cast<mpv_event_property*>(ev->data);
                OnPropertyChange(p->name, p->format == MPV_FORMAT_FLAG && *static_cast<int*>(p->data),
                                 &handler);
                break;
            }
            case MPV_EVENT_PLAYBACK_RESTART:
                if (m_bSeekQueued) {
                    SendSeek(m_llSeekTarget, "DrainEvents");
                    break;
                }
                m_bSeekPending = false;
                if (handler) handler(PlayerEvent::seekDone);
                break;
            default:
                break;
        }
    }
    return n;
}

bool PreviewPlayer::FrameWaiting() {
    if (!m_rc) return false;
    return (mpv_render_context_update(m_rc) & MPV_RENDER_UPDATE_FRAME) != 0;
}

int PreviewPlayer::Render(void* pixels, int w, int h, size_t stride) {
    if (!m_rc) return MPV_ERROR_UNINITIALIZED;
    int size[2] = {w, h};
    char format[] = "bgr0";
    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_SW_SIZE, size},      {MPV_RENDER_PARAM_SW_FORMAT, format},
        {MPV_RENDER_PARAM_SW_STRIDE, &stride}, {MPV_RENDER_PARAM_SW_POINTER, pixels},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    const int ret = mpv_render_context_render(m_rc, params);
    if (ret >= 0) ++m_nFramesRendered;
    return ret;
}

void PreviewPlayer::Release() {
    if (m_gate) {
        std::lock_guard<std::mutex> lock(m_gate->mutex);
        m_gate->host = nullptr;
    }
    m_state = PlayerState::stopped;
    m_bEndReached = false;
    m_bSeekPending = false;
    m_bSeekQueued = false;
    m_nFramesRendered = 0;
    if (!m_h) {
        m_gate.reset();
        return;
    }
    mpv_set_wakeup_callback(m_h, nullptr, nullptr);
    mpv_handle* h = m_h;
    mpv_render_context* rc = m_rc;
    m_h = nullptr;
    m_rc = nullptr;
    // The gate stays alive until mpv can no longer call into it.
    TheReaper().Add([h, rc, gate = std::move(m_gate)]() {
        mpv_render_context_free(rc);  // must go before the core
        mpv_terminate_destroy(h);
    });
}

void PreviewPlayer::WaitForReleases() { TheReaper().JoinAll(); }

}  // namespace media
