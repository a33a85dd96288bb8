// Test view of the fake idle inhibitor (link tavelo_platform_fake).
#pragma once

#include <string>

namespace platform {

// How many IdleInhibitor objects are alive now.
int FakeIdleInhibitorsHeld();
// The reason the most recent one was created with.
std::string FakeIdleInhibitReason();

}  // namespace platform
