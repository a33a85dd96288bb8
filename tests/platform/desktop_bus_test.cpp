// The D-Bus services of the desktop (screen saver, login manager,
// notifications) against a private bus with stand-in services, and without a
// bus at all.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QThread>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/desktop_bus.h"
#include "platform/inhibit.h"
#include "platform/notify.h"

namespace {

struct Received {
    QString member;
    QVariantList args;
};

// One stand-in for the three services: records every call and answers as the
// real services do, or refuses every call when told to.
class StandInService : public QDBusVirtualObject {
  public:
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        // Calls arrive on the service's own thread while the test thread empties the list through
        // Take, so both take the same lock.
        std::lock_guard<std::mutex> lock(mutex);
        received.push_back({message.member(), message.arguments()});
        if (refuse) {
            connection.send(message.createErrorReply(QDBusError::AccessDenied, QStringLiteral("refused")));
            return true;
        }
        // Both the login manager and the screen saver have a method called Inhibit. The interface
        // tells them apart, so this test has to come before the one on the name alone.
        if (message.member() == QLatin1String("Inhibit") &&
            message.interface() == QLatin1String("org.freedesktop.login1.Manager")) {
            // The login manager's lock is a file descriptor that holds for as long as any copy of
            // it is open. A pipe imitates this: the client gets the write end, and the read end
            // kept here shows when the last copy is closed.
            int fds[2];
            if (pipe(fds) != 0) return false;
            lockReadEnd = fds[0];
            connection.send(message.createReply(QVariant::fromValue(QDBusUnixFileDescriptor(fds[1]))));
            close(fds[1]);  // the reply carried its own copy
        } else if (message.member() == QLatin1String("Inhibit")) {
            connection.send(message.createReply(QVariant::fromValue(uint(4711))));
        } else if (message.member() == QLatin1String("Notify")) {
            connection.send(message.createReply(QVariant::fromValue(uint(1))));
        } else {
            connection.send(message.createReply());
        }
        return true;
    }
    QString introspect(const QString&) const override { return {}; }

    // Hands over the calls recorded so far and leaves the list empty, so each call is returned
    // once.
    std::vector<Received> Take() {
        std::lock_guard<std::mutex> lock(mutex);
        return std::exchange(received, {});
    }

    std::mutex mutex;
    std::vector<Received> received;
    bool refuse = false;
    // Read end for the latest sleep lock. A further login Inhibit overwrites it, so the test that
    // took the lock closes it.
    int lockReadEnd = -1;
};

// True when every write end of the pipe has been closed within the time.
bool WriteEndsClosed(int readEnd, int waitMs) {
    // Nothing is ever written to the pipe, so the only event to come is the hang-up, which poll
    // reports even though it is not among the requested events. While a writer remains, poll runs
    // into the timeout, returns 0 and the result is false.
    pollfd p{readEnd, POLLIN, 0};
    return poll(&p, 1, waitMs) == 1 && (p.revents & POLLHUP) != 0;
}

