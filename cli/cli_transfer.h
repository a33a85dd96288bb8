// `tavelo-psp transfer [--device MOUNTPOINT] FILE...`: copies files into the
// PSP's video folder with the same rules as the transfer window.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "platform/drives.h"

struct TransferOptions {
    std::optional<std::string> strDevice;  // mount point given by the user
    bool bForce = false;                   // copy to a --device that holds no PSP folder
    bool bEject = false;                   // safely remove the PSP after a finished copy
    std::vector<std::string> files;
};

// Parses the arguments after "transfer". On a usage error returns false and
// sets *error to the reason.
bool ParseTransferOptions(const std::vector<std::string>& args, TransferOptions* options, std::string* error);

// Copies the files to the PSP on `device` (or the one detected) and prints
// where each went. A device must hold a PSP folder (PSP/ or MP_ROOT/) unless
// `force`. Every file is checked first (PspTransferProblem): one that is not
// a PSP video or thumbnail is refused with its reason, the rest are copied.
// Exit status: 0 all copied, 1 a file was refused or could not be copied,
// 2 no PSP found (or the device is not a folder, or holds no PSP folder).
// With `eject`, a copy that ran to its end is followed by the PSP's safe
// removal (EjectPsp); a removal that fails makes the status 1.
int TransferToPsp(const std::vector<std::string>& files, const std::optional<std::string>& device,
                  const platform::DriveEnvironment& env = {}, bool force = false, bool eject = false);

// Whether a folder holds a PSP folder ("PSP" or "MP_ROOT", any letter case).
bool LooksLikePspRoot(const std::string& folder);

// The whole command; args are the arguments after "transfer". 2 also on a
// usage error.
int RunTransferCommand(const std::vector<std::string>& args, const platform::DriveEnvironment& env = {});

// The program's help about the command.
const char* TransferHelpText();

// While it lives, the media libraries' own lines go to the log of this run,
// "transfer-<pid>.log" in the private temporary folder, never to the
// terminal, where only the command's lines belong.
class LibraryLinesToLog {
  public:
    LibraryLinesToLog();
    ~LibraryLinesToLog();
    LibraryLinesToLog(const LibraryLinesToLog&) = delete;
    LibraryLinesToLog& operator=(const LibraryLinesToLog&) = delete;
};

// The drive root of the PSP the commands use: `device` when given, else the
// detected PSP's mount point; "" when none was found.
std::string PspRootFor(const std::optional<std::string>& device, const platform::DriveEnvironment& env);

// Safely removes the PSP mounted at root (platform::SafelyRemoveDrive) and
// says how it went: on stdout when the cable may be pulled, else on stderr
// prefixed with "tavelo-psp <command>: ". True when it may.
bool EjectPsp(const std::string& root, const char* command);
