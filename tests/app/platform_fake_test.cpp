// The test doubles of the platform services that the core's tests link.
#include <gtest/gtest.h>

#include "platform/free_space.h"
#include "platform/free_space_fake.h"
#include "platform/shutdown.h"
#include "platform/shutdown_fake.h"

namespace {

TEST(FakePlatform, PowerOffIsOnlyCounted) {
    // The count outlives a single test, so it is cleared first and again at the end; requests made
    // elsewhere would otherwise add to the two made here.
    platform::ResetFakePowerOffCount();
    EXPECT_EQ(platform::FakePowerOffCount(), 0);
    EXPECT_TRUE(platform::RequestPowerOff());
    EXPECT_TRUE(platform::RequestPowerOff());
    EXPECT_EQ(platform::FakePowerOffCount(), 2);
    platform::ResetFakePowerOffCount();
    EXPECT_EQ(platform::FakePowerOffCount(), 0);
}

TEST(FakePlatform, FreeSpaceCanBeSetOrFailed) {
    platform::SetFakeFreeSpace(uint64_t{512} * 1024);
    EXPECT_EQ(platform::FreeSpaceBytes("/anywhere"), uint64_t{512} * 1024);
    platform::SetFakeFreeSpace(std::nullopt);
    EXPECT_FALSE(platform::FreeSpaceBytes("/").has_value());
    // After the clear the path matters again: the root gives a value, a folder that does not exist
    // gives none.
    platform::ClearFakeFreeSpace();
    EXPECT_TRUE(platform::FreeSpaceBytes("/").has_value());
    EXPECT_FALSE(platform::FreeSpaceBytes("/no/such/folder").has_value());
}

}  // namespace