class DesktopBus : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (QCoreApplication::instance() == nullptr) {
            // QCoreApplication keeps a reference to argc and uses argv for as long as it exists,
            // so both must outlive this function.
            static int argc = 1;
            static char name[] = "test_platform";
            static char* argv[] = {name, nullptr};
            new QCoreApplication(argc, argv);  // lives for the whole test run
        }
        // With --fork the daemon goes on in the background after printing its address and then its
        // process id, one per line. The two reads below follow that order.
        FILE* out = popen("dbus-daemon --session --fork --print-address=1 --print-pid=1 2>/dev/null", "r");
        if (out == nullptr) return;
        char address[512] = {0};
        char pid[32] = {0};
        // If the daemon cannot be started there is nothing to read, address_ stays empty and SetUp
        // skips every test of the suite.
        if (fgets(address, sizeof address, out) != nullptr && fgets(pid, sizeof pid, out) != nullptr) {
            address_ = QString::fromUtf8(address).trimmed();
            daemonPid_ = std::atoi(pid);
        }
        pclose(out);
        if (address_.isEmpty()) return;
        // The process's own session and system bus are this private bus.
        setenv("DBUS_SESSION_BUS_ADDRESS", address_.toUtf8().constData(), 1);
        // IdleInhibitor and ShowDesktopNotification are given no connection, so the environment is
        // what leads them here. It must be set before Qt first opens its session or system bus,
        // because Qt keeps those connections once made.
        setenv("DBUS_SYSTEM_BUS_ADDRESS", address_.toUtf8().constData(), 1);

        service_ = new StandInService;
        thread_ = new QThread;
        // The client calls block the test thread until the reply comes. A service living on that
        // same thread could not answer, and each call would end in a timeout.
        service_->moveToThread(thread_);
        thread_->start();
        // Qt finds connections by name. A name other than the one Client uses gives the service a
        // connection of its own, so calls really travel through the daemon.
        QDBusConnection bus = QDBusConnection::connectToBus(address_, QStringLiteral("stand-in"));
        for (const char* name : {"org.freedesktop.ScreenSaver", "org.freedesktop.login1",
                                 "org.freedesktop.Notifications"})
            bus.registerService(QString::fromLatin1(name));
        for (const char* path : {"/org/freedesktop/ScreenSaver", "/org/freedesktop/login1",
                                 "/org/freedesktop/Notifications"})
            bus.registerVirtualObject(QString::fromLatin1(path), service_);
    }
    static void TearDownTestSuite() {
        if (thread_ != nullptr) {
            // Disconnected first, so that no new call is handed to the thread while it is being
            // stopped.
            QDBusConnection::disconnectFromBus(QStringLiteral("stand-in"));
            thread_->quit();
            thread_->wait();
        }
        // The forked daemon would outlive the tests. The check matters because kill with process
        // id 0 would signal the whole process group of the test.
        if (daemonPid_ > 0) kill(daemonPid_, SIGTERM);
    }
    void SetUp() override {
        if (address_.isEmpty()) GTEST_SKIP() << "dbus-daemon is not available";
        service_->Take();
        service_->refuse = false;
    }

    static QDBusConnection Client() { return QDBusConnection::connectToBus(address_, QStringLiteral("client")); }

    // Waits for the stand-in to have seen n calls (a notification does not
    // wait for its reply).
    static std::vector<Received> WaitForCalls(size_t n) {
        // Polls up to 200 times with 10 ms pauses, about 2 seconds in all. On a timeout the result
        // is shorter than n, and one Take may bring more than n, so callers check the size before
        // indexing.
        std::vector<Received> all;
        for (int i = 0; i < 200 && all.size() < n; ++i) {
            auto more = service_->Take();
            all.insert(all.end(), more.begin(), more.end());
            if (all.size() < n) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return all;
    }

    static inline QString address_;
    static inline int daemonPid_ = 0;
    static inline StandInService* service_ = nullptr;
    static inline QThread* thread_ = nullptr;
};

TEST_F(DesktopBus, ScreenSaverCookieIsGivenBackOnRelease) {
    QDBusConnection bus = Client();
    const auto cookie = platform::InhibitScreenSaver(bus, QStringLiteral("Tavelo"), QStringLiteral("Converting"));
    ASSERT_TRUE(cookie.has_value());
    EXPECT_EQ(*cookie, 4711u);
    platform::UnInhibitScreenSaver(bus, *cookie);
    // Inhibit and UnInhibit, in the order they were sent.
    const auto calls = WaitForCalls(2);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].member, QStringLiteral("Inhibit"));
    EXPECT_EQ(calls[0].args, (QVariantList{QStringLiteral("Tavelo"), QStringLiteral("Converting")}));
    EXPECT_EQ(calls[1].member, QStringLiteral("UnInhibit"));
    EXPECT_EQ(calls[1].args, (QVariantList{uint(4711)}));
}

TEST_F(DesktopBus, SleepLockLastsWhileItsDescriptorIsOpen) {
    QDBusConnection bus = Client();
    {
        QDBusUnixFileDescriptor lock =
            platform::InhibitLogin(bus, QStringLiteral("idle:sleep"), QStringLiteral("Tavelo"), QStringLiteral("Converting"));
        ASSERT_TRUE(lock.isValid());
        const auto calls = WaitForCalls(1);
        ASSERT_EQ(calls.size(), 1u);
        // The caller passed three texts; the fourth, "block", is added by InhibitLogin.
        EXPECT_EQ(calls[0].args, (QVariantList{QStringLiteral("idle:sleep"), QStringLiteral("Tavelo"),
                                               QStringLiteral("Converting"), QStringLiteral("block")}));
        // The service closed its own write end after replying, so the one still open belongs to
        // the client. Success here costs the full 50 ms, while the 2000 ms below are only a limit,
        // as poll returns once the hang-up arrives.
        EXPECT_FALSE(WriteEndsClosed(service_->lockReadEnd, 50));
    }
    EXPECT_TRUE(WriteEndsClosed(service_->lockReadEnd, 2000));
    close(service_->lockReadEnd);
}

