#include <QCoreApplication>
#include <memory>
#include <optional>

#include "platform/safe_remove.h"
#include "platform/udisks_bus.h"

namespace platform {

SafeRemoveResult SafelyRemoveDrive(const std::string& mountPoint) {
    // The headless commands run without an application object; the bus
    // needs one while it is used.
    static int argc = 1;
    static char name[] = "tavelo-psp";
    static char* argv[] = {name, nullptr};
    std::optional<QCoreApplication> app;
    if (QCoreApplication::instance() == nullptr) app.emplace(argc, argv);

    const QString connection = QStringLiteral("tavelo-safe-remove");
    SafeRemoveResult result;
    {
        const QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SystemBus, connection);
        result = SafelyRemoveDriveOnBus(bus, mountPoint);
    }
    QDBusConnection::disconnectFromBus(connection);
    return result;
}

}  // namespace platform
