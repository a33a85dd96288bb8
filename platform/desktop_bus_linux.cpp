/*
 * Sends method calls to three desktop services over whichever connection the caller passes in. The
 * two inhibit requests and the screen saver release go through Call, which blocks for the reply,
 * while the notification is only queued. A grant is handed back as a cookie or a descriptor, and
 * the caller must keep it, since nothing is stored here. Failures come back as empty or false
 * results rather than exceptions.
 */
#include <QDBusMessage>
#include <QDBusVariant>
#include <QStringList>
#include <QVariantMap>

#include "platform/desktop_bus.h"

namespace platform {
namespace {

// The reply to a call that gives up after the timeout; an error message when
// the bus is not connected (the call is then not attempted).
QDBusMessage Call(const QDBusConnection& bus, const QDBusMessage& call) {
    // The made-up error lets callers treat a dead connection like a refusal, with a single check
    // of the reply type.
    if (!bus.isConnected()) return call.createError(QDBusError::Disconnected, QString());
    return bus.call(call, QDBus::Block, kDesktopBusTimeoutMs);
}

}  // namespace

std::optional<uint32_t> InhibitScreenSaver(const QDBusConnection& bus, const QString& app, const QString& reason) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("/org/freedesktop/ScreenSaver"),
        QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("Inhibit"));
    call << app << reason;
    const QDBusMessage reply = Call(bus, call);
    // An error, a timeout and a reply without arguments all end here as "not granted".
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
    bool ok = false;
    // The ok flag decides, not the value, so a cookie of 0 still counts as granted.
    const uint cookie = reply.arguments().first().toUInt(&ok);
    if (!ok) return std::nullopt;
    return cookie;
}

void UnInhibitScreenSaver(const QDBusConnection& bus, uint32_t cookie) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("/org/freedesktop/ScreenSaver"),
        QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("UnInhibit"));
    call << static_cast<uint>(cookie);
    // The reply is dropped, yet the call still waits for it, so a silent service can hold the
    // caller for up to 2000 ms.
    Call(bus, call);
}

QDBusUnixFileDescriptor InhibitLogin(const QDBusConnection& bus, const QString& what, const QString& who,
                                     const QString& why) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
    call << what << who << why << QStringLiteral("block");
    const QDBusMessage reply = Call(bus, call);
    // The empty braces give an invalid descriptor, which callers detect with isValid().
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
    // Copies share one descriptor that closes with the last of them, so dropping the result
    // releases the lock at once.
    return qvariant_cast<QDBusUnixFileDescriptor>(reply.arguments().first());
}

bool SendNotification(const QDBusConnection& bus, const QString& app, const QString& desktopId,
                      const QString& summary, const QString& body) {
    if (!bus.isConnected()) return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), desktopId);
    // app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout (-1: the server's)
    call << app << uint(0) << desktopId << summary << body << QStringList() << hints << int(-1);
    // True means the message was queued, not that a notification was shown.
    return bus.send(call);
}

}  // namespace platform
