// Test view of the fake address opener (link tavelo_platform_fake).
#pragma once

#include <string>
#include <vector>

namespace platform {

// Every address OpenAddress was given since the last reset, in order.
const std::vector<std::string>& FakeOpenedAddresses();
// The code the fake returns from now on (kOpenSucceeded after a reset).
void SetFakeOpenAddressResult(int code);
void ResetFakeOpenAddress();

}  // namespace platform
