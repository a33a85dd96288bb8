/*
 * Answers SafelyRemoveDrive with a preset result and logs the mount points asked for. The result
 * holds for every call until it is set again; taking the log empties it but leaves the result
 * alone.
 */
#include "platform/safe_remove_fake.h"

#include <utility>

namespace platform {
namespace {

SafeRemoveResult DoneResult() {
    SafeRemoveResult r;
    r.bOk = true;
    r.bPoweredOff = true;
    r.strMessage = kSafeRemoveDone;
    return r;
}

SafeRemoveResult g_result = DoneResult();
std::vector<std::string> g_calls;

}  // namespace

SafeRemoveResult SafelyRemoveDrive(const std::string& mountPoint) {
    g_calls.push_back(mountPoint);
    return g_result;
}

void SetFakeSafeRemoveResult(const SafeRemoveResult& result) { g_result = result; }

std::vector<std::string> TakeFakeSafeRemoveCalls() { return std::exchange(g_calls, {}); }

}  // namespace platform
