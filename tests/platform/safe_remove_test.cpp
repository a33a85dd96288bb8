// Safe removal through UDisks2 against a private bus with a stand-in disk
// service, the programs that keep a drive busy, and a real unmount of a
// loop-mounted image where the machine allows it.
//
// The stand-in fakes org.freedesktop.UDisks2 as far as safe removal uses it:
// Manager.GetBlockDevices (three block devices: the system disk mounted at
// "/", a PSP's partition mounted at the test's folder, and a device without
// a file system), Properties.Get of Filesystem.MountPoints, Block.Drive and
// Drive.CanPowerOff, Filesystem.Unmount (done, busy or refused) and
// Drive.PowerOff (done or refused). It records every call. For the loop-mounted
// image its Unmount unmounts for real (umount2), so the kernel says whether
// the drive is busy.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QThread>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/safe_remove.h"
#include "platform/udisks_bus.h"

namespace fs = std::filesystem;

namespace {

const QString kBlocks = QStringLiteral("/org/freedesktop/UDisks2/block_devices/");
const QString kPspBlock = kBlocks + QStringLiteral("sdx1");
const QString kPspDrive = QStringLiteral("/org/freedesktop/UDisks2/drives/Sony_PSP_MS_0001");

// One request as the service received it. Actions() later reads only the member and the path; the
// detail is what handleMessage() uses to tell one property read from another.
struct Call {
    QString path;
    QString member;
    QString detail;  // Properties.Get: "interface.property"
};

// Answers for the whole object tree below the path it is registered at, so no object per drive or
// partition is needed: the path in each message tells which one is meant. Its settings and its
// record are shared between the service's thread and the test thread.
class FakeUDisks : public QDBusVirtualObject {
  public:
    // How Unmount answers while realUnmount is false. Busy and Refused differ in the D-Bus error
    // name as well as the text, so the caller can treat a busy drive apart from other failures.
    enum class Unmount { Done, Busy, Refused };

