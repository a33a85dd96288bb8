// The processor features the H.264 encoder library (libx264) may use.
#pragma once

#include <string>

namespace engine {

// "asm=N": the features libx264 finds on this processor without its AVX-512
// routines, which read memory the library never wrote and so make a picture
// come out differently after other work in the same process (the outputs
// are the same bytes as with them on fresh memory). Empty where the library
// is not there to ask.
std::string h264_cpu_setting();

}  // namespace engine
