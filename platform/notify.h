// Desktop notifications (the bubble a desktop shows in a corner).
#pragma once

#include <string>

namespace platform {

// Shows a notification with the program's icon, when the session has a
// notification service. Returns at once, without waiting for the service;
// true when the message was handed to the bus. No bus: false, nothing else.
bool ShowDesktopNotification(const std::string& summary, const std::string& body);

}  // namespace platform
