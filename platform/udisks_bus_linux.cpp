#include "platform/udisks_bus.h"

namespace platform {

SafeRemoveResult SafelyRemoveDriveOnBus(const QDBusConnection& bus, const std::string& mountPoint,
                                        const std::string& procRoot) {
    SafeRemoveResult result;
    result.strMessage = kSafeRemoveNoService;
    return result;
}

}  // namespace platform
