// Opening inputs and declaring outputs while the argument vector is walked.
// Both use the settings as they stand when their word is reached and consume
// the per-file settings.
#pragma once

#include <climits>
#include <cstdint>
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

// Closes and removes the outputs this run opened but never wrote (the run
// ends before its transcode: no input, a fatal option error).
void discard_opened_outputs();

// Whether a local path names something other than a regular file (a FIFO,
// socket or device) that opening would block on or read without end. A
// missing path is not special; "/dev/null" is allowed when for_output.
bool is_special_file(const std::string& path, bool for_output);

// An output file being written (removed by engine_remove_unfinished_outputs
// until it is finished), and one that is finished or gone.
void mark_unfinished(const std::string& path);
void mark_finished(const std::string& path);

// Names given to -i anywhere in the argument vector of this run (collected
// before the walk, so that an output declared before its input cannot
// overwrite it).
void set_announced_inputs(std::vector<std::string> names);

// Picture size plus its two pad bands; 0 when the sum leaves the int range
// (the codec then refuses the size instead of the sum wrapping around).
inline int padded_size(int picture, int pad_a, int pad_b) {
    const int64_t sum = int64_t(picture) + pad_a + pad_b;
    return sum < 0 || sum > INT_MAX ? 0 : static_cast<int>(sum);
}

}  // namespace engine
