// Safe removal through UDisks2 (org.freedesktop.UDisks2) on a given
// connection: the program passes the system bus, tests a private bus with a
// stand-in service. Every call gives up after kUDisksTimeoutMs.
#pragma once

#include <QDBusConnection>
#include <string>

#include "platform/safe_remove.h"

namespace platform {

// Unmounting can wait for the medium to take the last writes.
constexpr int kUDisksTimeoutMs = 60000;

// Finds the block device whose file system is mounted at mountPoint
// (Manager.GetBlockDevices, each one's Filesystem.MountPoints), unmounts it
// (Filesystem.Unmount) and powers its drive off (Block.Drive, then
// Drive.PowerOff when Drive.CanPowerOff). A busy file system names the
// program holding it (ProcessesUsing, below procRoot).
SafeRemoveResult SafelyRemoveDriveOnBus(const QDBusConnection& bus, const std::string& mountPoint,
                                        const std::string& procRoot = "/proc");

}  // namespace platform
