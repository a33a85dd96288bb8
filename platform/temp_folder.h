// The program's private temporary folder: one folder per user, mode 0700,
// under $TMPDIR (or /tmp), created once, and inside it one folder per
// running process. The scratch files with fixed names ("tavpsp.avs",
// "tav2pass", "pause.bmp", "grabImage.bmp") live in the process's own
// folder, so two programs running at once never share them. The process
// folder is removed when the process ends; folders left by processes that
// no longer run (killed ones) are removed when the next process makes its own.
#pragma once

#include <string>

namespace platform {

// The process's own folder with a trailing "/", created on first use; empty
// when no private folder could be made.
std::string TempFolder();

// TempFolder() + name; empty when there is no temporary folder.
std::string TempFilePath(const std::string& name);

// The user's private folder that holds the process folders (and what must
// outlive a process, such as a command's log), with a trailing "/"; empty
// when none could be made.
std::string PrivateTempRoot();

// Makes (or reuses) a private folder for the current user inside base:
// "tavelo-<uid>" when it is a real folder owned by the user with no access for
// anyone else, otherwise a fresh "tavelo-<uid>-XXXXXX". Returns the path with
// a trailing "/", or empty on failure.
std::string CreatePrivateFolder(const std::string& base);

// The name of a process's folder inside the private folder ("proc-<pid>").
std::string ProcessFolderName(long pid);

// Removes the process folders inside root whose process no longer runs.
// Returns how many were removed.
int RemoveStaleProcessFolders(const std::string& root);

}  // namespace platform
