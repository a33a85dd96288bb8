#include "app/log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "app/parse_decimal.h"

namespace {

// Process-wide. The threshold is read lazily and may be first read by the
// frame-grab threads, hence atomic; the routines are set from the UI thread.
std::atomic<int> g_threshold{0};  // 0 = not yet read from MJPEG_VERBOSITY
LogFilterRoutine g_filter = StandardLogFilter;
LogWriterRoutine g_writer = StandardLogWriter;
const char* const g_tag = "???";

}  // namespace

bool StandardLogFilter(int level) {
    int threshold = g_threshold.load(std::memory_order_relaxed);
    if (threshold == 0) {
        if (const char* env = std::getenv("MJPEG_VERBOSITY"); env != nullptr) {
            int t = 3 - ParseDecimal(env);
            if (t >= 1 && t <= 4) threshold = t;
        }
        if (threshold != 0) g_threshold.store(threshold, std::memory_order_relaxed);
    }
    return level < 3 && level < threshold;
}

void StandardLogWriter(int level, const char* text) {
    if (g_filter(level)) return;
    const char* format = nullptr;
    switch (level) {
        case kLogDebug:
            format = "--DEBUG: [%s] %s\n";
            break;
        case kLogInfo:
            format = "   INFO: [%s] %s\n";
            break;
        case kLogWarn:
            format = "++ WARN: [%s] %s\n";
            break;
        case kLogError:
            format = "**ERROR: [%s] %s\n";
            break;
        default:
            return;
    }
    std::fprintf(stderr, format, g_tag, text);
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