    // Called on the service's thread for each message below the registered path. The lock is held
    // for the whole call, so the settings cannot change under a reader that takes the same lock
    // and the record stays in order of arrival. Sends one answer, either a value, an empty reply
    // or an error, because a caller that got none would wait until its call times out.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        std::lock_guard<std::mutex> lock(mutex);
        const QString path = message.path(), member = message.member();
        Call call{path, member, {}};
        // Properties.Get carries the interface and the property name. Only the part after the
        // interface's last dot is kept: "org.freedesktop.UDisks2.Filesystem" with "MountPoints"
        // becomes "Filesystem.MountPoints". For other members the detail stays empty, so the
        // comparisons with it below cannot match them.
        if (member == QLatin1String("Get") && message.arguments().size() == 2)
            call.detail = message.arguments()[0].toString().section(QLatin1Char('.'), -1) + QLatin1Char('.') +
                          message.arguments()[1].toString();
        // Recorded before the answer is sent: once the caller has its reply, the call is already
        // in the list that Take() returns.
        calls.push_back(call);
        auto reply = [&](const QVariant& value) { connection.send(message.createReply(value)); };
        // Properties.Get is declared to return a variant, so the value is wrapped in a
        // QDBusVariant first. Sent bare, it would arrive with another signature than the real
        // service gives.
        auto property = [&](const QVariant& value) { reply(QVariant::fromValue(QDBusVariant(value))); };
        auto error = [&](const char* name, const char* text) {
            connection.send(message.createErrorReply(QString::fromLatin1(name), QString::fromLatin1(text)));
        };
        // The PSP's partition comes last, so the search has to get past a disk mounted elsewhere
        // and past a device whose mount points cannot be read before it finds the right one.
        if (member == QLatin1String("GetBlockDevices")) {
            reply(QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(kBlocks + QStringLiteral("sda1")),
                                                             QDBusObjectPath(kBlocks + QStringLiteral("sr0")),
                                                             QDBusObjectPath(kPspBlock)}));
        } else if (call.detail == QLatin1String("Filesystem.MountPoints")) {
            // Mount points travel as byte arrays that end in a NUL, as UDisks2 sends them.
            // QByteArray("/", 2) takes the slash and the literal's own terminator; the test's
            // folder gets its NUL appended. The caller must drop that byte before it compares
            // paths.
            if (path.endsWith(QLatin1String("sr0")))
                error("org.freedesktop.DBus.Error.InvalidArgs", "No such interface");
            else if (path.endsWith(QLatin1String("sda1")))
                property(QVariant::fromValue(QList<QByteArray>{QByteArray("/", 2)}));
            else
                property(QVariant::fromValue(QList<QByteArray>{mountPoint + QByteArray(1, '\0')}));
        } else if (call.detail == QLatin1String("Block.Drive")) {
            // The drive is a different object from the partition: Unmount goes to the block
            // device's path, PowerOff to this one.
            property(QVariant::fromValue(QDBusObjectPath(kPspDrive)));
        } else if (call.detail == QLatin1String("Drive.CanPowerOff")) {
            property(QVariant(canPowerOff));
        } else if (member == QLatin1String("Unmount")) {
            // The real unmount needs the rights of this process, as the service runs inside the
            // test program. Its errors are translated into the names used by the scripted answers,
            // so the caller meets the same kinds of reply either way.
            if (realUnmount) {
                // The kernel decides: busy or gone.
                if (::umount2(mountPoint.constData(), 0) == 0)
                    connection.send(message.createReply());
                else if (errno == EBUSY)
                    error("org.freedesktop.UDisks2.Error.DeviceBusy", "target is busy");
                else
                    error("org.freedesktop.UDisks2.Error.Failed", std::strerror(errno));
            } else if (unmount == Unmount::Busy)
                error("org.freedesktop.UDisks2.Error.DeviceBusy", "Error unmounting /dev/sdx1: target is busy");
            else if (unmount == Unmount::Refused)
                error("org.freedesktop.UDisks2.Error.NotAuthorizedCanObtain", "Not authorized to perform operation");
            else
                connection.send(message.createReply());
        } else if (member == QLatin1String("PowerOff")) {
            // Reached after an unmount that succeeded, when the drive said it can be powered off.
            // Failing here lets a test check that the removal still counts as done.
            if (powerOffFails)
                error("org.freedesktop.UDisks2.Error.Failed", "Error powering off drive");
            else
                connection.send(message.createReply());
        } else {
            error("org.freedesktop.DBus.Error.UnknownMethod", "unknown");
        }
        // True tells Qt that the message was dealt with. Errors count as dealt with too, since
        // their reply has been sent already.
        return true;
    }
    QString introspect(const QString&) const override { return {}; }

    // Hands over the calls recorded so far and leaves the list empty, so the next call to Take()
    // sees only what came after this one.
    std::vector<Call> Take() {
        std::lock_guard<std::mutex> lock(mutex);
        return std::exchange(calls, {});
    }

    // Guards the record and the settings below, which handleMessage() reads on the service's
    // thread.
    std::mutex mutex;
    std::vector<Call> calls;
    // Kept without the closing NUL; handleMessage() adds it for the property reply, and umount2()
    // gets it as a C string.
    QByteArray mountPoint;
    Unmount unmount = Unmount::Done;
    bool realUnmount = false;  // Unmount unmounts mountPoint for real
    bool canPowerOff = true;
    bool powerOffFails = false;
};

// A child process that keeps the folder busy: working in it, or holding a
// file of it open.
class BusyChild {
  public:
    // Returns in the parent straight after the fork, when the child may not hold anything yet.
    // Callers therefore wait with WaitForProgram() before they count on the folder being busy.
    BusyChild(const std::string& folder, bool openFile) {
        pid_ = ::fork();
        if (pid_ == 0) {
            // The child ends in "sleep" either way, so both kinds of use are reported under one
            // name. If a step fails it leaves through _exit(), which keeps it from running the
            // test program's exit handlers or flushing its copied output buffers.
            if (openFile) {
                // The temporary stream is closed at the end of this statement. The shell then
                // opens the file again as descriptor 3, and its exec keeps both the process id and
                // that descriptor.
                std::ofstream(folder + "/M4V00001.MP4") << "video";
                // Moves out of any folder under test, so that the open file alone keeps the drive
                // busy and the test really covers that case.
                if (::chdir("/") != 0) ::_exit(127);
                ::execlp("sh", "sh", "-c", ("exec 3<'" + folder + "/M4V00001.MP4'; exec sleep 30").c_str(), nullptr);
            } else {
                // The working directory survives the exec, so sleep goes on occupying the folder
                // without having a file in it open.
                if (::chdir(folder.c_str()) != 0) ::_exit(127);
                ::execlp("sleep", "sleep", "30", nullptr);
            }
            ::_exit(127);
        }
    }
    // Waiting after the kill matters: when the destructor returns, the child is gone with its open
    // file and working directory, so code after the scope can expect a drive that nobody uses. The
    // check keeps a failed fork's -1 away from kill(), where it would mean every process that may
    // be signalled.
    ~BusyChild() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    int Pid() const { return pid_; }

