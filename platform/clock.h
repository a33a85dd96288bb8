// The program's millisecond clock.
#pragma once

#include <cstdint>

namespace platform {

// Milliseconds of a steady clock since the program started.
int64_t MillisecondClock();

}  // namespace platform
