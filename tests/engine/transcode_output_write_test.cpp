// Writing the output: a write that fails mid-file ends the run with the
// system's reason and removes the file; pipes and devices are refused instead
// of blocking; the standalone command stops cleanly on SIGINT/SIGTERM.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine.h"
#include "tests/engine/transcode_test_util.h"
#include "tools/mkmedia/mkmedia.h"

using transcode_test::inspect_output;
using transcode_test::psp_vector;
using transcode_test::run_engine;

namespace {

bool Exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

class OutputWrite : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.ok());
        mkmedia::MediaRecipe recipe;
        recipe.duration = 4.0;
        mkmedia::Result r = mkmedia::make_media(recipe, in);
        ASSERT_TRUE(r.ok) << r.error;
    }
    mkmedia::TempDir dir{"output-write"};
    std::string in = dir.file("in.avi");
    std::string out = dir.file("out.MP4");
};

// The file system fills up mid-file (a file size limit in a child process):
// result 0, the system's reason as the first error, no file left behind.
TEST_F(OutputWrite, FailedWriteEndsTheRunAndRemovesTheFile) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = {48 * 1024, 48 * 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const int result = run_engine(psp_vector(in, out));
        const std::string report = std::to_string(result) + "\n" + engine_last_error();
        if (::write(fds[1], report.data(), report.size()) < 0) ::_exit(3);
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string report;
    char buf[1024];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0) report.append(buf, static_cast<size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(report, "0\n" + out + ": File too large");
    EXPECT_FALSE(Exists(out));

    // Without the limit the same run writes the whole file.
    EXPECT_EQ(run_engine(psp_vector(in, out)), 2);
    EXPECT_EQ(inspect_output(out).error, "");
}

// A named pipe as input or output would block the run for ever.
TEST_F(OutputWrite, PipesAreRefused) {
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        std::vector<std::string> args;
    } cases[] = {
        {psp_vector(fifo, out)},
        {psp_vector(in, fifo)},
    };
    for (const auto& c : cases) {
        run_engine(c.args);
        EXPECT_EQ(engine_last_error(), fifo + ": not a regular file");
    }
    EXPECT_FALSE(Exists(out));

    // A pipe named like a script is not opened to be read as one; a script
    // naming a pipe is refused for what it names.
    const std::string fifo_script = dir.file("tavpsp.avs");
    ASSERT_EQ(::mkfifo(fifo_script.c_str(), 0600), 0);
    run_engine(psp_vector(fifo_script, out));
    EXPECT_EQ(engine_last_error(), fifo_script + ": not a regular file");
    const std::string script = dir.file("source.avs");
    const std::string line = fifo + "\r\n";
    const int fd = ::open(script.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    ::close(fd);
    run_engine(psp_vector(script, out));
    EXPECT_EQ(engine_last_error(), fifo + ": not a regular file");
    EXPECT_FALSE(Exists(out));
}

// A second signal ends the command at once and takes the unfinished file
// away rather than leaving an unplayable one under the output's name.
TEST_F(OutputWrite, SecondSignalRemovesTheUnfinishedFile) {
    mkmedia::MediaRecipe recipe;
    recipe.duration = 60.0;
    const std::string longIn = dir.file("long.avi");
    ASSERT_TRUE(mkmedia::make_media(recipe, longIn).ok);
    std::vector<std::string> args = psp_vector(longIn, out);
    args.insert(args.begin(), std::string(TAVELO_BUILD_DIR) + "/tavelo-engine");
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int fd = ::open("/dev/null", O_WRONLY);
        ::dup2(fd, STDERR_FILENO);
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ASSERT_GT(pid, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    struct stat st = {};
    while ((::stat(out.c_str(), &st) != 0 || st.st_size < 64 * 1024) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Two different signals: two of the same kind sent at once may arrive
    // as one.
    ::kill(pid, SIGINT);
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_TRUE(WTERMSIG(status) == SIGINT || WTERMSIG(status) == SIGTERM) << WTERMSIG(status);
    EXPECT_FALSE(Exists(out));
}

// SIGTERM or SIGINT to the standalone command: the file is closed properly
// (readable, with its index) and the command says why it ended.
TEST_F(OutputWrite, StandaloneCommandStopsOnSignals) {
    mkmedia::MediaRecipe recipe;
    recipe.duration = 60.0;
    const std::string longIn = dir.file("long.avi");
    ASSERT_TRUE(mkmedia::make_media(recipe, longIn).ok);
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig);
        ::unlink(out.c_str());
        const std::string errors = dir.file("stderr.txt");
        std::vector<std::string> args = psp_vector(longIn, out);
        args.insert(args.begin(), std::string(TAVELO_BUILD_DIR) + "/tavelo-engine");
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int fd = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(fd, STDERR_FILENO);
            std::vector<char*> argv;
            for (std::string& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ASSERT_GT(pid, 0);
        // Wait until the transcode is under way.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        struct stat st = {};
        while ((::stat(out.c_str(), &st) != 0 || st.st_size < 64 * 1024) &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ::kill(pid, sig);
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 1);
        const std::vector<uint8_t> text = transcode_test::read_file(errors);
        EXPECT_NE(std::string(text.begin(), text.end()).find("Received signal 1: terminating."), std::string::npos);
        const transcode_test::OutputInfo info = inspect_output(out);
        EXPECT_EQ(info.error, "");
        EXPECT_GT(info.video_packets, 0);
        EXPECT_LT(info.video_end, 59.0);
    }
}

}  // namespace