  private:
    // Stays the same through the execs, so it can be compared with the process id in the result's
    // message.
    int pid_ = -1;
};

// Waits until the child has exec'd into the named program (its comm).
bool WaitForProgram(int pid, const std::string& name) {
    // At most 200 tries 10 ms apart, about two seconds. Before the last exec the name is still
    // that of the test program or of "sh". Seeing "sleep" proves that the steps before it,
    // changing the folder or opening the file, are done.
    for (int i = 0; i < 200; ++i) {
        std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
        std::string line;
        std::getline(comm, line);
        if (line == name) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// The bus, the service and its thread are static and serve the whole suite, as starting them for
// each test would be slow. Each test gets its own temporary folder, which plays the mount point.
class SafeRemoval : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (QCoreApplication::instance() == nullptr) {
            // Static because QCoreApplication keeps a reference to argc and uses argv for as long
            // as it lives.
            static int argc = 1;
            static char name[] = "test_platform";
            static char* argv[] = {name, nullptr};
            new QCoreApplication(argc, argv);  // lives for the whole test run
        }
        // Qt can only send a list of byte arrays over D-Bus once the type is registered. This has
        // to come before the first reply with mount points.
        qDBusRegisterMetaType<QList<QByteArray>>();
        // The daemon goes to the background after printing its address and then its process id,
        // one per line, which is the order they are read in below. Without a dbus-daemon the shell
        // prints nothing to read, the address stays empty and SetUp() skips the tests.
        FILE* out = popen("dbus-daemon --session --fork --print-address=1 --print-pid=1 2>/dev/null", "r");
        if (out == nullptr) return;
        char address[512] = {0};
        char pid[32] = {0};
        if (fgets(address, sizeof address, out) != nullptr && fgets(pid, sizeof pid, out) != nullptr) {
            // Trimmed because fgets() keeps the line break, which is no part of the address.
            address_ = QString::fromUtf8(address).trimmed();
            daemonPid_ = std::atoi(pid);
        }
        pclose(out);
        if (address_.isEmpty()) return;
        // Registered while it still lives on this thread: the connection
        // gives the object a helper child, which must be made on the
        // object's own thread; both then move to the service's thread.
        service_ = new FakeUDisks;
        QDBusConnection bus = QDBusConnection::connectToBus(address_, QStringLiteral("fake-udisks"));
        bus.registerService(QStringLiteral("org.freedesktop.UDisks2"));
        // SubPath sends calls for all paths below this one to the same object, among them the
        // manager, the block devices and the drives.
        bus.registerVirtualObject(QStringLiteral("/org/freedesktop/UDisks2"), service_, QDBusConnection::SubPath);
        thread_ = new QThread;
        service_->moveToThread(thread_);
        thread_->start();
    }
    static void TearDownTestSuite() {
        // No thread means set-up stopped early and there is no service to take down. The
        // connection is closed before the thread stops, and the wait makes sure that no handler is
        // still running afterwards.
        if (thread_ != nullptr) {
            QDBusConnection::disconnectFromBus(QStringLiteral("fake-udisks"));
            thread_->quit();
            thread_->wait();
        }
        // The daemon put itself in the background and is not ended by pclose(), so it is stopped
        // by the process id it printed.
        if (daemonPid_ > 0) kill(daemonPid_, SIGTERM);
    }
    void SetUp() override {
        if (address_.isEmpty()) GTEST_SKIP() << "dbus-daemon is not available";
        char pattern[] = "/tmp/tavelo-safe-remove-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        mount_ = pattern;
        // The service outlives the tests, so whatever the one before left in its settings or its
        // record is reset here, under the lock that the handler takes.
        std::lock_guard<std::mutex> lock(service_->mutex);
        service_->calls.clear();
        service_->mountPoint = QByteArray::fromStdString(mount_);
        service_->unmount = FakeUDisks::Unmount::Done;
        service_->canPowerOff = true;
        service_->powerOffFails = false;
        service_->realUnmount = false;
    }
    void TearDown() override {
        std::error_code ec;
        // Also runs after a skipped SetUp(), when the folder name is still empty. Errors go to ec,
        // so a leftover folder does not fail the test.
        if (!mount_.empty()) fs::remove_all(mount_, ec);
    }

    static QDBusConnection Client() { return QDBusConnection::connectToBus(address_, QStringLiteral("client")); }
    // The calls that changed something, as "member path".
    static std::vector<std::string> Actions() {
        // Reads of properties are dropped, as their number and order are not what the tests check.
        // Taking the record also empties it, so each call reports only what happened since the one
        // before.
        std::vector<std::string> out;
        for (const Call& c : service_->Take())
            if (c.member == QLatin1String("Unmount") || c.member == QLatin1String("PowerOff"))
                out.push_back((c.member + QLatin1Char(' ') + c.path).toStdString());
        return out;
    }

    static inline QString address_;
    static inline int daemonPid_ = 0;
    static inline FakeUDisks* service_ = nullptr;
    static inline QThread* thread_ = nullptr;
    std::string mount_;
};

