// The output files a transcode is still writing, kept where a signal handler
// can reach them without taking a lock or allocating: a second signal to the
// standalone command removes them before the process ends.
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "engine.h"
#include "engine_state.h"
#include "files.h"

namespace engine {

namespace {

struct Slot {
    volatile sig_atomic_t used = 0;
    char path[4096] = {0};
};
Slot g_slots[kMaxFiles];

}  // namespace

void mark_unfinished(const std::string& path) {
    if (path.empty() || path.size() >= sizeof g_slots[0].path) return;
    for (Slot& s : g_slots) {
        if (s.used) continue;
        memcpy(s.path, path.c_str(), path.size() + 1);
        s.used = 1;
        return;
    }
}

void mark_finished(const std::string& path) {
    for (Slot& s : g_slots)
        if (s.used && path == s.path) s.used = 0;
}

}  // namespace engine

void engine_remove_unfinished_outputs() {
    for (engine::Slot& s : engine::g_slots) {
        if (!s.used) continue;
        ::unlink(s.path);
        s.used = 0;
    }
}
