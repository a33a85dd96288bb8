/*
 * Turns a failed open code into a phrase, worded differently for a local file and a web address.
 */
#include "platform/open_address.h"

namespace platform {

std::string OpenFailureReason(int code, const std::string& address) {
    const bool local = !address.empty() && (address[0] == '/' || address.rfind("file:", 0) == 0);
    switch (code) {
        case kOpenFileNotFound:
            if (address.empty()) return "no address is set for it";
            return local ? "the file is not there" : "it is not a valid address";
        case kOpenNoAssociation:
            return local ? "the desktop has no program set to open this kind of file"
                         : "the desktop has no web browser or program set to open this address";
        default:
            return "the desktop could not open it (code " + std::to_string(code) + ")";
    }
}

}  // namespace platform
