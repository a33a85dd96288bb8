// A scratch folder holding a fake mount table, sysfs tree and label links,
// with mount points as plain folders, for the drive scan and all above it.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/drives.h"

namespace fs = std::filesystem;

// Builds a throwaway tree that stands in for the system's mount table, sysfs and label folder, and
// hands out their paths through Env(). AddBlockDevice describes a disk and Mount appends a table
// line for its first partition, so a drive normally needs both, in either order before the scan.
// The destructor removes the whole tree, so paths obtained from it are valid only during the
// object's life.
class FakeDrives {
  public:
    enum class Kind { Removable, UsbFixed, Fixed };

    FakeDrives() {
        std::string pattern = (fs::temp_directory_path() / "tavelo-transfer-test-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so base_ is taken from the buffer
        // afterwards.
        if (!mkdtemp(pattern.data())) ADD_FAILURE() << "mkdtemp";
        base_ = pattern;
        fs::create_directories(base_ / "sys/class/block");
        fs::create_directories(base_ / "labels");
        fs::create_directories(base_ / "media");
        env_.strMountTable = (base_ / "mountinfo").string();
        env_.strSysfsRoot = (base_ / "sys").string();
        env_.strLabelFolder = (base_ / "labels").string();
        // The baseline is a pseudo file system and a root partition on a fixed disk, neither of
        // which a scan may offer as a drive.
        std::ofstream(env_.strMountTable) << "22 1 0:21 / /sys rw - sysfs sysfs rw\n"
                                            "30 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n";
        AddBlockDevice("sda", Kind::Fixed);
    }
    ~FakeDrives() {
        // The error_code overload keeps a failed clean-up from throwing out of the destructor.
        std::error_code ec;
        fs::remove_all(base_, ec);
    }

    // A disk with one partition "<disk>1" in the sysfs tree.
    void AddBlockDevice(const std::string& disk, Kind kind) {
        const fs::path bus = kind == Kind::Fixed ? "devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0"
                                                 : "devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/host6/target6:0:0/6:0:0:0";
        const fs::path diskDir = base_ / "sys" / bus / "block" / disk;
        fs::create_directories(diskDir / (disk + "1"));
        // UsbFixed writes 0 just as Fixed does; only the usb1 part of its device path tells them
        // apart.
        std::ofstream(diskDir / "removable") << (kind == Kind::Removable ? "1\n" : "0\n");
        std::ofstream(diskDir / (disk + "1") / "partition") << "1\n";
        std::error_code ec;
        // The target is relative to sys/class/block, so ../.. leads back to sys. The partition
        // link below resolves inside the disk's folder, next to its removable flag.
        fs::create_directory_symlink(fs::path("../..") / bus / "block" / disk, base_ / "sys/class/block" / disk, ec);
        fs::create_directory_symlink(fs::path("../..") / bus / "block" / disk / (disk + "1"),
                                     base_ / "sys/class/block" / (disk + "1"), ec);
    }

    // Mounts "<disk>1" at media/<name>; returns the mount point.
    std::string Mount(const std::string& disk, const std::string& name, const std::string& label = {}) {
        const fs::path point = base_ / "media" / name;
        fs::create_directories(point);
        std::ofstream(env_.strMountTable, std::ios::app)
            << ++id_ << " 30 8:17 / " << Escape(point.string()) << " rw,nosuid - vfat /dev/" << disk << "1 rw\n";
        if (!label.empty()) {
            std::error_code ec;
            // The link dangles; only its last component, such as sdy1, ties the label to a device.
            fs::create_symlink("../../" + disk + "1", base_ / "labels" / label, ec);
        }
        return point.string();
    }

    // A drive with the PSP video folder, optionally holding files.
    std::string MountPsp(const std::string& disk, const std::string& name) {
        std::string root = Mount(disk, name);
        fs::create_directories(fs::path(root) / "MP_ROOT/100MNV01");
        return root;
    }

    const platform::DriveEnvironment& Env() const { return env_; }
    fs::path Base() const { return base_; }

  private:
    static std::string Escape(const std::string& path) {
        std::string out;
        // Turns "a card" into "a\040card", since a bare space would end the field.
        for (char c : path) out += c == ' ' ? std::string("\\040") : std::string(1, c);
        return out;
    }

    fs::path base_;
    platform::DriveEnvironment env_;
    // Incremented before use, so mounts are numbered from 101, clear of the baseline's 22 and 30.
    int id_ = 100;
};

inline void WriteFile(const fs::path& path, size_t size, char fill = 'x') {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << std::string(size, fill);
}
