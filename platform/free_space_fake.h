// Test control of the fake free-space service (link tavelo_platform_fake).
#pragma once

#include <cstdint>
#include <optional>

namespace platform {

// From now on FreeSpaceBytes answers with this value (nothing = the query
// fails). ClearFakeFreeSpace goes back to the real statvfs answer.
void SetFakeFreeSpace(std::optional<uint64_t> bytes);
void ClearFakeFreeSpace();

}  // namespace platform
