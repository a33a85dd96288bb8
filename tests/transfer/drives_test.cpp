// Removable drives from an injected mount table and sysfs tree, and the
// PSP detection of the transfer window on top of them.
#include <gtest/gtest.h>

#include "fake_drives.h"
#include "platform/drives.h"
#include "transfer/psp_detect.h"

namespace {

// Exercises three layers in turn: mount table text becomes entries, entries joined with sysfs and
// the label links become drives, and the PSP scan classes those drives, selects one and creates
// its video folder. The tests that scan mounted drives build a fresh FakeDrives, add block
// devices, mount them, and pass Env() down, so the machine's own mounts play no part. Since a scan
// can write to the fake media, the checks cover the folders left on disk as well as the returned
// values.
TEST(MountInfo, FieldsEscapesAndOptionalTags) {
    const auto entries = platform::ParseMountInfo(
        "36 35 98:0 /mnt1 /mnt/parent rw,noatime master:1 - ext3 /dev/root rw,errors=continue\n"
        "40 30 8:17 / /media/u/MY\\040PSP rw shared:5 propagate_from:2 - vfat /dev/sdx1 rw\n"
        "garbage line\n"
        "41 30 8:18 / /media/short rw\n");
    // Four lines go in and two entries come out: the garbage line and the one that lacks the dash
    // with type and source are dropped without spoiling their neighbours.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].strRoot, "/mnt1");
    EXPECT_EQ(entries[0].strMountPoint, "/mnt/parent");
    // One optional tag precedes the dash here and two in the next entry, so the type has to be
    // found from the dash, not at a fixed column.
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
    // Mounted before "a card", so the table order is b, a while the expected order is a, b. The
    // spaces also send both paths through the \040 escape and back.
    const std::string b = d.Mount("sdy", "b stick", "STICK");
    const std::string a = d.Mount("sdx", "a card");
    d.Mount("sdz", "data");  // a fixed disk is never offered
    const std::string gone = d.Mount("sdx", "z gone");
    fs::remove(gone);  // mounted but not readable
    // A bind mount of a sub-folder of the stick is not a drive of its own.
    std::ofstream(d.Env().strMountTable, std::ios::app)
        << "90 30 8:33 /sub " << (d.Base() / "media/c bind").string() << " rw - vfat /dev/sdy1 rw\n";

    const auto drives = platform::ScanRemovableDrives(d.Env());
    // Seven table lines leave two drives: sysfs, the root disk, the fixed disk, the removed folder
    // and the bind mount all drop out.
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
    // Absent paths have to give an empty list; an exception would fail the test too.
    env.strMountTable = "/nonexistent/mountinfo";
    env.strSysfsRoot = "/nonexistent/sys";
    env.strLabelFolder = "/nonexistent/labels";
    EXPECT_TRUE(platform::ScanRemovableDrives(env).empty());
}

// The detection cases of the window: which entries, which one is selected,
// where a transfer goes, and what is created where. Opening the window and
// Detect look at the drives alike.
TEST(PspDetection, OnlyPspMediaAreFoundAndWritten) {
    enum Kind { Plain, VideoFolder, PspFolderOnly, LowerCasePsp };
    const struct Case {
        const char* name;
        std::vector<Kind> drives;
        int found;  // 1-based, 0 none
    } cases[] = {
        {"only the second is a PSP", {Plain, VideoFolder}, 2},
        {"both are: the later one", {VideoFolder, PspFolderOnly}, 2},
        {"only the first is", {PspFolderOnly, Plain}, 1},
        {"a PSP folder in lower case", {LowerCasePsp}, 1},
        {"sticks that are no PSP", {Plain, Plain}, 0},
        {"no removable drive", {}, 0},
    };
    for (PspScanMode mode : {PspScanMode::StartUp, PspScanMode::Detect}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (mode == PspScanMode::StartUp ? " (start-up)" : " (Detect)"));
            // Made anew for each case and mode, because a scan creates folders on a PSP and a
            // reused tree would carry them into the next case.
            FakeDrives d;
            std::vector<std::string> roots;
            for (size_t i = 0; i < c.drives.size(); ++i) {
                const std::string disk = i == 0 ? "sdx" : "sdy";
                d.AddBlockDevice(disk, FakeDrives::Kind::Removable);
                // "e" sorts before "f", so the scan's mount point order matches the case order and
                // entries[i] belongs to roots[i].
                const std::string root = d.Mount(disk, i == 0 ? "e" : "f");
                if (c.drives[i] == VideoFolder) fs::create_directories(fs::path(root) / "MP_ROOT/100MNV01");
                if (c.drives[i] == PspFolderOnly) fs::create_directories(fs::path(root) / "PSP/GAME");
                if (c.drives[i] == LowerCasePsp) fs::create_directories(fs::path(root) / "psp");
                roots.push_back(root);
            }
            const PspScanResult scan = ScanForPsp(mode, d.Env());
            ASSERT_EQ(scan.entries.size(), c.drives.size());
            EXPECT_EQ(scan.nFound, c.found);
            // Zero-based, unlike nFound: the second drive gives 2 and 1, no PSP gives 0 and -1.
            EXPECT_EQ(scan.nSelected, c.found - 1);
            EXPECT_EQ(scan.strPspFolder, c.found ? roots[c.found - 1] + "/MP_ROOT/100MNV01" : std::string());
            for (size_t i = 0; i < c.drives.size(); ++i) {
                const PspDriveEntry& e = scan.entries[i];
                EXPECT_EQ(e.strRoot, roots[i]);
                if (c.drives[i] == Plain) {
                    EXPECT_FALSE(e.bPsp);
                    EXPECT_EQ(e.strText, roots[i] + " \u2014 not a PSP");
                    EXPECT_TRUE(e.strFolder.empty());
                    EXPECT_TRUE(fs::is_empty(roots[i])) << "nothing is written to a stick that is no PSP";
                } else {
                    EXPECT_TRUE(e.bPsp);
                    EXPECT_EQ(e.strText, roots[i] + "/MP_ROOT/100MNV01");
                    EXPECT_EQ(e.strFolder, e.strText);
                    // The PspFolderOnly and LowerCasePsp drives start without MP_ROOT, so finding
                    // the folder there proves that the scan made it.
                    EXPECT_TRUE(fs::is_directory(fs::path(roots[i]) / "MP_ROOT/100MNV01")) << "made on a PSP";
                }
            }
        }
    }
}

