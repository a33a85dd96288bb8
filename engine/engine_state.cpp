/*
 * Holds the single instance of each state object and hands out references; resetting replaces the
 * settings and run lists but leaves the process state, hook and counters included, untouched.
 */
#include "engine_state.h"

#include <chrono>

namespace engine {

namespace {
EngineSettings g_settings;
RunState g_run;
ProcessState g_process;
}  // namespace

EngineSettings& settings() { return g_settings; }
RunState& run() { return g_run; }
ProcessState& process() { return g_process; }

void reset_option_state() {
    g_settings = EngineSettings{};
    g_run = RunState{};
}

int64_t clock_us() {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace engine
