#include "platform/safe_remove.h"

namespace platform {

std::vector<BusyProcess> ProcessesUsing(const std::string& mountPoint, const std::string& procRoot) {
    return {};
}

}  // namespace platform
