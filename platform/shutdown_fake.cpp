/*
 * Counts power-off requests and leaves the computer running; each call reports success.
 */
#include "platform/shutdown_fake.h"

#include "platform/shutdown.h"

namespace platform {
namespace {

int g_powerOffCount = 0;

}  // namespace

bool RequestPowerOff() {
    ++g_powerOffCount;
    return true;
}

int FakePowerOffCount() { return g_powerOffCount; }
void ResetFakePowerOffCount() { g_powerOffCount = 0; }

}  // namespace platform
