// Removable drives from an injected mount table and sysfs tree, and the
// PSP detection of the transfer window on top of them.
#include <gtest/gtest.h>

#include "fake_drives.h"
#include "platform/drives.h"
#include "transfer/psp_detect.h"

namespace {

TEST(MountInfo, FieldsEscapesAndOptionalTags) {
    const auto entries = platform::ParseMountInfo(
        "36 35 98:0 /mnt1 /mnt/parent rw,noatime master:1 - ext3 /dev/root rw,errors=continue\n"
        "40 30 8:17 / /media/u/MY\\040PSP rw shared:5 propagate_from:2 - vfat /dev/sdx1 rw\n"
        "garbage line\n"
        "41 30 8:18 / /media/short rw\n");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].strRoot, "/mnt1");
    EXPECT_EQ(entries[0].strMountPoint, "/mnt/parent");
    EXPECT_EQ(entries[0].strFsType, "ext3");
    EXPECT_EQ(entries[1].strMountPoint, "/media/u/MY PSP");
    EXPECT_EQ(entries[1].strSource, "/dev/sdx1");
}

TEST(RemovableDrives, OnlyMountedRemovableOrUsbVolumesInMountPointOrder) {
    FakeDrives d;
    d.AddBlockDevice("sdx", FakeDrives::Kind::Removable);
    d.AddBlockDevice("sdy", FakeDrives::Kind::UsbFixed);
    d.AddBlockDevice("sdz", FakeDrives::Kind::Fixed);
    d.AddBlockDevice("sdw", FakeDrives::Kind::Removable);  // card reader without a card: not mounted
    const std::string b = d.Mount("sdy", "b stick", "STICK");
    const std::string a = d.Mount("sdx", "a card");
    d.Mount("sdz", "data");  // a fixed disk is never offered
    const std::string gone = d.Mount("sdx", "z gone");
    fs::remove(gone);  // mounted but not readable
    // A bind mount of a sub-folder of the stick is not a drive of its own.
    std::ofstream(d.Env().strMountTable, std::ios::app)
        << "90 30 8:33 /sub " << (d.Base() / "media/c bind").string() << " rw - vfat /dev/sdy1 rw\n";

    const auto drives = platform::ScanRemovableDrives(d.Env());
    ASSERT_EQ(drives.size(), 2u);
    EXPECT_EQ(drives[0].strRoot, a);
    EXPECT_EQ(drives[0].strLabel, "");
    EXPECT_EQ(drives[0].strDevice, "sdx1");
    EXPECT_EQ(drives[1].strRoot, b);
    EXPECT_EQ(drives[1].strLabel, "STICK");
    EXPECT_EQ(DriveDisplayText(drives[1]), b + " (STICK)");
}

TEST(RemovableDrives, MissingTablesMeanNoDrives) {
    platform::DriveEnvironment env;
    env.strMountTable = "/nonexistent/mountinfo";
    env.strSysfsRoot = "/nonexistent/sys";
    env.strLabelFolder = "/nonexistent/labels";
    EXPECT_TRUE(platform::ScanRemovableDrives(env).empty());
}

// The detection cases of the window: which entries, which one is selected,
// where a transfer goes, and what start-up creates.
TEST(PspDetection, StartUpAndDetect) {
    struct Case {
        const char* name;
        bool firstHasFolder, secondHasFolder;
        int drives;
        // start-up
        int startSelected;
        // Detect (run before start-up creates anything)
        int detectFound, detectSelected;
    };
    const Case cases[] = {
        {"only the second holds the folder", false, true, 2, 1, 2, 1},
        {"both hold it: the later one", true, true, 2, 1, 2, 1},
        {"only the first holds it", true, false, 2, 0, 1, 0},
        {"neither holds it", false, false, 2, 0, 0, -1},
        {"one drive without it", false, false, 1, 0, 0, -1},
        {"no removable drive", false, false, 0, -1, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDrives d;
        d.AddBlockDevice("sdx", FakeDrives::Kind::Removable);
        d.AddBlockDevice("sdy", FakeDrives::Kind::Removable);
        std::string roots[2];
        if (c.drives >= 1) roots[0] = c.firstHasFolder ? d.MountPsp("sdx", "e") : d.Mount("sdx", "e");
        if (c.drives >= 2) roots[1] = c.secondHasFolder ? d.MountPsp("sdy", "f") : d.Mount("sdy", "f");

        const PspScanResult detect = ScanForPsp(PspScanMode::Detect, d.Env());
        ASSERT_EQ(static_cast<int>(detect.entries.size()), c.drives);
        EXPECT_EQ(detect.nFound, c.detectFound);
        EXPECT_EQ(detect.nSelected, c.detectSelected);
        for (int i = 0; i < c.drives; ++i) {
            const bool has = i == 0 ? c.firstHasFolder : c.secondHasFolder;
            // A drive without the folder lists its bare root, naming no PSP folder.
            EXPECT_EQ(detect.entries[i].strText, has ? roots[i] + "/MP_ROOT/100MNV01" : roots[i]);
            EXPECT_EQ(detect.entries[i].strFolder.empty(), !has);
            if (!has) {
                EXPECT_FALSE(fs::exists(fs::path(roots[i]) / "MP_ROOT")) << "Detect creates nothing";
            }
        }
        EXPECT_EQ(detect.strPspFolder,
                  detect.nFound ? roots[detect.nFound - 1] + "/MP_ROOT/100MNV01" : std::string());

        const PspScanResult start = ScanForPsp(PspScanMode::StartUp, d.Env());
        EXPECT_EQ(start.nSelected, c.startSelected);
        for (int i = 0; i < c.drives; ++i) {
            EXPECT_EQ(start.entries[i].strText, roots[i] + "/MP_ROOT/100MNV01");
            EXPECT_TRUE(fs::is_directory(fs::path(roots[i]) / "MP_ROOT/100MNV01")) << "start-up creates it";
        }
        EXPECT_EQ(start.strPspFolder,
                  c.startSelected >= 0 ? roots[c.startSelected] + "/MP_ROOT/100MNV01" : std::string());
    }
}

TEST(PspDetection, LabelShowsInTheEntryButNotInTheFolder) {
    FakeDrives d;
    d.AddBlockDevice("sdx", FakeDrives::Kind::UsbFixed);
    const std::string root = d.Mount("sdx", "psp", "PSP");
    const PspScanResult start = ScanForPsp(PspScanMode::StartUp, d.Env());
    ASSERT_EQ(start.entries.size(), 1u);
    EXPECT_EQ(start.entries[0].strText, root + "/MP_ROOT/100MNV01 (PSP)");
    EXPECT_EQ(start.strPspFolder, root + "/MP_ROOT/100MNV01");
    const PspScanResult detect = ScanForPsp(PspScanMode::Detect, d.Env());
    EXPECT_EQ(detect.entries[0].strText, root + "/MP_ROOT/100MNV01 (PSP)");
    EXPECT_EQ(detect.strPspFolder, root + "/MP_ROOT/100MNV01");
}

}  // namespace
