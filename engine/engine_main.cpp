// The engine's entry routine: one complete run per call.
#include <cstdio>
#include <cstdlib>

#include "engine.h"
#include "engine_internal.h"
#include "engine_log.h"
#include "engine_state.h"
#include "files.h"
#include "messages.h"
#include "transcode.h"

namespace engine {

namespace {

// Steps 1 to 4: every setting back to its initial value, unbuffered streams,
// empty file lists. The libraries register their formats, codecs and
// protocols themselves, so there is nothing to register here.
void begin_run() {
    reset_option_state();
    clear_first_error();
    setvbuf(stdout, nullptr, _IONBF, 0);
    setvbuf(stderr, nullptr, _IONBF, 0);
    install_log_routine(settings().log_level);
}

// Steps 6 to 10, after the walk.
int transcode_declared_files() {
    RunState& r = run();
    if (r.outputs.empty()) {
        msg("A>Must supply at least one output file\n");
        return 0;
    }
    if (r.inputs.empty()) {
        msg("A>Must supply at least one input file\n");
        discard_opened_outputs();
        return 0;
    }
    const int64_t started = clock_us();
    // Only a failed write of an output is looked at: the run then failed,
    // whatever else happened (the file has been removed).
    const bool write_failed = run_transcode() == kOutputWriteFailed;
    msg("bench: utime=%0.3fs\n", double(clock_us() - started) / 1000000.0);
    engine_release_run();
    if (write_failed) {
        if (process().standalone) std::exit(1);
        return 0;
    }
    if (process().stop_flag) {
        msg("Received signal %d: terminating.\n", process().stop_flag);
        return 1;
    }
    return 2;
}

}  // namespace

std::optional<int> engine_parse_only(int argc, char** argv) {
    try {
        begin_run();
        parse_arguments(argc, argv);
    } catch (const EngineExit& e) {
        return e.status;
    }
    return std::nullopt;
}

void engine_release_run() {
    RunState& r = run();
    // Outputs first (their byte streams are closed by their handles), then inputs.
    r.outputs.clear();
    r.inputs.clear();
    EngineSettings& s = settings();
    std::vector<uint16_t>().swap(s.intra_matrix);
    std::vector<uint16_t>().swap(s.inter_matrix);
    remove_log_routine();
}

}  // namespace engine

int engine_main(int argc, char** argv) {
    using namespace engine;
    int result = 0;
    try {
        begin_run();
        parse_arguments(argc, argv);
        result = transcode_declared_files();
    } catch (const EngineExit& e) {
        // A fatal condition: release everything this run opened. The
        // standalone command then ends with the status; inside an application
        // only the run ends. An output opened before the failure holds nothing.
        discard_opened_outputs();
        engine_release_run();
        if (process().standalone) std::exit(e.status);
        result = 0;
    }
    engine_release_run();
    return result;
}
