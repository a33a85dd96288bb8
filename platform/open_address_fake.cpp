#include "platform/open_address_fake.h"

#include "platform/open_address.h"

namespace platform {
namespace {

std::vector<std::string> g_opened;
int g_result = kOpenSucceeded;

}  // namespace

int OpenAddress(const std::string& address) {
    g_opened.push_back(address);
    return g_result;
}

// The fake keeps the address as it is; tests of the conversion link the
// Linux implementation.
std::string AddressToUrlText(const std::string& address) { return address; }

const std::vector<std::string>& FakeOpenedAddresses() { return g_opened; }
void SetFakeOpenAddressResult(int code) { g_result = code; }
void ResetFakeOpenAddress() {
    g_opened.clear();
    g_result = kOpenSucceeded;
}

}  // namespace platform
