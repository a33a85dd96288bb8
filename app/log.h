// Diagnostic log for developers: lines go to standard error only.
// Levels: 1 debug, 2 info, 3 warning, 4 error; the program logs at level 3.
// Environment: MJPEG_VERBOSITY (1 drops debug lines; 0 or -1 also info lines).
#pragma once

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
