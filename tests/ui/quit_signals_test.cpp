// The window and the signals that end a desktop session: in this process
// (the handler, an ignored signal) and with the real program on the
// offscreen platform (SIGTERM, SIGHUP and SIGINT close it keeping the list;
// kill -9 loses nothing written a second before; nohup keeps it running).
#include "ui/quit_signals.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QSignalSpy>
#include <QTest>
#include <chrono>
#include <filesystem>
#include <thread>

#include "app/job_list_file.h"
#include "tools/mkmedia/mkmedia.h"

namespace {

namespace fs = std::filesystem;

// Sets a signal's disposition for one test and puts the old one back.
class Disposition {
  public:
    Disposition(int sig, void (*handler)(int)) : m_sig(sig) {
        struct sigaction sa {};
        sa.sa_handler = handler;
        sigemptyset(&sa.sa_mask);
        sigaction(sig, &sa, &m_old);
    }
    ~Disposition() { sigaction(m_sig, &m_old, nullptr); }

  private:
    int m_sig;
    struct sigaction m_old {};
};

TEST(QuitSignals, EachQuitSignalIsReportedAndAnIgnoredOneStaysIgnored) {
    struct Case {
        int sig;
        bool ignoredAtStart;
    };
    for (const Case c : {Case{SIGTERM, false}, Case{SIGHUP, false}, Case{SIGINT, false}, Case{SIGHUP, true},
                         Case{SIGTERM, true}}) {
        SCOPED_TRACE(testing::Message() << "signal " << c.sig << (c.ignoredAtStart ? " ignored" : ""));
        // Whatever happens, this process must survive the signal.
        Disposition outer(c.sig, c.ignoredAtStart ? SIG_IGN : +[](int) {});
        {
            QuitSignals quit;
            QSignalSpy spy(&quit, &QuitSignals::quitRequested);
            const auto& handled = quit.Handled();
            EXPECT_EQ(std::find(handled.begin(), handled.end(), c.sig) != handled.end(), !c.ignoredAtStart);
            ::raise(c.sig);
            if (c.ignoredAtStart) {
                QTest::qWait(50);
                EXPECT_EQ(spy.count(), 0);
                struct sigaction now {};
                sigaction(c.sig, nullptr, &now);
                EXPECT_EQ(now.sa_handler, SIG_IGN);
            } else {
                ASSERT_TRUE(spy.wait(2000));
                EXPECT_EQ(spy.takeFirst().at(0).toInt(), c.sig);
            }
        }
    }
}

// The built program, copied into a folder of its own so that its settings
// and its job list are kept beside it, out of the developer's way.
class WindowProcess : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.ok());
        bin = dir.path() + "/bin";
        fs::create_directories(bin);
        std::error_code ec;
        fs::copy_file(std::string(TAVELO_BUILD_DIR) + "/tavelo-psp", bin + "/tavelo-psp", ec);
        ASSERT_FALSE(ec) << ec.message();
        fs::permissions(bin + "/tavelo-psp", fs::perms::owner_all);
        for (const char* name : {"a.avi", "b.avi"}) {
            mkmedia::MediaRecipe r = mkmedia::preset("avi_mpeg4_pcm");
            r.duration = 1.0;
            files.push_back(dir.path() + "/" + name);
            ASSERT_TRUE(mkmedia::make_media(r, files.back()).ok);
        }
    }
    void TearDown() override {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }

    void Start(const std::vector<std::string>& args, bool ignoreHangUp = false) {
        pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
            setenv("HOME", dir.path().c_str(), 1);
            setenv("XDG_CONFIG_HOME", (dir.path() + "/config").c_str(), 1);
            setenv("XDG_STATE_HOME", (dir.path() + "/state").c_str(), 1);
            unsetenv("TAVELO_VERBOSE");
            if (ignoreHangUp) signal(SIGHUP, SIG_IGN);  // as nohup leaves it
            const int out = ::open((dir.path() + "/output.txt").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            if (out >= 0) {
                dup2(out, STDOUT_FILENO);
                dup2(out, STDERR_FILENO);
            }
            const std::string program = bin + "/tavelo-psp";
            std::vector<char*> argv{const_cast<char*>(program.c_str())};
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(program.c_str(), argv.data());
            _exit(127);
        }
    }
    // The saved list once it names `count` files (within the time given).
    bool ListHolds(size_t count, int ms) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < until) {
            if (LoadJobList(bin + "/JobList.txt").jobs.size() == count) return true;
            if (::waitpid(pid, nullptr, WNOHANG) == pid) {
                pid = -1;
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    // How the program ended: its exit status, or 1000 + the signal that
    // killed it, or -1 when it still runs after `ms`.
    int EndOf(int ms) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < until) {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }

    mkmedia::TempDir dir{"window-signals"};
    std::string bin;
    std::vector<std::string> files;
    pid_t pid = -1;
};

TEST_F(WindowProcess, QuitSignalsCloseTheWindowKeepingTheList) {
    for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(testing::Message() << "signal " << sig);
        fs::remove(bin + "/JobList.txt");
        Start(files);
        ASSERT_TRUE(ListHolds(2, 30000));
        ::kill(pid, sig);
        EXPECT_EQ(EndOf(20000), 0);
        EXPECT_EQ(LoadJobList(bin + "/JobList.txt").jobs.size(), 2u);
        EXPECT_TRUE(fs::exists(bin + "/Settings.ini"));
    }
}

TEST_F(WindowProcess, KillNineLosesNothingWrittenASecondBefore) {
    Start(files);
    // The list is on disk within a second of the files being added.
    ASSERT_TRUE(ListHolds(2, 30000));
    ::kill(pid, SIGKILL);
    EXPECT_EQ(EndOf(5000), 1000 + SIGKILL);
    // The next start reads it back; closed again, it writes the same list.
    Start({});
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ::kill(pid, SIGTERM);
    EXPECT_EQ(EndOf(20000), 0);
    const LoadedJobList list = LoadJobList(bin + "/JobList.txt");
    ASSERT_EQ(list.jobs.size(), 2u);
    EXPECT_EQ(list.jobs[0].strFile, files[0]);
    EXPECT_EQ(list.jobs[1].strFile, files[1]);
}

TEST_F(WindowProcess, AHangUpIgnoredAtStartStaysIgnored) {
    Start(files, true);
    ASSERT_TRUE(ListHolds(2, 30000));
    ::kill(pid, SIGHUP);
    EXPECT_EQ(EndOf(700), -1);  // still running
    ::kill(pid, SIGTERM);
    EXPECT_EQ(EndOf(20000), 0);
}

}  // namespace
