// Asks the system to power the computer off (after a batch, when chosen).
#pragma once

namespace platform {

// Sends the request and returns at once; true when it was handed to the
// system. Failures are otherwise ignored.
bool RequestPowerOff();

}  // namespace platform
