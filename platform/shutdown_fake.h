// Test view of the fake power-off service (link tavelo_platform_fake).
#pragma once

namespace platform {

// How many times RequestPowerOff was called since the last reset.
int FakePowerOffCount();
void ResetFakePowerOffCount();

}  // namespace platform
