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
int TransferToPsp(const std::vector<std::string>& files, const std::optional<std::string>& device,
                  const platform::DriveEnvironment& env = {}, bool force = false);

// Whether a folder holds a PSP folder ("PSP" or "MP_ROOT", any letter case).
bool LooksLikePspRoot(const std::string& folder);

// The whole command; args are the arguments after "transfer". 2 also on a
// usage error.
int RunTransferCommand(const std::vector<std::string>& args, const platform::DriveEnvironment& env = {});

// The program's help about the command.
const char* TransferHelpText();
