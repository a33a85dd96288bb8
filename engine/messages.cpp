/*
 * Sends each formatted message to one of three places: the calling thread's held list, the run's
 * kept list, or standard error. The thread-local pointer settles the first in vmsg; write_text
 * chooses between the other two under one mutex. Kept texts go through write_text again when they
 * are replayed, so the run's first error is picked in the order of writing, not the order in which
 * threads raised them.
 */
#include "messages.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "engine_log.h"
#include "engine_state.h"

namespace engine {

namespace {

thread_local HeldMessages* t_held = nullptr;
std::mutex g_write_mutex;  // the libraries' own threads write messages too
bool g_keeping = false;    // a run's messages are kept instead of written
std::vector<std::string> g_kept;

void write_text(const char* buf) {
    std::lock_guard<std::mutex> lock(g_write_mutex);
    // Returns before the first-error step: a kept error counts only once it is replayed with
    // keeping off.
    if (g_keeping) {
        g_kept.emplace_back(buf);
        return;
    }
    fputs(buf, stderr);
    // Remember the first error text of the run. Messages may begin with
    // newlines before the "A>" marker.
    std::string& first = process().first_error;
    if (first.empty()) {
        const char* p = buf;
        while (*p == '\n') ++p;
        if (p[0] == 'A' && p[1] == '>') {
            // For example, "\n\nA>No input \n" is stored as "No input": leading newlines, the
            // marker and trailing blanks go.
            std::string text(p + 2);
            while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
            first = text;
        }
    }
}

}  // namespace

void hold_messages(HeldMessages* into) { t_held = into; }

void keep_run_messages() {
    std::lock_guard<std::mutex> lock(g_write_mutex);
    g_keeping = true;
}

bool keeping_run_messages() {
    std::lock_guard<std::mutex> lock(g_write_mutex);
    return g_keeping;
}

std::vector<std::string> take_kept_messages() {
    std::lock_guard<std::mutex> lock(g_write_mutex);
    g_keeping = false;
    std::vector<std::string> kept;
    // The swap leaves g_kept empty for the next keeping. The flag drops under the same lock, so no
    // message can be added between the two steps.
    kept.swap(g_kept);
    return kept;
}

std::vector<std::string> kept_messages() {
    std::lock_guard<std::mutex> lock(g_write_mutex);
    return g_kept;
}

void write_kept_messages(const std::vector<std::string>& kept) {
    // Call take_kept_messages first: while keeping is on, write_text would put these texts back
    // into the kept list.
    for (const std::string& text : kept) write_text(text.c_str());
}

HeldMessages* held_messages() { return t_held; }

void pass_on(HeldMessages& messages) {
    if (messages.empty()) return;
    if (t_held) {
        for (HeldMessage& m : messages) t_held->push_back(std::move(m));
    } else {
        for (const HeldMessage& m : messages) {
            if (m.library) write_library_message(m.level, m.context, m.text);
            else write_text(m.text.c_str());
        }
    }
    messages.clear();
}

void vmsg(const char* fmt, va_list ap) {
    char buf[4096];
    va_list copy;
    // Formatting uses up the copy, so the caller's ap is left for its own va_end. Text beyond 4095
    // characters is cut.
    va_copy(copy, ap);
    vsnprintf(buf, sizeof buf, fmt, copy);
    va_end(copy);
    if (t_held) {
        HeldMessage m;
        m.text = buf;
        t_held->push_back(std::move(m));
        return;
    }
    write_text(buf);
}

void msg(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vmsg(fmt, ap);
    va_end(ap);
}

void clear_first_error() {
    std::lock_guard<std::mutex> lock(g_write_mutex);
    process().first_error.clear();
    process().damaged_pictures = 0;
    process().subtitle_warning.clear();
    process().subtitle_cues_skipped = 0;
    process().subtitle_cue_problem.clear();
}

void replace_first_error(const std::string& text) {
    std::lock_guard<std::mutex> lock(g_write_mutex);
    process().first_error = text;
}

void fatal(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vmsg(fmt, ap);
    // Must come before engine_exit, which throws and never comes back here.
    va_end(ap);
    engine_exit(1);
}

void engine_exit(int status) { throw EngineExit{status}; }

}  // namespace engine
