// The program's private temporary folder: one folder per user, mode 0700,
// under $TMPDIR (or /tmp), created once. The scratch files "tavpsp.avs",
// "tav2pass", "pause.bmp" and "grabImage.bmp" live there.
#pragma once

#include <string>

namespace platform {

// The folder with a trailing "/", created on first use; empty when no
// private folder could be made.
std::string TempFolder();

// TempFolder() + name; empty when there is no temporary folder.
std::string TempFilePath(const std::string& name);

// Makes (or reuses) a private folder for the current user inside base:
// "tavelo-<uid>" when it is a real folder owned by the user with no access for
// anyone else, otherwise a fresh "tavelo-<uid>-XXXXXX". Returns the path with
// a trailing "/", or empty on failure.
std::string CreatePrivateFolder(const std::string& base);

}  // namespace platform