// Once the unmount has worked the result is a success, whether or not the drive powers off; that
// only changes bPoweredOff and the message. A drive that does not offer it must not even be asked,
// so its case expects the Unmount alone.
TEST_F(SafeRemoval, UnmountsThenPowersOffTheDriveOfTheMountPoint) {
    struct Case {
        const char* name;
        bool canPowerOff;
        bool powerOffFails;
        bool poweredOff;
        std::vector<std::string> actions;
        std::string message;
    };
    const std::string unmount = "Unmount " + kPspBlock.toStdString(), off = "PowerOff " + kPspDrive.toStdString();
    const Case cases[] = {
        {"unmounted and powered off", true, false, true, {unmount, off}, platform::kSafeRemoveDone},
        {"a drive that cannot be powered off", false, false, false, {unmount},
         "The PSP can be unplugged now: its drive was unmounted (it could not be powered off: the drive does not "
         "offer it)."},
        {"powering off fails", true, true, false, {unmount, off},
         "The PSP can be unplugged now: its drive was unmounted (it could not be powered off: Error powering off "
         "drive)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service_->canPowerOff = c.canPowerOff;
        service_->powerOffFails = c.powerOffFails;
        // Named with a trailing slash: the same mount point.
        const platform::SafeRemoveResult r = platform::SafelyRemoveDriveOnBus(Client(), mount_ + "/");
        EXPECT_TRUE(r.bOk);
        EXPECT_EQ(r.bPoweredOff, c.poweredOff);
        EXPECT_EQ(r.strMessage, c.message);
        EXPECT_EQ(r.strBusyProgram, "");
        EXPECT_EQ(Actions(), c.actions);
    }
}

TEST_F(SafeRemoval, ABusyDriveNamesTheProgramKeepingIt) {
    // The folder is not a real mount, so the service is told to answer busy. The name in the
    // message comes from the processes that are really using the folder.
    service_->unmount = FakeUDisks::Unmount::Busy;
    for (const bool openFile : {false, true}) {
        SCOPED_TRACE(openFile ? "a file open" : "working in the folder");
        const BusyChild child(mount_, openFile);
        ASSERT_TRUE(WaitForProgram(child.Pid(), "sleep"));
        const platform::SafeRemoveResult r = platform::SafelyRemoveDriveOnBus(Client(), mount_);
        EXPECT_FALSE(r.bOk);
        EXPECT_EQ(r.strBusyProgram, "sleep");
        EXPECT_EQ(r.strMessage, "The PSP's drive could not be unmounted: sleep (process " + std::to_string(child.Pid()) +
                                    ") is still using it. Close it and try again.");
        EXPECT_EQ(Actions(), std::vector<std::string>{"Unmount " + kPspBlock.toStdString()}) << "no power-off";
    }
    // Nobody found: the message says so without a name.
    const platform::SafeRemoveResult r = platform::SafelyRemoveDriveOnBus(Client(), mount_);
    // Both children have ended with their turn of the loop, yet the service still answers busy, so
    // the search finds nobody to name.
    EXPECT_EQ(r.strMessage, platform::kSafeRemoveBusyUnknown);
    EXPECT_EQ(r.strBusyProgram, "");
}

TEST_F(SafeRemoval, FailuresSayWhy) {
    service_->unmount = FakeUDisks::Unmount::Refused;
    platform::SafeRemoveResult r = platform::SafelyRemoveDriveOnBus(Client(), mount_);
    EXPECT_FALSE(r.bOk);
    EXPECT_EQ(r.strMessage, "The PSP's drive could not be unmounted: Not authorized to perform operation");

    // A folder below the mount point is not the mount point. The list of actions further down
    // covers both removals and holds one Unmount, from the first, so this one stopped before it
    // changed anything.
    r = platform::SafelyRemoveDriveOnBus(Client(), mount_ + "/elsewhere");
    EXPECT_FALSE(r.bOk);
    EXPECT_EQ(r.strMessage, "The PSP could not be removed safely: the disk service knows no drive mounted at " +
                                mount_ + "/elsewhere.");
    EXPECT_EQ(Actions(), std::vector<std::string>{"Unmount " + kPspBlock.toStdString()});

    // No bus at all.
    QDBusConnection none =
        QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/tavelo-bus"), QStringLiteral("none"));
    ASSERT_FALSE(none.isConnected());
    r = platform::SafelyRemoveDriveOnBus(none, mount_);
    EXPECT_FALSE(r.bOk);
    EXPECT_EQ(r.strMessage, platform::kSafeRemoveNoService);
}

// The program's own entry point goes to the system bus: here the private
// one, named by the environment.
TEST_F(SafeRemoval, TheProgramUsesTheSystemBus) {
    // Set for this one call and removed before the checks, so that the private address does not
    // stay in the environment of later tests.
    setenv("DBUS_SYSTEM_BUS_ADDRESS", address_.toUtf8().constData(), 1);
    const platform::SafeRemoveResult r = platform::SafelyRemoveDrive(mount_);
    unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    EXPECT_TRUE(r.bOk) << r.strMessage;
    // The unmount and the power-off, which shows that the calls reached the private service.
    EXPECT_EQ(Actions().size(), 2u);
}

// A real unmount of a loop-mounted image through the stand-in, which
// unmounts for real: a program holding a file on it keeps it mounted and is
// named; once it is gone the image is unmounted. Only as root where a loop
// mount can be made.
TEST_F(SafeRemoval, RealUnmountOfALoopMountedImage) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to mount an image";
    const std::string image = mount_ + "/psp.img", point = mount_ + "/psp";
    fs::create_directories(point);
    // mke2fs needs -F because the image is a plain file and not a block device. The steps are
    // joined with &&, so a missing tool or a refused mount gives a non-zero status and the test is
    // skipped.
    const std::string make = "truncate -s 8M '" + image + "' && mke2fs -q -F '" + image +
                             "' >/dev/null 2>&1 && mount -o loop '" + image + "' '" + point + "' 2>/dev/null";
    if (std::system(make.c_str()) != 0) GTEST_SKIP() << "no loop mount can be made here";
    auto mounted = [&] {
        std::ifstream mounts("/proc/self/mountinfo");
        const std::string table((std::istreambuf_iterator<char>(mounts)), {});
        // The spaces around the path match it as a whole field of the table; without them
        // ".../psp" would also be found in ".../psp2".
        return table.find(" " + point + " ") != std::string::npos;
    };
    ASSERT_TRUE(mounted());
    {
        // The image is mounted one level below the folder that SetUp() gave the service, so the
        // service has to be told the new mount point.
        std::lock_guard<std::mutex> lock(service_->mutex);
        service_->mountPoint = QByteArray::fromStdString(point);
        service_->realUnmount = true;
    }
    platform::SafeRemoveResult busy, done;
    {
        // The scope ends the child before the second removal, which is what turns the kernel's
        // answer from busy to done.
        const BusyChild child(point, true);
        if (WaitForProgram(child.Pid(), "sleep")) busy = platform::SafelyRemoveDriveOnBus(Client(), point);
    }
    done = platform::SafelyRemoveDriveOnBus(Client(), point);
    // Noted before the forced unmount below, so the check at the end judges the removal and not
    // the clean-up. MNT_DETACH works on a busy mount too, and it keeps TearDown() from deleting
    // its way into the image.
    const bool stillMounted = mounted();
    if (stillMounted) ::umount2(point.c_str(), MNT_DETACH);
    // Clean-up as far as it goes; a loop device left behind is not this test's finding.
    (void)!std::system(("losetup -j '" + image + "' | cut -d: -f1 | xargs -r losetup -d 2>/dev/null").c_str());

    EXPECT_FALSE(busy.bOk);
    EXPECT_EQ(busy.strBusyProgram, "sleep") << busy.strMessage;
    EXPECT_TRUE(done.bOk) << done.strMessage;
    EXPECT_EQ(done.strMessage, platform::kSafeRemoveDone);
    EXPECT_FALSE(stillMounted);
}

