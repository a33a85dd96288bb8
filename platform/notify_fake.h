// Test view of the fake notification service (link tavelo_platform_fake).
#pragma once

#include <string>
#include <vector>

namespace platform {

struct FakeNotification {
    std::string summary;
    std::string body;
};

// Every notification shown since the last reset, in order.
const std::vector<FakeNotification>& FakeNotifications();
void ResetFakeNotifications();

}  // namespace platform
