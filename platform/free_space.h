// Free space available to the user on the file system that holds a folder.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// Bytes available to an unprivileged user (statvfs of the folder itself);
// nothing when the folder cannot be queried.
std::optional<uint64_t> FreeSpaceBytes(const std::string& folder);

// The medium's allocation unit (its cluster size on FAT), bytes; nothing
// when the folder cannot be queried. Every file takes whole units.
std::optional<uint64_t> AllocationUnitBytes(const std::string& folder);

// The statvfs queries themselves, shared by the real service and the fake.
std::optional<uint64_t> QueryAllocationUnit(const std::string& folder);
std::optional<uint64_t> QueryFreeSpaceBytes(const std::string& folder);

}  // namespace platform
