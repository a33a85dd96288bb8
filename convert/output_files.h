// The files a batch makes in the output folder. A finished video is never
// replaced: a number is used only when neither of its names is there, the
// engine writes under a hidden name of this process, and the file gets its
// final name only once it has been checked, by a rename that never replaces
// anything. Hidden files of processes that no longer run are removed.
#pragma once

#include <set>
#include <string>

// The hidden name a file of this process is written under before it is
// checked: "<folder>/.tavelo-part-<pid>-<name>" for "<folder>/<name>".
std::string PartialOutputPath(const std::string& finalPath, long pid);
std::string PartialOutputPath(const std::string& finalPath);  // this process

// The process id in a hidden name of PartialOutputPath, or 0 when the name
// is not one.
long PartialOutputOwner(const std::string& name);

// Removes the hidden files of PartialOutputPath in folder whose process no
// longer runs (and this process's own, which can only be left by an earlier
// process of the same id). Only regular files, never through a link; files
// of a running process are left alone. Returns how many were removed.
int RemoveOutputLeftovers(const std::string& folder);

// The names in folder, in lower case (the PSP's FAT ignores letter case, and
// so does the choice of a free number). Links count, whether or not they
// lead anywhere.
std::set<std::string> LowerCaseNamesIn(const std::string& folder);

// Whether "M4V%05d.MP4" or "M4V%05d.THM" of number is among the lower-case names.
bool VideoNumberTaken(const std::set<std::string>& lowerNames, int number, bool* mp4 = nullptr,
                      bool* thm = nullptr);

// Gives the checked file at from its final name to without replacing
// anything there (a file, a link, a folder). 0, or the errno (EEXIST when the
// name is taken).
int RenameNoReplace(const std::string& from, const std::string& to);

// Opens path for writing as a new file, never through a link and never over
// an existing file (O_CREAT | O_EXCL | O_NOFOLLOW): -1 with errno set when
// the name is taken. The caller closes the descriptor.
int CreateNewFile(const std::string& path);
