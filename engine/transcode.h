// The transcode proper: set-up of stream states and codecs, the packet loop,
// flushing, trailers and the final report, over the inputs and outputs that
// the argument walk opened and declared (run().inputs / run().outputs) and the
// stream maps in settings(). Clears the stop flag when it starts.
#pragma once

namespace engine {

// Returns 0 on success, a negative value on failure (the caller ignores it).
int run_transcode();
// run_transcode's result when a write of an output failed (the output was
// removed).
constexpr int kOutputWriteFailed = -2;

// TAVELO_ENGINE_SINGLE_THREAD=1: every run stays on the calling thread.
bool threads_forbidden();

}  // namespace engine
