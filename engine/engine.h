// Public interface of the transcoding engine: one entry routine driven by an
// argument vector, plus the three channels to the application (progress hook,
// stop request, message pump). Everything runs on the caller's thread.
#pragma once

#include <cstdint>
#include <string>

// Handed to the progress hook; one engine-wide instance overwritten before
// every call.
struct EngineProgress {
    int64_t frames;   // frames written for the first video output stream
    double seconds;   // output time reached (smallest positive stream time)
    int64_t kbytes;   // bytes written to output #0 / 1024
};
static_assert(sizeof(EngineProgress) == 24, "EngineProgress is three 8-byte fields");

using EngineProgressHook = void (*)(const EngineProgress* progress, void* context);

// Runs one complete transcode. Result: 0 nothing transcoded, 1 stopped on
// request, 2 ended any other way.
int engine_main(int argc, char** argv);

// Installs the hook and its context; both stay installed across runs.
void engine_set_progress_hook(EngineProgressHook hook, void* context);

// Sets the stop flag; the running transcode ends at the next check.
void engine_request_stop();

// Dispatches the application's pending events through the installed pump;
// returns at once when none is installed (the standalone command).
void drain_message_queue();

// The application installs a routine that processes its pending events.
using EngineMessagePump = void (*)();
void engine_set_message_pump(EngineMessagePump pump);

// In the standalone command a fatal condition ends the process with status 1.
// Inside an application (the default) it ends only the run: everything the run
// opened is released and engine_main returns 0.
void engine_set_standalone(bool standalone);

// The first error message ("A>..." without the prefix and trailing newline)
// written during the last run, or empty when there was none.
std::string engine_last_error();

// Video packets of the last run that could not be decoded and were skipped
// (the run went on without those pictures).
int engine_last_damaged_pictures();

// Why the subtitles asked for in the last run were not drawn (the file is
// empty, not text, has broken timing...); empty when they were drawn or none
// were asked for. The run itself went on without them.
std::string engine_last_subtitle_warning();

// Cues of the last run's subtitle file that were left out one by one (their
// times were impossible or they had no text) while the others were drawn,
// and why the first of them was ("a cue ends before it starts").
int engine_last_subtitle_cues_skipped();
std::string engine_last_subtitle_cue_problem();

// Removes the output files the running transcode has not finished. Safe in a
// signal handler (it only unlinks); the standalone command calls it when a
// second signal ends it at once.
void engine_remove_unfinished_outputs();
