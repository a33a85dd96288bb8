// Engine message output. Everything goes to standard error, unbuffered. A
// message beginning with "A>" is an error; the first one of a run is kept so
// the caller can show why a job failed.
#pragma once

#include <cstdarg>

namespace engine {

// printf-style message to standard error.
void msg(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void vmsg(const char* fmt, va_list ap);

// Forgets the first error text (start of every run).
void clear_first_error();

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
