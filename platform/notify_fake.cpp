/*
 * Records notifications in a process-wide list and always reports success; nothing appears on the
 * desktop. The list keeps growing until ResetFakeNotifications clears it.
 */
#include "platform/notify_fake.h"

#include "platform/notify.h"

namespace platform {
namespace {

std::vector<FakeNotification> g_shown;

}  // namespace

bool ShowDesktopNotification(const std::string& summary, const std::string& body) {
    g_shown.push_back({summary, body});
    return true;
}

const std::vector<FakeNotification>& FakeNotifications() { return g_shown; }
void ResetFakeNotifications() { g_shown.clear(); }

}  // namespace platform
