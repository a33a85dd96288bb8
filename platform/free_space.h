// Free space available to the user on the file system that holds a folder.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// Bytes available to an unprivileged user (statvfs of the folder itself);
// nothing when the folder cannot be queried.
std::optional<uint64_t> FreeSpaceBytes(const std::string& folder);

// The statvfs query itself, shared by the real service and the fake.
std::optional<uint64_t> QueryFreeSpaceBytes(const std::string& folder);

}  // namespace platform
