// The Linux platform services the program links.
#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/clock.h"
#include "platform/free_space.h"
#include "platform/temp_folder.h"

namespace {

namespace fs = std::filesystem;

class ScratchBase : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the six X in place, so it needs a writable buffer, and pattern then
        // holds the real name. Each test thus gets an empty base folder of its own.
        std::string pattern = (fs::temp_directory_path() / "tavelo-platform-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        base_ = pattern;
    }
    void TearDown() override {
        // With an error code remove_all reports failure without throwing out of the teardown.
        std::error_code ec;
        fs::remove_all(base_, ec);
    }
    // The name tried first, without a trailing slash: for user id 1000 it is base_ +
    // "/tavelo-1000". CreatePrivateFolder returns its paths with the slash.
    std::string FixedName() const { return base_ + "/tavelo-" + std::to_string(geteuid()); }

    static mode_t Mode(const std::string& path) {
        struct stat st;
        // lstat looks at a link itself, not at its target. A missing path gives 0, which cannot be
        // mistaken for the expected 0700.
        if (lstat(path.c_str(), &st) != 0) return 0;
        return st.st_mode & 07777;
    }

    std::string base_;
};

TEST_F(ScratchBase, PrivateFolderIsMadeOnceWithOwnerOnlyAccess) {
    const std::string made = platform::CreatePrivateFolder(base_);
    EXPECT_EQ(made, FixedName() + "/");
    EXPECT_EQ(Mode(FixedName()), 0700u);
    // Reused when asked again.
    EXPECT_EQ(platform::CreatePrivateFolder(base_ + "/"), made);
}

TEST_F(ScratchBase, AFolderOthersCanReachIsNotReused) {
    ASSERT_EQ(mkdir(FixedName().c_str(), 0755), 0);
    // mkdir takes the umask off the mode: with a umask of 077 the folder would come out as 0700
    // and be fit for reuse. chmod sets the exact bits.
    chmod(FixedName().c_str(), 0755);
    const std::string made = platform::CreatePrivateFolder(base_);
    ASSERT_FALSE(made.empty());
    EXPECT_NE(made, FixedName() + "/");
    // rfind from position 0 is a prefix test: the replacement folder is named after the fixed one,
    // with a dash and a further part.
    EXPECT_EQ(made.rfind(FixedName() + "-", 0), 0u) << made;
    EXPECT_EQ(Mode(made.substr(0, made.size() - 1)), 0700u);
}

TEST_F(ScratchBase, ALinkPlantedUnderTheNameIsNotFollowed) {
    const std::string target = base_ + "/elsewhere";
    // The target has the right owner and mode, so being reached through a link is the sole ground
    // for turning it down.
    ASSERT_EQ(mkdir(target.c_str(), 0700), 0);
    ASSERT_EQ(symlink(target.c_str(), FixedName().c_str()), 0);
    const std::string made = platform::CreatePrivateFolder(base_);
    ASSERT_FALSE(made.empty());
    EXPECT_NE(made, FixedName() + "/");
    EXPECT_EQ(made.find("elsewhere"), std::string::npos);
}

TEST_F(ScratchBase, AFolderOwnedBySomeoneElseIsNotReused) {
    ASSERT_EQ(mkdir(FixedName().c_str(), 0700), 0);
    // A group of -1 leaves the group unchanged. With the mode already at 0700, the owner is all
    // that differs from a reusable folder.
    if (chown(FixedName().c_str(), geteuid() + 4242, static_cast<gid_t>(-1)) != 0)
        GTEST_SKIP() << "changing the owner needs privileges";
    const std::string made = platform::CreatePrivateFolder(base_);
    ASSERT_FALSE(made.empty());
    EXPECT_NE(made, FixedName() + "/");
}

TEST_F(ScratchBase, NoBaseNoFolder) {
    // A missing base is not created; the empty string reports the failure.
    EXPECT_EQ(platform::CreatePrivateFolder(base_ + "/missing"), "");
    EXPECT_EQ(platform::CreatePrivateFolder(""), "");
}

TEST(TempFolderTest, ProcessFolderHoldsTheScratchNames) {
    const std::string folder = platform::TempFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '/');
    EXPECT_EQ(platform::TempFolder(), folder);
    struct stat st;
    ASSERT_EQ(lstat(folder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 077, 0u);
    EXPECT_EQ(st.st_uid, geteuid());
    for (const char* name : {"tavpsp.avs", "tav2pass", "pause.bmp", "grabImage.bmp"})
        EXPECT_EQ(platform::TempFilePath(name), folder + name);
    // The process's own folder inside the user's private one.
    EXPECT_EQ(folder, platform::PrivateTempRoot() + platform::ProcessFolderName(getpid()) + "/");
}

