#include "platform/clock.h"

#include <chrono>

namespace platform {
namespace {

// Taken during static initialisation, i.e. at program start.
const std::chrono::steady_clock::time_point g_start = std::chrono::steady_clock::now();

}  // namespace

int64_t MillisecondClock() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - g_start)
        .count();
}

}  // namespace platform
