// The desktop's D-Bus services used by the Linux platform layer, on a given
// connection (the program passes the session or system bus, tests a private
// bus). Every call gives up after kDesktopBusTimeoutMs.
#pragma once

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QString>
#include <cstdint>
#include <optional>

namespace platform {

constexpr int kDesktopBusTimeoutMs = 2000;

// org.freedesktop.ScreenSaver Inhibit: the cookie that releases it, or
// nothing when the bus or the service is missing or refuses.
std::optional<uint32_t> InhibitScreenSaver(const QDBusConnection& bus, const QString& app, const QString& reason);
void UnInhibitScreenSaver(const QDBusConnection& bus, uint32_t cookie);

// org.freedesktop.login1 Manager.Inhibit(what, who, why, "block"): the lock,
// held as long as a copy of the descriptor is open (invalid when refused).
QDBusUnixFileDescriptor InhibitLogin(const QDBusConnection& bus, const QString& what, const QString& who,
                                     const QString& why);

// org.freedesktop.Notifications Notify, sent without waiting for the reply.
// app: the program's name; desktopId: its desktop entry and icon name.
bool SendNotification(const QDBusConnection& bus, const QString& app, const QString& desktopId,
                      const QString& summary, const QString& body);

}  // namespace platform
