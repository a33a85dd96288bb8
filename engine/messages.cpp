#include "messages.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "engine_state.h"

namespace engine {

void vmsg(const char* fmt, va_list ap) {
    char buf[4096];
    va_list copy;
    va_copy(copy, ap);
    vsnprintf(buf, sizeof buf, fmt, copy);
    va_end(copy);
    fputs(buf, stderr);
    // Remember the first error text of the run. Messages may begin with
    // newlines before the "A>" marker.
    std::string& first = process().first_error;
    if (first.empty()) {
        const char* p = buf;
        while (*p == '\n') ++p;
        if (p[0] == 'A' && p[1] == '>') {
            std::string text(p + 2);
            while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
            first = text;
        }
    }
}

void msg(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vmsg(fmt, ap);
    va_end(ap);
}

void clear_first_error() {
    process().first_error.clear();
    process().damaged_pictures = 0;
}

void fatal(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vmsg(fmt, ap);
    va_end(ap);
    engine_exit(1);
}

void engine_exit(int status) { throw EngineExit{status}; }

}  // namespace engine
