// Opening inputs and declaring outputs while the argument vector is walked.
// Both use the settings as they stand when their word is reached and consume
// the per-file settings.
#pragma once

#include <string>
#include <vector>

namespace engine {

// Opens and probes an input and appends it to run().inputs. An input that
// cannot be opened or probed is reported and skipped.
void add_input_file(const std::string& name);

// Declares an output: creates its context, streams and configured encoder
// contexts, and opens its byte stream. Every failure here is fatal.
void add_output_file(const std::string& name);

// The local file a name refers to ("file:" prefix removed) when such a file
// exists, else "".
std::string local_file_path(const std::string& name);

// Names given to -i anywhere in the argument vector of this run (collected
// before the walk, so that an output declared before its input cannot
// overwrite it).
void set_announced_inputs(std::vector<std::string> names);

}  // namespace engine
