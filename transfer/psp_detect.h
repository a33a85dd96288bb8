// Finding the PSP among the removable drives, as the transfer dialog and
// `tavelo-psp transfer` do it. No window code.
#pragma once

#include <string>
#include <vector>

#include "platform/drives.h"
#include "transfer/psp_copier.h"

inline constexpr const char kNoPspMessage[] =
    "No PSP was found.\n\nTo connect your PSP: plug it into this computer with its USB cable, switch it on, and "
    "choose Settings > USB Connection on the PSP, so that it shows \"USB Mode\". Then press Detect Again.";
// Formatted with kNoPspMessage and the video folder.
inline constexpr const char kNoPspNoVideoFolderFormat[] =
    "%s \nAnd Video Folder %s is not invalid.\nPlease select a valid source folder.";

// The folders of a medium that make it a PSP's: the PSP itself writes them
// when it formats its memory stick. Any other medium is never written to.
inline constexpr const char* kPspMarkerFolders[] = {"PSP", "MP_ROOT"};

// The video folders this program writes below a PSP medium's root, the one
// a transfer goes to first. Every folder here is made on a PSP medium that
// lacks it; another kind of video gets its own line.
inline constexpr const char* kPspVideoSubfolders[] = {kPspVideoSubfolder};

// Whether the folder (a mount point) holds one of kPspMarkerFolders, in
// any letter case, as a PSP's memory stick does.
bool IsPspMedium(const std::string& root);

// Every video folder of kPspVideoSubfolders below a root, in that order.
std::vector<std::string> PspVideoFolders(const std::string& root);

// Makes the missing video folders on a PSP medium. Refuses (false) on any
// other medium; true when all of them exist afterwards.
bool MakePspVideoFolders(const std::string& root);

inline constexpr const char kNotPspSuffix[] = " \u2014 not a PSP";

struct PspDriveEntry {
    std::string strText;    // what the drive list shows
    std::string strFolder;  // the PSP video folder this entry names; empty when it names none
    std::string strRoot;    // the drive's mount point
    bool bPsp = false;      // the medium is a PSP's
};

struct PspScanResult {
    std::vector<PspDriveEntry> entries;  // one per removable drive, in drive order
    int nFound = 0;                      // 1-based entry of the last PSP medium; 0 none
    int nSelected = -1;                  // entry to select; -1 none
    std::string strPspFolder;            // where a transfer goes; empty when no PSP was found
};

// Opening the dialog and "Detect PSP Connection" look at the drives alike;
// only what the window says when nothing is found differs.
enum class PspScanMode { StartUp, Detect };

// Lists every removable drive. A PSP medium names its video folder (made
// when missing) and counts as found; any other medium is listed with
// kNotPspSuffix, names no folder and is left untouched. The last PSP medium
// in drive order is selected and is where a transfer goes.
PspScanResult ScanForPsp(PspScanMode mode, const platform::DriveEnvironment& env = {});

// The drive list's text for a drive: its root, or "root (label)".
std::string DriveDisplayText(const platform::RemovableDrive& drive);
