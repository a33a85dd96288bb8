/*
 * Forwards both free-space services straight to the statvfs queries, keeping no state between
 * calls.
 */
#include "platform/free_space.h"

namespace platform {

std::optional<uint64_t> FreeSpaceBytes(const std::string& folder) { return QueryFreeSpaceBytes(folder); }

std::optional<uint64_t> AllocationUnitBytes(const std::string& folder) { return QueryAllocationUnit(folder); }

}  // namespace platform
