// Finding the PSP among the removable drives, as the transfer dialog and
// `tavelo-psp transfer` do it. No window code.
#pragma once

#include <string>
#include <vector>

#include "platform/drives.h"

inline constexpr const char kNoPspMessage[] = "Please confirm you have connected PSP successfully.";
// Formatted with kNoPspMessage and the video folder.
inline constexpr const char kNoPspNoVideoFolderFormat[] =
    "%s \nAnd Video Folder %s is not invalid.\nPlease select a valid source folder.";

struct PspDriveEntry {
    std::string strText;    // what the drive list shows
    std::string strFolder;  // the PSP video folder this entry names; empty when it names none
};

struct PspScanResult {
    std::vector<PspDriveEntry> entries;  // one per removable drive, in drive order
    int nFound = 0;                      // 1-based entry of the last drive holding the folder; 0 none
    int nSelected = -1;                  // entry to select; -1 none
    std::string strPspFolder;            // where a transfer goes; empty when no PSP was found
};

enum class PspScanMode {
    // Opening the dialog: every drive lists its PSP folder, which is created
    // where it is missing (such a drive does not count as found).
    StartUp,
    // "Detect PSP Connection": nothing is created; a drive without the folder
    // lists only its root.
    Detect,
};

PspScanResult ScanForPsp(PspScanMode mode, const platform::DriveEnvironment& env = {});

// The drive list's text for a drive: its root, or "root (label)".
std::string DriveDisplayText(const platform::RemovableDrive& drive);
