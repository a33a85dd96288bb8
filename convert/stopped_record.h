// The record a video shortened by Stop carries itself: where it ends, kept
// in an extended attribute of the file ("user.tavelo.stopped_at", seconds),
// so that it is known as stopped after the job list has moved on (the job
// converted again under another number, say). File systems without
// extended attributes (the PSP's FAT among them) keep no record.
#pragma once

#include <optional>
#include <string>

inline constexpr const char kStoppedAtAttribute[] = "user.tavelo.stopped_at";

// Writes the record (path may be a /proc/self/fd/N path). False when the
// file system keeps no such attributes or the file cannot be written.
bool RecordStoppedAt(const std::string& path, double seconds);

// The record of a file, when it has one.
std::optional<double> ReadStoppedAt(const std::string& path);
