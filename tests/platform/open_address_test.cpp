// Which URL an address opens as, and the refusals that need no desktop.
#include <gtest/gtest.h>

#include <string>

#include "platform/open_address.h"

namespace {

TEST(OpenAddress, AddressesBecomeUrls) {
    struct Case {
        const char* address;
        const char* url;
    };
    const Case cases[] = {
        {"https://tavelo.example/get?x=1", "https://tavelo.example/get?x=1"},
        {"/usr/share/tavelo-psp/help/overview.htm", "file:///usr/share/tavelo-psp/help/overview.htm"},
        {"/tmp/a folder/over view.htm", "file:///tmp/a%20folder/over%20view.htm"},
        {"file:///tmp/x.htm", "file:///tmp/x.htm"},
        {"www.example.org", "http://www.example.org"},
        {"  https://padded.example/  ", "https://padded.example/"},
        {"", ""},
        {"   ", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(platform::AddressToUrlText(c.address), c.url) << c.address;
}

TEST(OpenAddress, MissingLocalFilesAndEmptyAddressesAreNotFound) {
    EXPECT_EQ(platform::OpenAddress(""), platform::kOpenFileNotFound);
    EXPECT_EQ(platform::OpenAddress("/nonexistent/tavelo/overview.htm"), platform::kOpenFileNotFound);
    EXPECT_EQ(platform::OpenAddress("file:///nonexistent/tavelo/overview.htm"), platform::kOpenFileNotFound);
}

TEST(OpenAddress, WithoutADesktopNothingIsOpened) {
    // No GUI application in this process: there is no desktop to hand it to.
    EXPECT_EQ(platform::OpenAddress("https://tavelo.example/"), platform::kOpenNoAssociation);
}

}  // namespace
