#include "h264_cpu.h"

#include <dlfcn.h>

#include <cstdint>

namespace engine {

namespace {

// The library's feature bit for its AVX-512 routines (X264_CPU_AVX512 in its
// header, which is not needed to build the engine).
constexpr uint32_t kAvx512 = 1u << 16;

}  // namespace

std::string h264_cpu_setting() {
    static const std::string setting = [] {
        // libx264 is loaded with the codec library that wraps it; its own
        // detection keeps every other feature and tuning flag as it was.
        using Detect = uint32_t (*)();
        const auto detect = reinterpret_cast<Detect>(dlsym(RTLD_DEFAULT, "x264_cpu_detect"));
        if (!detect) return std::string();
        const uint32_t found = detect();
        if (!(found & kAvx512)) return std::string();
        return "asm=" + std::to_string(found & ~kAvx512);
    }();
    return setting;
}

}  // namespace engine
