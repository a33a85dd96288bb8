/*
 * Log lines are provoked one at a time and compared, as captured from standard error or read back
 * from the log file, with the exact text expected. SetVerbosity changes the environment variable
 * and drops the remembered threshold; it has to run before Capture, since a threshold once read
 * from the variable is kept. The variable, threshold, writer, filter and log file belong to the
 * whole process, so the tests put back what they change. The part that moves standard error for
 * good runs in a forked child.
 */
#include "app/log.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// Runs one LogMessage with MJPEG_VERBOSITY as given (null = unset) and a
// fresh threshold; returns what reached standard error.
class LogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* old = std::getenv("MJPEG_VERBOSITY");
        had_ = old != nullptr;
        // The text is copied because a later setenv may invalidate the pointer from getenv. had_
        // keeps an unset variable apart from an empty one.
        if (had_) saved_ = old;
    }
    void TearDown() override {
        if (had_)
            setenv("MJPEG_VERBOSITY", saved_.c_str(), 1);
        else
            unsetenv("MJPEG_VERBOSITY");
        // Without this the next test could still log by the threshold of this one.
        ResetLogThreshold();
    }

    static void SetVerbosity(const char* value) {
        if (value != nullptr)
            setenv("MJPEG_VERBOSITY", value, 1);
        else
            unsetenv("MJPEG_VERBOSITY");
        ResetLogThreshold();
    }

    // The formats are the tests' own literals, passed on as they are.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-security"
    template <typename... Args>
    static std::string Capture(int level, const char* format, Args... args) {
        // Only one capture of standard error can be active at a time, so calls of this helper must
        // not be nested.
        testing::internal::CaptureStderr();
        LogMessage(level, format, args...);
        return testing::internal::GetCapturedStderr();
    }
#pragma GCC diagnostic pop

    bool had_ = false;
    std::string saved_;
};

TEST_F(LogTest, LineFormatPerLevel) {
    SetVerbosity(nullptr);
    EXPECT_EQ(Capture(3, "tmp folder = %s", "/out/"), "++ WARN: [???] tmp folder = /out/\n");
    EXPECT_EQ(Capture(1, "d %d", 1), "--DEBUG: [???] d 1\n");
    EXPECT_EQ(Capture(2, "i %d", 2), "   INFO: [???] i 2\n");
    EXPECT_EQ(Capture(4, "HRESULT hr=%d, %s", -2147467259, "GetFileInfo"),
              "**ERROR: [???] HRESULT hr=-2147467259, GetFileInfo\n");
    // Levels outside 1 to 4 print nothing at all, whether above or below.
    EXPECT_EQ(Capture(5, "never"), "");
    EXPECT_EQ(Capture(0, "never"), "");
    EXPECT_EQ(Capture(-1, "never"), "");
}

TEST_F(LogTest, LongMessagesAreCutTo1023Characters) {
    SetVerbosity(nullptr);
    const std::string text(2000, 'x');
    const std::string line = Capture(3, "%s", text.c_str());
    // The limit counts the message alone. The 15 characters of prefix and the line break come on
    // top, so the whole line is 15 + 1023 + 1 = 1039 long.
    EXPECT_EQ(line, "++ WARN: [???] " + std::string(1023, 'x') + "\n");
    const std::string exact(1023, 'y');
    EXPECT_EQ(Capture(3, "%s", exact.c_str()), "++ WARN: [???] " + exact + "\n");
}

// 2 lets both lower levels through, 1 only information, 0 and -1 neither. The values tried outside
// that range (-2, 3 and 100) act as if the variable were unset. Warnings and errors pass in every
// case.
TEST_F(LogTest, VerbosityDecidesWhichLowerLevelsPass) {
    struct Case {
        const char* value;  // null = unset
        bool debug;
        bool info;
    } cases[] = {
        {nullptr, true, true}, {"2", true, true},    {"1", false, true},
        {"0", false, false},   {"-1", false, false}, {"3", true, true},
        {"-2", true, true},    {"100", true, true},  {"junk", false, false},  // no digits reads as 0
    };
    for (const Case& c : cases) {
        // A null pointer must not reach the trace as text, hence the replacement.
        SCOPED_TRACE(c.value != nullptr ? c.value : "(unset)");
        SetVerbosity(c.value);
        EXPECT_EQ(!Capture(1, "debug").empty(), c.debug);
        EXPECT_EQ(!Capture(2, "info").empty(), c.info);
        EXPECT_FALSE(Capture(3, "warn").empty());
        EXPECT_FALSE(Capture(4, "error").empty());
    }
}

TEST_F(LogTest, ThresholdIsReadLazilyAndKeptOnceSet) {
    SetVerbosity(nullptr);
    // This call finds the variable unset and so does not fix the threshold. The steps below use
    // setenv directly, because SetVerbosity would reset the threshold and hide what is tested.
    EXPECT_FALSE(Capture(2, "info").empty());
    // Still unset: the variable is read again at the next call.
    setenv("MJPEG_VERBOSITY", "0", 1);
    EXPECT_EQ(Capture(2, "info"), "");
    // Once set, later changes of the variable are not seen.
    setenv("MJPEG_VERBOSITY", "2", 1);
    EXPECT_EQ(Capture(2, "info"), "");
    // The log still works: only the lower levels are held back by the remembered 0.
    EXPECT_EQ(Capture(3, "warn"), "++ WARN: [???] warn\n");
}

