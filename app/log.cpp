/*
 * Formats log lines and sends them to standard error, a log file or both. LogMessage builds the
 * text and passes it to the current writer; the standard writer asks the current filter, then
 * prints. StartLogFile either points standard error itself at the file or keeps the file open as a
 * second destination, which lasts until StopLogFileCopy or a later replacement.
 */
#include "app/log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/parse_decimal.h"

namespace {

// Process-wide. The threshold is read lazily and may be first read by the
// frame-grab threads, hence atomic; the routines are set from the UI thread.
std::atomic<int> g_threshold{0};  // 0 = not yet read from MJPEG_VERBOSITY
LogFilterRoutine g_filter = StandardLogFilter;
LogWriterRoutine g_writer = StandardLogWriter;
const char* const g_tag = "???";
std::FILE* g_copy = nullptr;  // a second place for the lines (the log file), owned here

// Null for a level outside the four known ones; the standard writer then prints nothing.
const char* LineFormat(int level) {
    switch (level) {
        case kLogDebug:
            return "--DEBUG: [%s] %s\n";
        case kLogInfo:
            return "   INFO: [%s] %s\n";
        case kLogWarn:
            return "++ WARN: [%s] %s\n";
        case kLogError:
            return "**ERROR: [%s] %s\n";
        default:
            return nullptr;
    }
}

}  // namespace

bool StandardLogFilter(int level) {
    int threshold = g_threshold.load(std::memory_order_relaxed);
    if (threshold == 0) {
        if (const char* env = std::getenv("MJPEG_VERBOSITY"); env != nullptr) {
            // A setting of 1 gives threshold 2, which drops level 1; 0 gives 3, which drops levels
            // 1 and 2. Results outside 1 to 4 are ignored.
            int t = 3 - ParseDecimal(env);
            if (t >= 1 && t <= 4) threshold = t;
        }
        if (threshold != 0) g_threshold.store(threshold, std::memory_order_relaxed);
    }
    // Warnings and errors pass whatever the threshold. With no usable setting it stays 0 and
    // nothing is dropped.
    return level < 3 && level < threshold;
}

void StandardLogWriter(int level, const char* text) {
    // The filter is applied here and not in LogMessage, so a replacement writer receives every
    // line.
    if (g_filter(level)) return;
    const char* format = LineFormat(level);
    if (format == nullptr) return;
    std::fprintf(stderr, format, g_tag, text);
    if (g_copy != nullptr) {
        std::fprintf(g_copy, format, g_tag, text);
        // Flushed line by line so that the last lines before a crash reach the file.
        std::fflush(g_copy);
    }
}

void LogMessage(int level, const char* format, ...) {
    char text[1024] = {};
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    g_writer(level, text);
}

void SetLogFilter(LogFilterRoutine filter) { g_filter = filter != nullptr ? filter : StandardLogFilter; }
void SetLogWriter(LogWriterRoutine writer) { g_writer = writer != nullptr ? writer : StandardLogWriter; }
void ResetLogThreshold() { g_threshold = 0; }

std::string DefaultLogFilePath() {
    const char* state = std::getenv("XDG_STATE_HOME");
    // A relative path is ignored here, as it is for HOME below, where /tmp takes its place.
    if (state != nullptr && state[0] == '/') return std::string(state) + "/Tavelo/tavelo-psp.log";
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr && home[0] == '/' ? home : "/tmp") + "/.local/state/Tavelo/tavelo-psp.log";
}

bool StartLogFile(const std::string& path, bool alsoStderr, std::string* error) {
    // Reads errno, so it has to be called before anything else can change it.
    auto fail = [&](const std::string& what) {
        if (error != nullptr) *error = what + ": " + std::strerror(errno);
        return false;
    };
    // The folders above it, private to the user.
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        // For "/a/b/c.log" this makes "/a" and then "/a/b"; the search starts at 1 to skip the
        // root. Folders that exist are left as they are.
        const std::string folder = path.substr(0, slash);
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return fail(folder);
    }
    struct stat st;
    // lstat does not follow a link, so only a regular file is moved aside. An older ".1" is
    // replaced.
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 2 * 1024 * 1024)
        ::rename(path.c_str(), (path + ".1").c_str());
    // O_NOFOLLOW makes the open fail if path is a symbolic link.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return fail(path);
    if (!alsoStderr) {
        // Text still buffered goes to the old destination before the descriptor changes.
        std::fflush(stderr);
        // Descriptor 2 now refers to the file by itself, so fd is no longer needed. dup2 does not
        // copy the close-on-exec flag, so child programs inherit this standard error.
        const bool moved = ::dup2(fd, STDERR_FILENO) >= 0;
        ::close(fd);
        if (!moved) return fail(path);
        return true;
    }
    std::FILE* file = ::fdopen(fd, "a");
    if (file == nullptr) {
        ::close(fd);
        return fail(path);
    }
    if (g_copy != nullptr) std::fclose(g_copy);
    // The stream owns fd from here on; closing g_copy closes both.
    g_copy = file;
    return true;
}

void StopLogFileCopy() {
    if (g_copy != nullptr) std::fclose(g_copy);
    g_copy = nullptr;
}
