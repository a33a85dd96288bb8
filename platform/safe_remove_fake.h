// Test view of the fake safe removal (link tavelo_platform_fake).
#pragma once

#include <string>
#include <vector>

#include "platform/safe_remove.h"

namespace platform {

// What the next SafelyRemoveDrive calls answer (bOk with kSafeRemoveDone
// until set).
void SetFakeSafeRemoveResult(const SafeRemoveResult& result);
// The mount points SafelyRemoveDrive was called with, oldest first; cleared.
std::vector<std::string> TakeFakeSafeRemoveCalls();

}  // namespace platform
