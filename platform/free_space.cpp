/*
 * Asks statvfs about a folder's file system and turns a failed query into an empty result.
 */
#include "platform/free_space.h"

#include <sys/statvfs.h>

namespace platform {

std::optional<uint64_t> QueryFreeSpaceBytes(const std::string& folder) {
    struct statvfs st;
    if (statvfs(folder.c_str(), &st) != 0) return std::nullopt;
    // Blocks times fragment size: 1000 blocks of 4096 bytes give 4096000.
    return static_cast<uint64_t>(st.f_bavail) * static_cast<uint64_t>(st.f_frsize);
}

std::optional<uint64_t> QueryAllocationUnit(const std::string& folder) {
    struct statvfs st;
    if (statvfs(folder.c_str(), &st) != 0) return std::nullopt;
    const uint64_t unit = st.f_frsize ? st.f_frsize : st.f_bsize;
    return unit ? std::optional<uint64_t>(unit) : std::nullopt;
}

}  // namespace platform
