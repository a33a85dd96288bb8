#include <QDBusConnection>
#include <QDBusMessage>

#include "platform/shutdown.h"

namespace platform {

// logind's PowerOff with interactive = true, so that polkit may ask the user
// for permission. The message is only queued: the call returns at once and
// the reply (or an error) is not waited for.
bool RequestPowerOff() {
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PowerOff"));
    call << true;
    return bus.send(call);
}

}  // namespace platform
