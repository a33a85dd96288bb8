// Entry points of the engine's front end used by engine_main and by tests.
#pragma once

#include <optional>

namespace engine {

// Walks the words from argv[1] (argv[0] only names the program in the two
// walk messages) and applies every option, input and output. Stops at the
// first unrecognized option or missing argument.
void parse_arguments(int argc, char** argv);

// Steps 1 to 5 of engine_main: reset, stream set-up, argument walk. Leaves
// settings() and run() as the walk left them, for inspection. Returns the
// exit status when a fatal condition ended the walk, nothing otherwise.
// Call engine_release_run() afterwards.
std::optional<int> engine_parse_only(int argc, char** argv);

// Closes every output and input of the current run and releases the lists.
void engine_release_run();

}  // namespace engine