// Looks at the process search alone, without a bus. The child works in "psp2", whose path starts
// with the text of "psp": comparing plain prefixes would wrongly report it for "psp". The query
// for "psp2/" also shows that a trailing slash is ignored and that the folder itself counts as
// being in use.
TEST(BusyPrograms, OnlyThoseHoldingSomethingBelowTheMountPoint) {
    char pattern[] = "/tmp/tavelo-busy-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string folder = pattern;
    fs::create_directories(folder + "/psp");
    fs::create_directories(folder + "/psp2");
    {
        const BusyChild child(folder + "/psp2", false);
        ASSERT_TRUE(WaitForProgram(child.Pid(), "sleep"));
        EXPECT_TRUE(platform::ProcessesUsing(folder + "/psp").empty()) << "a folder of a similar name is not below";
        const std::vector<platform::BusyProcess> busy = platform::ProcessesUsing(folder + "/psp2/");
        ASSERT_EQ(busy.size(), 1u);
        EXPECT_EQ(busy[0].nPid, child.Pid());
        EXPECT_EQ(busy[0].strName, "sleep");
        EXPECT_TRUE(platform::ProcessesUsing("relative/path").empty());
        // The child is below this folder, so the empty answer comes from the second argument, a
        // process directory that does not exist.
        EXPECT_TRUE(platform::ProcessesUsing(folder, folder + "/no-proc").empty());
    }
    fs::remove_all(folder);
}