// Each process (a forked one too) has its own folder, removed when it ends;
// folders of processes that are gone are removed by the next one.
TEST(TempFolderTest, OneFolderPerProcessAndStaleOnesRemoved) {
    const std::string mine = platform::TempFolder();
    ASSERT_FALSE(mine.empty());
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        // The child inherits the parent's memory, including a folder name already worked out
        // there, yet must get a folder named after its own process id.
        const std::string own = platform::TempFolder();
        // _exit skips the exit handlers, unlike the exit below, which runs them.
        if (write(fds[1], own.data(), own.size()) < 0) _exit(3);
        close(fds[1]);
        exit(0);  // an orderly end: the folder goes with the process
    }
    // While the parent holds a write end, read would block forever if the child died without
    // writing. With it closed, read returns 0 and the assertion on n fails instead.
    close(fds[1]);
    char buf[1024];
    const ssize_t n = read(fds[0], buf, sizeof buf);
    close(fds[0]);
    int status = 0;
    // The child sends the name before its folder is removed, so the check below has to wait for
    // its end. Waiting also reaps it, which leaves its process id unused for the stale folder made
    // later.
    waitpid(child, &status, 0);
    ASSERT_GT(n, 0);
    const std::string childFolder(buf, static_cast<size_t>(n));
    EXPECT_EQ(childFolder, platform::PrivateTempRoot() + platform::ProcessFolderName(child) + "/");
    struct stat st;
    EXPECT_NE(lstat(childFolder.c_str(), &st), 0);
    EXPECT_EQ(lstat(mine.c_str(), &st), 0);  // the parent's is untouched

    // A killed process leaves its folder; the next clean-up removes it, and
    // keeps the folders of running processes.
    const std::string root = platform::PrivateTempRoot();
    const std::string stale = root + platform::ProcessFolderName(child);
    ASSERT_EQ(mkdir(stale.c_str(), 0700), 0);
    std::ofstream(stale + "/tavpsp.avs") << "left behind";
    // At least one, as folders left by other ended processes may be removed in the same pass.
    EXPECT_GE(platform::RemoveStaleProcessFolders(root), 1);
    EXPECT_NE(lstat(stale.c_str(), &st), 0);
    EXPECT_EQ(lstat(mine.c_str(), &st), 0);
}

TEST(FreeSpaceTest, StatvfsOfTheFolderItself) {
    const std::string folder = fs::temp_directory_path().string();
    std::optional<uint64_t> bytes = platform::FreeSpaceBytes(folder);
    ASSERT_TRUE(bytes.has_value());
    struct statvfs st;
    ASSERT_EQ(statvfs(folder.c_str(), &st), 0);
    // Blocks open to ordinary users times the fragment size, for example 1000 * 4096 = 4096000
    // bytes. Widening first keeps the product from overflowing where the fields are 32 bits wide.
    const uint64_t expected = uint64_t{st.f_bavail} * st.f_frsize;
    // Other processes write meanwhile; allow some slack.
    const uint64_t slack = uint64_t{64} << 20;
    EXPECT_LE(*bytes, expected + slack);
    // The slack of 64 MiB is added on this side because expected - slack would wrap round to a
    // huge unsigned number on a nearly full disk.
    EXPECT_GE(*bytes + slack, expected);
    EXPECT_FALSE(platform::FreeSpaceBytes("/no/such/folder/anywhere").has_value());
}

TEST(ClockTest, MillisecondsSinceStartGoForward) {
    const int64_t a = platform::MillisecondClock();
    EXPECT_GE(a, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const int64_t b = platform::MillisecondClock();
    // sleep_for waits at least the time given, so 30 is a firm lower bound. The upper one is loose
    // to allow for a busy machine.
    EXPECT_GE(b - a, 30);
    EXPECT_LT(b - a, 5000);
}

}  // namespace

#include "platform/shutdown.h"

namespace {

// The real power-off request is never sent from a test; this only proves that
// the D-Bus implementation is what the program links.
TEST(ShutdownTest, LinuxImplementationLinks) {
    // Taking the address makes the linker resolve the function without calling it, and the pointer
    // type fixes its signature.
    bool (*request)() = &platform::RequestPowerOff;
    EXPECT_NE(request, nullptr);
}

}  // namespace
