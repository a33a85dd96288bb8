// `tavelo-psp list [--device MOUNTPOINT] [--tsv] [FOLDER]` and
// `tavelo-psp delete --device MOUNTPOINT NAME...`: the videos of a folder or
// of the PSP, and deleting videos from the PSP.
#pragma once

#include <string>
#include <vector>

#include "platform/drives.h"
#include "transfer/video_library.h"

// The whole commands; args are the arguments after "list" / "delete".
// list: 0 listed (also when there is nothing to list), 1 the folder could
// not be read, 2 usage error or no PSP found.
// delete: 0 every name deleted, 1 a name was not on the PSP or could not be
// deleted (the others were), 2 usage error (a name that is not a PSP video
// name, no --device, a device without a PSP folder); nothing is deleted on
// a usage error.
int RunListCommand(const std::vector<std::string>& args, const platform::DriveEnvironment& env = {});
int RunDeleteCommand(const std::vector<std::string>& args, const platform::DriveEnvironment& env = {});

// One line of `list`: name, length, size, format, title and the marks in
// brackets; with tsv the fields of kLibraryTsvHeader, tab-separated.
std::string LibraryLine(const LibraryRow& row, bool tsv);
inline constexpr const char kLibraryTsvHeader[] = "name\tthumbnail\ttitle\tlength\tsize\tformat\tmarks\tfolder";

// The commands' help (part of the program's --help).
const char* LibraryHelpText();