TEST_F(DesktopBus, RefusedCallsHoldNothing) {
    service_->refuse = true;
    QDBusConnection bus = Client();
    // An error reply must show as an empty optional here and as an invalid descriptor below, not
    // as a cookie of 0 or a lock that seems held.
    EXPECT_FALSE(platform::InhibitScreenSaver(bus, QStringLiteral("a"), QStringLiteral("b")).has_value());
    EXPECT_FALSE(platform::InhibitLogin(bus, QStringLiteral("idle:sleep"), QStringLiteral("a"), QStringLiteral("b"))
                     .isValid());
}

TEST_F(DesktopBus, InhibitorHoldsBothForItsLifetime) {
    {
        platform::IdleInhibitor inhibitor("Tavelo PSP Video Converter", "Converting videos");
        EXPECT_TRUE(inhibitor.ScreenSaverInhibited());
        EXPECT_TRUE(inhibitor.SleepInhibited());
        EXPECT_FALSE(WriteEndsClosed(service_->lockReadEnd, 50));
        // Drops the calls made by the constructor. Otherwise WaitForCalls(1) would return at once
        // with those instead of the UnInhibit sent by the destructor.
        service_->Take();
    }
    const auto calls = WaitForCalls(1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].member, QStringLiteral("UnInhibit"));
    EXPECT_EQ(calls[0].args, (QVariantList{uint(4711)}));
    // The sleep lock is given up by closing its descriptor, without a call, which is why UnInhibit
    // is the single call expected above.
    EXPECT_TRUE(WriteEndsClosed(service_->lockReadEnd, 2000));
    close(service_->lockReadEnd);
}

TEST_F(DesktopBus, NotificationCarriesTheProgramsNameIconAndTexts) {
    EXPECT_TRUE(platform::ShowDesktopNotification("Conversion finished", "2 files converted, 1 failed."));
    const auto calls = WaitForCalls(1);
    ASSERT_EQ(calls.size(), 1u);
    const QVariantList& a = calls[0].args;
    // Notify takes eight arguments; the size is asserted first because the lines below index into
    // the list. Position 1, the id of a notification to replace, and the last three are left
    // unchecked.
    ASSERT_EQ(a.size(), 8);
    EXPECT_EQ(a[0].toString(), QStringLiteral("Tavelo PSP Video Converter"));
    EXPECT_EQ(a[2].toString(), QStringLiteral("tavelo-psp"));
    EXPECT_EQ(a[3].toString(), QStringLiteral("Conversion finished"));
    EXPECT_EQ(a[4].toString(), QStringLiteral("2 files converted, 1 failed."));
}

TEST(DesktopBusMissing, NothingIsHeldOrSentWithoutABus) {
    QDBusConnection none =
        QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/tavelo-bus"), QStringLiteral("none"));
    // A failed connectToBus still returns a connection object, just an unconnected one, and the
    // functions below have to cope with it.
    ASSERT_FALSE(none.isConnected());
    EXPECT_FALSE(platform::InhibitScreenSaver(none, QStringLiteral("a"), QStringLiteral("b")).has_value());
    EXPECT_FALSE(platform::InhibitLogin(none, QStringLiteral("idle:sleep"), QStringLiteral("a"), QStringLiteral("b"))
                     .isValid());
    EXPECT_FALSE(platform::SendNotification(none, QStringLiteral("a"), QStringLiteral("a"), QStringLiteral("s"),
                                            QStringLiteral("b")));
    platform::UnInhibitScreenSaver(none, 1);  // must not hang or crash
}

// The program's own entry points on a session without any bus. (Each test
// runs in a process of its own, so the addresses are read here first.)
TEST(DesktopBusMissing, InhibitorAndNotificationDoNothingWithoutABus) {
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tavelo-bus", 1);
    setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/tavelo-bus", 1);
    {
        // The scope makes the destructor run as well, with neither a cookie nor a lock to give
        // back.
        platform::IdleInhibitor inhibitor("Tavelo PSP Video Converter", "Converting videos");
        EXPECT_FALSE(inhibitor.ScreenSaverInhibited());
        EXPECT_FALSE(inhibitor.SleepInhibited());
    }
    EXPECT_FALSE(platform::ShowDesktopNotification("s", "b"));
}

}  // namespace
