/*
 * Answers free-space queries with a preset value once one is set, and with the real one otherwise.
 */
#include "platform/free_space_fake.h"

#include "platform/free_space.h"

namespace platform {
namespace {

// Kept apart from g_bytes because an empty g_bytes is itself a valid fake answer: a failed query.
bool g_faked = false;
std::optional<uint64_t> g_bytes;

}  // namespace

void SetFakeFreeSpace(std::optional<uint64_t> bytes) {
    g_faked = true;
    g_bytes = bytes;
}

void ClearFakeFreeSpace() {
    g_faked = false;
    g_bytes.reset();
}

std::optional<uint64_t> FreeSpaceBytes(const std::string& folder) {
    if (g_faked) return g_bytes;
    return QueryFreeSpaceBytes(folder);
}

std::optional<uint64_t> AllocationUnitBytes(const std::string& folder) { return QueryAllocationUnit(folder); }

}  // namespace platform
