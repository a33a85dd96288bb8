// Diagnostic log for developers: lines go to standard error (the program
// window points standard error at its log file, see StartLogFile).
// Levels: 1 debug, 2 info, 3 warning, 4 error; the program logs at level 3.
// Environment: MJPEG_VERBOSITY (1 drops debug lines; 0 or -1 also info lines).
#pragma once

#include <string>

enum LogLevel : int {
    kLogDebug = 1,
    kLogInfo = 2,
    kLogWarn = 3,
    kLogError = 4,
};

// Formats the message (at most 1023 characters; longer ones are cut) and hands
// level and text to the writer routine.
void LogMessage(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Replaceable hooks. The filter returns true when a line is to be dropped.
using LogFilterRoutine = bool (*)(int level);
using LogWriterRoutine = void (*)(int level, const char* text);

bool StandardLogFilter(int level);
void StandardLogWriter(int level, const char* text);

// Null restores the standard routine.
void SetLogFilter(LogFilterRoutine filter);
void SetLogWriter(LogWriterRoutine writer);

// Forgets the verbosity threshold so that MJPEG_VERBOSITY is read again
// (used by tests that change the variable).
void ResetLogThreshold();

// The window's log file: $XDG_STATE_HOME/Tavelo/tavelo-psp.log
// ($HOME/.local/state when the variable is unset).
std::string DefaultLogFilePath();

// Opens (or creates, mode 0600) the log file at path for appending; a file
// grown past 2 MiB is first moved to path + ".1". With alsoStderr false the
// process's standard error is pointed at the file, so the log lines and any
// library's messages land there; with it true standard error stays, and the
// log lines go to both. Returns false with *error set when the file cannot be
// opened (the log then stays on standard error).
bool StartLogFile(const std::string& path, bool alsoStderr, std::string* error);
// Ends the second copy of StartLogFile(path, true, ...): lines go to standard
// error only.
void StopLogFileCopy();