// Filled by the writer in the next test; its lambda captures nothing and so needs variables
// outside it.
std::string g_hookText;
int g_hookLevel = 0;

TEST_F(LogTest, WriterAndFilterAreReplaceable) {
    SetVerbosity(nullptr);
    // The writer gets the bare message, "n=5", without prefix or line break, and nothing goes to
    // standard error any more.
    SetLogWriter([](int level, const char* text) {
        g_hookLevel = level;
        g_hookText = text;
    });
    EXPECT_EQ(Capture(3, "n=%d", 5), "");
    EXPECT_EQ(g_hookLevel, 3);
    EXPECT_EQ(g_hookText, "n=5");
    // Null brings the standard writer back; leaving the lambda in place would silence the checks
    // below.
    SetLogWriter(nullptr);

    // True from the filter means "drop", and that holds even for an error.
    SetLogFilter([](int) { return true; });
    EXPECT_EQ(Capture(4, "dropped"), "");
    SetLogFilter(nullptr);
    EXPECT_EQ(Capture(4, "kept"), "**ERROR: [???] kept\n");
}

}  // namespace

namespace {

// Gives "" for a file that cannot be opened, so a log that was never made fails the comparison
// instead of stopping the test.
std::string ReadFile(const std::string& path) {
    std::string text;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
        std::fclose(f);
    }
    return text;
}

// A scratch folder removed at the end of the test.
struct ScratchFolder {
    ScratchFolder() {
        // mkdtemp changes the name in place, so it has to be an array. On failure path stays empty
        // and the destructor removes nothing.
        char name[] = "/tmp/tavelo-logtest-XXXXXX";
        path = ::mkdtemp(name) != nullptr ? name : "";
    }
    ~ScratchFolder() {
        if (!path.empty()) std::filesystem::remove_all(path);
    }
    std::string path;
};

}  // namespace

TEST_F(LogTest, LogFileTakesTheLinesAndStandardErrorTooWhenVerbose) {
    SetVerbosity(nullptr);
    ScratchFolder dir;
    ASSERT_FALSE(dir.path.empty());
    const std::string path = dir.path + "/state/Tavelo/tavelo-psp.log";

    // Quiet: standard error itself goes to the file (checked in a child, as
    // it moves the process's standard error for good).
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child must leave through _Exit: it runs no destructors, so the parent's scratch folder
    // survives, and the child never goes on to other tests. Code 3 tells the parent that the log
    // file could not be started.
    if (child == 0) {
        std::string error;
        if (!StartLogFile(path, false, &error)) std::_Exit(3);
        LogMessage(3, "quiet %d", 1);
        std::fprintf(stderr, "a library's own message\n");
        std::_Exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // The second line was written with plain fprintf and has no prefix, which shows that standard
    // error itself was redirected.
    EXPECT_EQ(ReadFile(path), "++ WARN: [???] quiet 1\na library's own message\n");
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // Only the owner may read or write the log.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Verbose: both places; the file is appended to.
    std::string error;
    ASSERT_TRUE(StartLogFile(path, true, &error)) << error;
    EXPECT_EQ(Capture(3, "loud %d", 2), "++ WARN: [???] loud 2\n");
    EXPECT_EQ(ReadFile(path), "++ WARN: [???] quiet 1\na library's own message\n++ WARN: [???] loud 2\n");

    // A file past 2 MiB is moved aside at the next start.
    {
        std::FILE* f = std::fopen(path.c_str(), "ab");
        ASSERT_NE(f, nullptr);
        // 3 MiB is well past the limit. The size is looked at when the log is started, so the file
        // is closed first and StartLogFile called again.
        const std::string filler(3 * 1024 * 1024, 'x');
        std::fwrite(filler.data(), 1, filler.size(), f);
        std::fclose(f);
    }
    ASSERT_TRUE(StartLogFile(path, true, &error)) << error;
    EXPECT_EQ(Capture(3, "after %d", 3), "++ WARN: [???] after 3\n");
    EXPECT_EQ(ReadFile(path), "++ WARN: [???] after 3\n");
    // The old file holds the filler and the three earlier lines, hence more than 3 MiB.
    EXPECT_GT(ReadFile(path + ".1").size(), 3u * 1024 * 1024);

    // A folder that cannot be made: an error, and the log stays where it was.
    EXPECT_FALSE(StartLogFile(path + ".1/x/tavelo-psp.log", true, &error));
    EXPECT_NE(error.find(".1"), std::string::npos) << error;
    // Ends the copying, so the next line reaches standard error only and the file stays as it was.
    // Later tests no longer write to it either.
    StopLogFileCopy();
    EXPECT_EQ(Capture(3, "alone %d", 4), "++ WARN: [???] alone 4\n");
    EXPECT_EQ(ReadFile(path), "++ WARN: [???] after 3\n");
}
