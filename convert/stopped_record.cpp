/*
 * Keeps the second at which a stopped video ends as decimal text in an extended attribute, and
 * reads it back.
 */
#include "convert/stopped_record.h"

#include <sys/xattr.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

bool RecordStoppedAt(const std::string& path, double seconds) {
    char text[32];
    // 754.5 is stored as "754.500"; a negative value or NaN becomes "0.000".
    const int n = std::snprintf(text, sizeof text, "%.3f", seconds > 0 ? seconds : 0.0);
    return ::setxattr(path.c_str(), kStoppedAtAttribute, text, static_cast<size_t>(n), 0) == 0;
}

std::optional<double> ReadStoppedAt(const std::string& path) {
    char text[32] = {0};
    // The stored text has no terminator, so one byte is kept for it.
    const ssize_t n = ::getxattr(path.c_str(), kStoppedAtAttribute, text, sizeof text - 1);
    if (n <= 0) return std::nullopt;
    text[n] = '\0';
    char* end = nullptr;
    errno = 0;
    const double seconds = std::strtod(text, &end);
    // The whole text must be a number; the negated comparison also turns NaN away.
    if (errno != 0 || end == text || *end != '\0' || !(seconds >= 0)) return std::nullopt;
    return seconds;
}
