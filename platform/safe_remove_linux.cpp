#include "platform/safe_remove.h"
#include "platform/udisks_bus.h"

namespace platform {

SafeRemoveResult SafelyRemoveDrive(const std::string& mountPoint) {
    return SafelyRemoveDriveOnBus(QDBusConnection::systemBus(), mountPoint);
}

}  // namespace platform
