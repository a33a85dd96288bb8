// Engine message output. Everything goes to standard error, unbuffered. A
// message beginning with "A>" is an error; the first one of a run is kept so
// the caller can show why a job failed.
#pragma once

#include <cstdarg>
#include <string>
#include <vector>

namespace engine {

// A message written on a worker thread of a transcode. Such messages are
// held back and written later by the thread that called engine_main, in the
// order a single-threaded run writes them.
struct HeldMessage {
    bool library = false;  // from the libraries' log (prefix decided when written)
    int level = 0;         // engine log level of a library message
    std::string context;   // "[class @ address]" of a library message, or empty
    std::string text;
};
using HeldMessages = std::vector<HeldMessage>;

// Messages of this thread go into `into` from now on (null: written at once).
void hold_messages(HeldMessages* into);
// Where this thread's messages go now (null: written at once).
HeldMessages* held_messages();
// Writes held messages now, or appends them to this thread's own held list
// when it holds its messages too.
void pass_on(HeldMessages& messages);

// A run that may have to be made again (engine_main) keeps every message it
// writes, on any thread, in the order written, instead of writing it.
void keep_run_messages();
bool keeping_run_messages();
// Stops keeping; returns what was kept.
std::vector<std::string> take_kept_messages();
// What has been kept so far (keeping goes on).
std::vector<std::string> kept_messages();
// Writes kept messages as if they were written now.
void write_kept_messages(const std::vector<std::string>& kept);

// printf-style message to standard error.
void msg(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void vmsg(const char* fmt, va_list ap);

// Forgets the first error text (start of every run).
void clear_first_error();
// Makes `text` the run's first error, whatever came before.
void replace_first_error(const std::string& text);

// Thrown by engine_exit to unwind to engine_main; carries the exit status.
struct EngineExit {
    int status;
};

// Writes the message (if any) and ends the run with the given exit status.
// The standalone command turns that into process exit; inside the
// application engine_main releases everything and returns 0.
[[noreturn]] void fatal(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void engine_exit(int status);

}  // namespace engine
