// Safe removal of a drive: its file system unmounted (every write on the
// medium) and the drive powered off, so that its cable can be pulled.
#pragma once

#include <string>
#include <vector>

namespace platform {

struct SafeRemoveResult {
    bool bOk = false;             // unmounted (and powered off when the drive can be): the cable can be pulled
    bool bPoweredOff = false;     // the drive was powered off too
    std::string strMessage;       // for the user, success or not
    std::string strBusyProgram;   // the program keeping the drive busy ("vlc"), when unmounting failed for it
};

// What the user reads. The formats take the mount point (%s) or the
// program's name and its process number.
inline constexpr const char kSafeRemoveDone[] = "The PSP can be unplugged now: its drive was unmounted and powered off.";
inline constexpr const char kSafeRemoveDoneNoPowerOff[] =
    "The PSP can be unplugged now: its drive was unmounted (it could not be powered off: %s).";
inline constexpr const char kSafeRemoveBusyFormat[] =
    "The PSP's drive could not be unmounted: %s (process %d) is still using it. Close it and try again.";
inline constexpr const char kSafeRemoveBusyUnknown[] =
    "The PSP's drive could not be unmounted: a program is still using it. Close it and try again.";
inline constexpr const char kSafeRemoveFailedFormat[] = "The PSP's drive could not be unmounted: %s";
inline constexpr const char kSafeRemoveNoService[] =
    "The PSP could not be removed safely: the desktop's disk service (UDisks2) is not available. "
    "Unmount the drive with the file manager before unplugging it.";
inline constexpr const char kSafeRemoveNotFoundFormat[] =
    "The PSP could not be removed safely: the disk service knows no drive mounted at %s.";

// Unmounts the drive mounted at `mountPoint` and powers it off through the
// desktop's disk service (UDisks2 on the system bus, a connection of its
// own). Waits for the answer, up to a minute while the medium takes its
// last writes: a window calls it from another thread. Without a
// QCoreApplication (the headless commands) it makes one for the call.
SafeRemoveResult SafelyRemoveDrive(const std::string& mountPoint);

// A process holding a file or folder below a mount point open (or working
// in it).
struct BusyProcess {
    int nPid = 0;
    std::string strName;  // its command name (/proc/<pid>/comm)
};

// The processes that hold something below mountPoint: an open file, their
// working or root folder, or a mapped file; read from procRoot (/proc),
// in process order. Processes that cannot be looked at are left out.
std::vector<BusyProcess> ProcessesUsing(const std::string& mountPoint, const std::string& procRoot = "/proc");

}  // namespace platform
