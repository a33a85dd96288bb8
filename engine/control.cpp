// The engine's channels to the application: progress hook, stop request,
// message pump.
#include "engine.h"
#include "engine_state.h"

// Setters, getters and the pump call all work on the one state object behind engine::process(),
// with no lock taken here.
void engine_set_progress_hook(EngineProgressHook hook, void* context) {
    engine::process().hook = hook;
    engine::process().hook_context = context;
}

// The value is also printed: after the transcode returns, engine_main reports it as "Received
// signal 1: terminating." and returns 1, unless writing an output failed.
void engine_request_stop() { engine::process().stop_flag = 1; }

void drain_message_queue() {
    if (auto pump = engine::process().pump) pump();
}

void engine_set_message_pump(EngineMessagePump pump) { engine::process().pump = pump; }

void engine_set_standalone(bool standalone) { engine::process().standalone = standalone; }

// Returned as a copy, so the caller's text outlives the clearing at the next run's start.
std::string engine_last_error() { return engine::process().first_error; }

int engine_last_damaged_pictures() { return engine::process().damaged_pictures; }

std::string engine_last_subtitle_warning() { return engine::process().subtitle_warning; }

int engine_last_subtitle_cues_skipped() { return engine::process().subtitle_cues_skipped; }

std::string engine_last_subtitle_cue_problem() { return engine::process().subtitle_cue_problem; }
