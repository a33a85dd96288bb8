// Removable drives: the mounted file systems whose block device is
// removable or sits on USB. A drive's "root" is its mount point.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Where the scan looks. The defaults are the running system's; tests point
// them at files and folders of their own.
struct DriveEnvironment {
    std::string strMountTable = "/proc/self/mountinfo";  // mountinfo format
    std::string strSysfsRoot = "/sys";                    // holds class/block/<name>
    std::string strLabelFolder = "/dev/disk/by-label";    // label -> device links
};

struct RemovableDrive {
    std::string strRoot;    // mount point, no trailing "/"
    std::string strLabel;   // volume label, may be empty
    std::string strDevice;  // block device name, e.g. "sdb1"
};

// The removable drives with a readable volume, ordered by mount point so
// that the order is the same from one scan to the next. A drive without a
// medium is not mounted and so never listed; a mount point that cannot be
// queried is left out too.
std::vector<RemovableDrive> ScanRemovableDrives(const DriveEnvironment& env = {});

// One line of the mount table, split into the fields the scan needs.
struct MountEntry {
    std::string strRoot;        // root of the mount within its file system
    std::string strMountPoint;  // with the table's octal escapes undone
    std::string strFsType;
    std::string strSource;
};

// Parses a mountinfo text; malformed lines are skipped.
std::vector<MountEntry> ParseMountInfo(const std::string& text);

// Whether the block device (a name such as "sdb1") is removable or on USB,
// read from sysfs below the given root.
bool IsRemovableBlockDevice(const std::string& sysfsRoot, const std::string& device);

// Size of the volume that holds a path. All zero when it cannot be queried.
struct VolumeSpace {
    uint64_t ullTotal = 0;      // bytes of the whole volume
    uint64_t ullFree = 0;       // all free bytes
    uint64_t ullAvailable = 0;  // free bytes an unprivileged user may use
};
VolumeSpace QueryVolumeSpace(const std::string& path);

}  // namespace platform
