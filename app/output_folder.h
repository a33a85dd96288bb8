// Taking a folder the user typed as the output folder.
#pragma once

#include <string>

// Makes the folder (and the folders above it) when missing and checks that
// files can be made in it. Returns "" when it can be used, with the folder as
// it is stored (ending in "/") in *stored; otherwise the system's reason
// ("Permission denied", "Not a directory", "Read-only file system").
std::string PrepareOutputFolder(const std::string& typed, std::string* stored);
