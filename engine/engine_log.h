// The engine's log routine: every message of the media libraries goes through
// it while a run is active. It drops messages above the engine's log level,
// writes "A>" before errors and "[class @ address]" before a message that has
// a context and starts a new line.
#pragma once

#include <string>

namespace engine {

// Writes one library message now: "A>" and the context go before it when it
// starts a line.
void write_library_message(int level, const std::string& context, const std::string& text);

// Engine log levels (set by -v; 2 at the start of every run):
//   -1 nothing, 0 errors, 1 warnings, 2 information, 3 verbose, 4 debug, 5 trace.
// Library levels map onto them: panic/fatal/error -> 0, warning -> 1,
// info -> 2, verbose -> 3, debug -> 4, trace -> 5.
int engine_level_of(int av_level);

// Installs the routine for the current run with the given engine level
// (remembers the library's own level to restore it afterwards).
void install_log_routine(int level);
// Changes the level while the routine is installed (-v).
void set_log_level(int level);
// Gives the libraries back their default routine and level.
void remove_log_routine();

// While one lives, the library messages of the calling thread are not written
// (damage a decoder reports is still noted). For a library object the run
// makes twice on two threads, where the messages of making it belong to the
// run once.
class QuietLibraryMessages {
public:
    QuietLibraryMessages();
    ~QuietLibraryMessages();
    QuietLibraryMessages(const QuietLibraryMessages&) = delete;
    QuietLibraryMessages& operator=(const QuietLibraryMessages&) = delete;

private:
    bool was_;
};

// Internal consistency failure: "Abort at %s:%d\n" through the log routine,
// then the run ends like a fatal condition.
[[noreturn]] void abort_at(const char* file, int line);

}  // namespace engine
