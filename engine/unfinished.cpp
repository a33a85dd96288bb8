// The output files a transcode is still writing, kept where a signal handler
// can reach them without taking a lock or allocating: a second signal to the
// standalone command removes them before the process ends.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>

#include "engine.h"
#include "engine_state.h"
#include "files.h"

namespace engine {

namespace {

// `used` is a lock-free atomic: the handler may run on any thread, and sees
// a path only once it is complete.
struct Slot {
    std::atomic<int> used{0};
    char path[4096] = {0};
};
static_assert(std::atomic<int>::is_always_lock_free);
Slot g_slots[kMaxFiles];

}  // namespace

void mark_unfinished(const std::string& path) {
    if (path.empty() || path.size() >= sizeof g_slots[0].path) return;
    for (Slot& s : g_slots) {
        if (s.used.load(std::memory_order_acquire)) continue;
        memcpy(s.path, path.c_str(), path.size() + 1);
        s.used.store(1, std::memory_order_release);
        return;
    }
}

void mark_finished(const std::string& path) {
    for (Slot& s : g_slots)
        if (s.used.load(std::memory_order_acquire) && path == s.path) s.used.store(0, std::memory_order_release);
}

}  // namespace engine

void engine_remove_unfinished_outputs() {
    for (engine::Slot& s : engine::g_slots) {
        if (!s.used.load(std::memory_order_acquire)) continue;
        ::unlink(s.path);
        s.used.store(0, std::memory_order_release);
    }
}
