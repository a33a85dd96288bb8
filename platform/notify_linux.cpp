/*
 * Passes the message to SendNotification on the session bus, with the program's name and icon
 * name; std::string texts are read as UTF-8.
 */
#include "platform/desktop_bus.h"
#include "platform/notify.h"

namespace platform {

bool ShowDesktopNotification(const std::string& summary, const std::string& body) {
    return SendNotification(QDBusConnection::sessionBus(), QStringLiteral("Tavelo PSP Video Converter"),
                            QStringLiteral("tavelo-psp"), QString::fromStdString(summary),
                            QString::fromStdString(body));
}

}  // namespace platform