// A real unmount of a loop-mounted image through the system's own disk
// service: only as root, with UDisks2 on the system bus, where a loop mount
// can be made.
TEST(SafeRemovalReal, UnmountsALoopMountedImage) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to mount an image";
    // Only one application object may exist, and the other suite may have made it already. This
    // test has to work alone as well, when that suite is filtered out.
    if (QCoreApplication::instance() == nullptr) {
        static int argc = 1;
        static char name[] = "test_platform";
        static char* argv[] = {name, nullptr};
        new QCoreApplication(argc, argv);
    }
    {
        const QDBusConnection system = QDBusConnection::connectToBus(QDBusConnection::SystemBus, QStringLiteral("probe"));
        // interface() is null without a connection, so the order of these conditions matters. The
        // probe has a connection name of its own and is closed again before the removal is tried.
        const bool there = system.isConnected() && system.interface() &&
                           system.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.UDisks2")).value();
        QDBusConnection::disconnectFromBus(QStringLiteral("probe"));
        if (!there) GTEST_SKIP() << "the system bus has no UDisks2 service";
    }
    char pattern[] = "/tmp/tavelo-loop-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern, image = dir + "/psp.img", point = dir + "/psp";
    fs::create_directories(point);
    const std::string make = "truncate -s 8M '" + image + "' && mke2fs -q -F '" + image + "' >/dev/null 2>&1 && mount -o loop '" +
                             image + "' '" + point + "' 2>/dev/null";
    if (std::system(make.c_str()) != 0) {
        // The skip leaves the test at once, so the folder has to be removed before it.
        fs::remove_all(dir);
        GTEST_SKIP() << "no loop mount can be made here";
    }
    std::ofstream(point + "/M4V00001.MP4") << "video";
    // The service learns of the mount from the mount table; give it a moment.
    platform::SafeRemoveResult r;
    // Up to 50 tries 100 ms apart, about five seconds. Only the answer that no drive is known
    // leads to another try; success or any other failure ends the loop. The test recognises that
    // answer by its wording, so a change to the message has to be made here too.
    for (int i = 0; i < 50; ++i) {
        r = platform::SafelyRemoveDrive(point);
        if (r.bOk || r.strMessage.find("knows no drive") == std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::ifstream mounts("/proc/self/mountinfo");
    const std::string table((std::istreambuf_iterator<char>(mounts)), {});
    const bool stillMounted = table.find(" " + point + " ") != std::string::npos;
    if (stillMounted) ::umount2(point.c_str(), MNT_DETACH);
    (void)!std::system(("losetup -j '" + image + "' | cut -d: -f1 | xargs -r losetup -d").c_str());
    // Comes after the unmount, as otherwise it would delete the files inside the image before the
    // folder itself.
    fs::remove_all(dir);
    EXPECT_TRUE(r.bOk) << r.strMessage;
    EXPECT_FALSE(stillMounted);
}

}  // namespace
