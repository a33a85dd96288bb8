// The standalone engine command: its arguments are the engine's argument
// vector, argv[0] included. SIGINT and SIGTERM ask the running transcode to
// stop; it then closes its output properly and the command ends with
// "Received signal 1: terminating.". A second signal ends it at once and
// removes the output it had not finished.
#include <signal.h>

#include <atomic>
#include <cerrno>

#include "engine/engine.h"

namespace {

// The handler may run on any thread of the process (the transcode's and the
// libraries' own), so the flag is a lock-free atomic, which a handler may use.
std::atomic<int> g_signalled{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void on_signal(int sig) {
    if (g_signalled.exchange(1) == 0) return;
    const int saved = errno;  // the interrupted code's
    engine_remove_unfinished_outputs();
    signal(sig, SIG_DFL);
    errno = saved;
    raise(sig);  // delivered as the handler returns
}

// The engine calls this after every packet; the stop request is made here,
// outside the signal handler.
void pump() {
    if (g_signalled.load()) engine_request_stop();
}

}  // namespace

int main(int argc, char** argv) {
    struct sigaction sa = {};
    sa.sa_handler = &on_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    engine_set_standalone(true);
    engine_set_message_pump(&pump);
    return engine_main(argc, argv);
}
