#include "engine_log.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

#include "engine_state.h"
#include "messages.h"

namespace engine {

namespace {
std::atomic<int> g_level{2};
std::mutex g_mutex;           // codec threads log too
bool g_line_start = true;     // the last message ended with a newline
bool g_installed = false;
int g_saved_av_level = AV_LOG_INFO;
thread_local bool t_quiet = false;  // QuietLibraryMessages

int av_level_of(int level) {
    if (level < 0) return AV_LOG_QUIET;
    static const int kMap[] = {AV_LOG_ERROR, AV_LOG_WARNING, AV_LOG_INFO, AV_LOG_VERBOSE, AV_LOG_DEBUG};
    return level < 5 ? kMap[level] : AV_LOG_TRACE;
}

// A video decoder (or one of its threads' copies) as a message's context.
bool video_decoder(void* avcl) {
    const AVClass* cls = avcl ? *static_cast<const AVClass* const*>(avcl) : nullptr;
    if (cls != avcodec_get_class()) return false;
    const AVCodecContext* c = static_cast<const AVCodecContext*>(avcl);
    return c->codec_type == AVMEDIA_TYPE_VIDEO && c->codec && av_codec_is_decoder(c->codec);
}

// The error concealment's report of the blocks it filled in.
bool concealment_report(const char* fmt) { return fmt && std::strncmp(fmt, "concealing ", 11) == 0; }

void log_callback(void* avcl, int level, const char* fmt, va_list vl) {
    if (level < 0) return;  // AV_LOG_QUIET messages are never shown
    // An error of a video decoder working on threads of its own is damage,
    // whether it is shown or not (engine_main.cpp); so is the count of what
    // its error concealment filled in, which it gives as information only
    // (on frame threads the picture may have gone on before it is flagged).
    if (process().watching_decoder_threads.load(std::memory_order_relaxed) && video_decoder(avcl) &&
        (level <= AV_LOG_ERROR || concealment_report(fmt)))
        process().damage_on_decoder_threads = true;
    if (t_quiet) return;
    const int ours = engine_level_of(level);
    if (ours > g_level.load(std::memory_order_relaxed)) return;

    char text[2048];
    va_list copy;
    va_copy(copy, vl);
    vsnprintf(text, sizeof text, fmt, copy);
    va_end(copy);

    std::string context;
    const AVClass* cls = avcl ? *static_cast<const AVClass* const*>(avcl) : nullptr;
    if (cls && cls->item_name) {
        char prefix[256];
        snprintf(prefix, sizeof prefix, "[%s @ %p]", cls->item_name(avcl), avcl);
        context = prefix;
    }
    // On a worker thread of the transcode the message waits for its turn;
    // whether it starts a line is decided when it is written.
    if (HeldMessages* held = held_messages()) {
        HeldMessage m;
        m.library = true;
        m.level = ours;
        m.context = std::move(context);
        m.text = text;
        held->push_back(std::move(m));
        return;
    }
    write_library_message(ours, context, text);
}
}  // namespace

QuietLibraryMessages::QuietLibraryMessages() : was_(t_quiet) { t_quiet = true; }
QuietLibraryMessages::~QuietLibraryMessages() { t_quiet = was_; }

void write_library_message(int level, const std::string& context, const std::string& text) {
    std::lock_guard<std::mutex> lock(g_mutex);
    std::string line;
    if (g_line_start) {
        if (level == 0) line += "A>";
        line += context;
    }
    line += text;
    g_line_start = !line.empty() && line.back() == '\n';
    msg("%s", line.c_str());
}

int engine_level_of(int av_level) {
    if (av_level <= AV_LOG_ERROR) return 0;
    if (av_level <= AV_LOG_WARNING) return 1;
    if (av_level <= AV_LOG_INFO) return 2;
    if (av_level <= AV_LOG_VERBOSE) return 3;
    if (av_level <= AV_LOG_DEBUG) return 4;
    return 5;
}

void install_log_routine(int level) {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_line_start = true;
    }
    if (!g_installed) g_saved_av_level = av_log_get_level();
    g_installed = true;
    set_log_level(level);
    av_log_set_callback(log_callback);
}

void set_log_level(int level) {
    g_level.store(level, std::memory_order_relaxed);
    if (g_installed) av_log_set_level(av_level_of(level));
}

void remove_log_routine() {
    if (!g_installed) return;
    av_log_set_callback(av_log_default_callback);
    av_log_set_level(g_saved_av_level);
    g_installed = false;
}

void abort_at(const char* file, int line) {
    av_log(nullptr, AV_LOG_ERROR, "Abort at %s:%d\n", file, line);
    engine_exit(1);
}

}  // namespace engine
