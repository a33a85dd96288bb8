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

// Writes what the run kept of its messages, and stops keeping them.
void write_kept() {
    if (keeping_run_messages()) write_kept_messages(take_kept_messages());
}

// transcode_declared_files' result when the run is to be made again.
constexpr int kMakeAgain = -1;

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
        if (process().standalone) {
            write_kept();
            std::exit(1);
        }
        return 0;
    }
    if (process().stop_flag) {
        msg("Received signal %d: terminating.\n", process().stop_flag);
        return 1;
    }
    if (process().damage_on_decoder_threads) return kMakeAgain;
    return 2;
}

// One making of the run, from the argument walk to the result.
int make_run(int argc, char** argv) {
    ProcessState& ps = process();
    ps.damage_on_decoder_threads = false;
    ps.watching_decoder_threads = false;
    // Kept until it is known whether the run may have to be made again.
    if (!threads_forbidden()) keep_run_messages();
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
        if (ps.standalone) {
            write_kept();
            std::exit(e.status);
        }
        result = 0;
    }
    engine_release_run();
    ps.watching_decoder_threads = false;
    return result;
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
    ProcessState& ps = process();
    // A decoder working on threads of its own conceals a damaged picture
    // depending on how its threads ran. A run that meets damage there is made
    // again from the start with its decoders on one thread, over the output
    // the first making wrote; what the first making said is forgotten, apart
    // from what it said before its packet loop (the second making then says
    // that instead of its own). So the output and the messages are those of a
    // run on one thread.
    ps.decoders_on_one_thread = false;
    int result = make_run(argc, argv);
    if (result == kMakeAgain) {
        take_kept_messages();
        ps.decoders_on_one_thread = true;
        result = make_run(argc, argv);
        if (result == kMakeAgain) result = 2;  // cannot happen: no decoder threads the second time
        ps.decoders_on_one_thread = false;
    }
    std::vector<std::string>().swap(ps.messages_before_loop);
    write_kept();
    return result;
}