TEST(PspDetection, LabelShowsInTheEntryButNotInTheFolder) {
    FakeDrives d;
    d.AddBlockDevice("sdx", FakeDrives::Kind::UsbFixed);
    d.AddBlockDevice("sdy", FakeDrives::Kind::Removable);
    const std::string root = d.Mount("sdx", "psp", "PSP");
    fs::create_directories(fs::path(root) / "PSP");
    const std::string stick = d.Mount("sdy", "stick", "BACKUP");
    // Both modes run on the same tree. The first scan creates the video folder, and the second has
    // to report the same texts with it already there.
    for (PspScanMode mode : {PspScanMode::StartUp, PspScanMode::Detect}) {
        const PspScanResult scan = ScanForPsp(mode, d.Env());
        ASSERT_EQ(scan.entries.size(), 2u);
        EXPECT_EQ(scan.entries[0].strText, root + "/MP_ROOT/100MNV01 (PSP)");
        EXPECT_EQ(scan.entries[1].strText, stick + " (BACKUP) \u2014 not a PSP");
        EXPECT_EQ(scan.strPspFolder, root + "/MP_ROOT/100MNV01");
    }
}

TEST(PspDetection, FoldersAreMadeOnlyOnAPspMedium) {
    FakeDrives d;
    const fs::path stick = d.Base() / "stick", psp = d.Base() / "psp";
    fs::create_directories(stick);
    // MP_ROOT alone is enough to count as a PSP medium, with no PSP folder beside it.
    fs::create_directories(psp / "MP_ROOT");
    EXPECT_FALSE(IsPspMedium(stick.string()));
    EXPECT_FALSE(MakePspVideoFolders(stick.string()));
    // A refused call must leave nothing behind, not even a parent folder.
    EXPECT_TRUE(fs::is_empty(stick));
    EXPECT_TRUE(IsPspMedium(psp.string()));
    EXPECT_TRUE(MakePspVideoFolders(psp.string()));
    // The root is passed with a trailing slash here and without one below; both forms have to give
    // usable paths.
    for (const std::string& folder : PspVideoFolders(psp.string() + "/")) EXPECT_TRUE(fs::is_directory(folder)) << folder;
    EXPECT_EQ(PspVideoFolders(psp.string()).front(), (psp / "MP_ROOT/100MNV01").string());
    // A file named like the marker does not make a PSP.
    std::ofstream((stick / "PSP").string()) << "x";
    EXPECT_FALSE(IsPspMedium(stick.string()));
}

}  // namespace
