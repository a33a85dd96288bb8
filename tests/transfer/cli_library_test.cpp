// `tavelo-psp list`, `tavelo-psp delete` and `tavelo-psp transfer --eject`:
// output and exit status.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/cli_library.h"
#include "cli/cli_transfer.h"
#include "fake_drives.h"
#include "platform/free_space.h"
#include "platform/free_space_fake.h"
#include "platform/safe_remove_fake.h"
#include "psp_files.h"
#include "transfer/psp_copier.h"

namespace {

// Runs the list, delete and transfer commands inside the test program and compares their exit
// status and what they print. A fixture builds imitation drives and a folder of converted files,
// and the commands find their PSP through the environment those drives supply. Capture() wraps a
// run and returns its status with both output streams. Free space and safe removal are replaced by
// fakes with global state, which the fixture resets around the tests. In the tables the cases of
// one test share a PSP, so files copied or deleted by one case are seen by the next.
struct Printed {
    int status = 0;
    std::string out, err;
};

// Both captures start before the command and are collected after it, as gtest allows one capture
// per stream at a time. The command must therefore not capture output itself, and calls to
// Capture() cannot be nested.
template <typename Run>
Printed Capture(Run run) {
    Printed p;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    p.status = run();
    p.out = testing::internal::GetCapturedStdout();
    p.err = testing::internal::GetCapturedStderr();
    return p;
}

// The output folder holds one complete pair and one thumbnail without a video. The block device
// exists from the start but has nothing mounted: a test that wants a PSP calls MountPsp() itself.
class LibraryCommands : public ::testing::Test {
  protected:
    void SetUp() override {
        out_ = drives_.Base() / "out";
        WritePspVideo(out_ / "M4V00001.MP4");
        WriteThumbnail(out_ / "M4V00001.THM");
        WriteThumbnail(out_ / "M4V00002.THM");
        drives_.AddBlockDevice("sdx", FakeDrives::Kind::Removable);
        // The fake keeps its calls across tests, so older ones are thrown away here. The default
        // answer is a removal that worked.
        platform::TakeFakeSafeRemoveCalls();
        platform::SetFakeSafeRemoveResult({true, true, platform::kSafeRemoveDone, ""});
    }
    void TearDown() override { platform::ClearFakeFreeSpace(); }
    std::string Out(const char* name) const { return (out_ / name).string(); }

    FakeDrives drives_;
    fs::path out_;
};

// The PSP holds a copy of the folder's pair under another number, 7 instead of 1. The folder's
// video must still be marked as being on the PSP, so the mark cannot rest on the file name.
TEST_F(LibraryCommands, ListPrintsOneLinePerVideo) {
    const std::string psp = drives_.MountPsp("sdx", "psp");
    const fs::path folder = fs::path(psp) / "MP_ROOT/100MNV01";
    const fs::path avc = fs::path(psp) / "MP_ROOT/100ANV01";
    fs::copy_file(Out("M4V00001.MP4"), folder / "M4V00007.MP4");
    fs::copy_file(Out("M4V00001.THM"), folder / "M4V00007.THM");
    // Has no thumbnail and lies in the second video folder, so one file covers the H.264 format,
    // the mark for a missing thumbnail and the search through both folders.
    WritePspVideo(avc / "MAQ00003.MP4", true);
    const uint64_t video = fs::file_size(Out("M4V00001.MP4")), avcVideo = fs::file_size(avc / "MAQ00003.MP4");
    // The columns: name, length, size, format, then the title and the marks.
    auto line = [](const char* name, const char* length, uint64_t size, const char* format, const std::string& rest) {
        char text[200];
        // The name is padded to 12 characters, just the length of "M4V00001.MP4", and the format
        // to 6, so "H.264" gets one space after it. Length and size are aligned to the right.
        // These widths have to follow the command's own, as whole lines are compared.
        std::snprintf(text, sizeof text, "%-12s  %8s  %10s  %-6s", name, length, FormatByteSize(size).c_str(), format);
        return text + rest;
    };

    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::vector<std::string> lines;  // stdout, whole
        const char* error;               // in stderr
    };
    const std::string plain = (drives_.Base() / "plain").string();
    fs::create_directories(plain);
    // Status 0 is a finished listing, even of an empty folder; 1 means the folder could not be
    // listed, and 2 a wrong command line or no usable PSP. The tab-separated rows have eight
    // fields each, with empty ones kept in place, and give the size in plain bytes so that a
    // script can read it.
    const Case cases[] = {
        {"a folder, marked against the detected PSP",
         {"--", out_.string()}, 0,
         {line("M4V00001.MP4", "00:00:00", video, "MPEG-4", "  [on the PSP]"),
          line("M4V00002.THM", "--", 300, "--", "  [thumbnail without its video]")},
         ""},
        {"the detected PSP: both folders",
         {}, 0,
         {line("M4V00007.MP4", "00:00:00", video, "MPEG-4", ""),
          line("MAQ00003.MP4", "00:00:00", avcVideo, "H.264", "  [video without its thumbnail]")},
         ""},
        {"tab-separated",
         {"--tsv", "--device=" + psp}, 0,
         {kLibraryTsvHeader,
          "M4V00007.MP4\tM4V00007.THM\t\t00:00:00\t" + std::to_string(video) + "\tMPEG-4\t\t" + folder.string(),
          "MAQ00003.MP4\t\t\t00:00:00\t" + std::to_string(avcVideo) + "\tH.264\tvideo without its thumbnail\t" +
              avc.string()},
         ""},
        {"an empty folder", {plain}, 0, {}, ""},
        {"a folder that is not there", {(drives_.Base() / "gone").string()}, 1, {}, "is not a folder"},
        {"a device that is no PSP", {"--device", plain}, 2, {}, "does not look like a PSP"},
        {"two folders", {plain, plain}, 2, {}, "only one FOLDER"},
        {"an unknown option", {"--all"}, 2, {}, "unknown option --all"},
        {"--device without its value", {"--device"}, 2, {}, "needs a mount point"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Printed p = Capture([&] { return RunListCommand(c.args, drives_.Env()); });
        EXPECT_EQ(p.status, c.status) << p.out << p.err;
        std::vector<std::string> lines;
        // Cuts the output at each line break. Text after the last break would not become a line,
        // so a row counts only if it was ended properly.
        for (size_t at = 0, nl; (nl = p.out.find('\n', at)) != std::string::npos; at = nl + 1)
            lines.push_back(p.out.substr(at, nl - at));
        EXPECT_EQ(lines, c.lines);
        EXPECT_NE(p.err.find(c.error), std::string::npos) << p.err;
    }
}

// A title is read from the file; characters that would steer the terminal or
// split a field are shown as spaces.
TEST_F(LibraryCommands, TitlesAreShownWithoutControlCharacters) {
    mkmedia::MediaRecipe recipe = PspVideoRecipe();
    // The tab would add a field to a row, and the escape character would start a command to clear
    // the screen. Each becomes one space, which leaves "[2J" as plain text. The bytes after it are
    // Japanese characters in UTF-8 and must come through unchanged.
    recipe.title = "Tab\there\x1b[2J \xe6\x97\xa5\xe6\x9c\xac";
    const fs::path folder = drives_.Base() / "titled";
    fs::create_directories(folder);
    ASSERT_TRUE(mkmedia::make_media(recipe, (folder / "M4V00001.MP4").string()).ok);
    for (const bool tsv : {false, true}) {
        std::vector<std::string> args = {folder.string()};
        if (tsv) args.insert(args.begin(), "--tsv");
        const Printed p = Capture([&] { return RunListCommand(args, drives_.Env()); });
        EXPECT_EQ(p.status, 0);
        EXPECT_NE(p.out.find("Tab here [2J \xe6\x97\xa5\xe6\x9c\xac"), std::string::npos) << p.out;
        // Only the escape character can be ruled out for the whole output, since the tab-separated
        // form prints tabs of its own between the fields.
        EXPECT_EQ(p.out.find('\x1b'), std::string::npos);
    }
}

TEST_F(LibraryCommands, NoPspFoundExitsWithTwo) {
    // The fixture's block device is there but not mounted, so the search has no folder to look at.
    const Printed p = Capture([&] { return RunListCommand({}, drives_.Env()); });
    EXPECT_EQ(p.status, 2);
    EXPECT_NE(p.err.find("no PSP found"), std::string::npos);
}

TEST_F(LibraryCommands, DeleteTakesPairsAndSaysWhatItFreed) {
    const std::string psp = drives_.MountPsp("sdx", "psp");
    const fs::path folder = fs::path(psp) / "MP_ROOT/100MNV01";
    for (const char* n : {"M4V00001", "M4V00002"}) {
        WriteFile(folder / (std::string(n) + ".MP4"), 2000);
        WriteFile(folder / (std::string(n) + ".THM"), 1000);
    }
    // Each file takes whole allocation units of the medium.
    const uint64_t unit = platform::AllocationUnitBytes(psp).value_or(1);
    // Rounds up to whole units, file by file. With units of 4096 bytes, 2000 and 1000 bytes take
    // 4096 each and free 8192; rounding their sum of 3000 would give only 4096. An unknown unit
    // counts as 1 and leaves the sizes as they are, which also avoids dividing by zero.
    auto units = [unit](uint64_t bytes) { return unit <= 1 ? bytes : (bytes + unit - 1) / unit * unit; };
    const std::string freed = FormatByteSize(units(2000) + units(1000));

    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::vector<std::string> printed;  // lines that must be in stdout
        const char* error;
    };
    // The order matters. The cases with status 2 must delete nothing, even where a good name
    // stands before the bad one, because the fifth case still needs the first pair. That case
    // deletes it, and so the last one finds it gone, removes the second pair and ends with status
    // 1.
    const Case cases[] = {
        {"no device", {"M4V00001.MP4"}, 2, {}, "--device MOUNTPOINT is needed"},
        {"a path is no name", {"--device", psp, "M4V00001.MP4", "../M4V00001.MP4"}, 2, {},
         "'../M4V00001.MP4' is not a PSP video name"},
        {"nothing named", {"--device", psp}, 2, {}, "no videos to delete"},
        {"a device that is no PSP", {"--device", out_.string(), "M4V00001.MP4"}, 2, {}, "does not look like a PSP"},
        {"a pair by its thumbnail's name",
         {"--device", psp, "M4V00001.THM"}, 0,
         {"deleted " + (folder / "M4V00001.MP4").string(), "deleted " + (folder / "M4V00001.THM").string(),
          "1 of 1 videos deleted, " + freed + " freed"},
         ""},
        {"one gone, one there",
         {"--device", psp, "M4V00001.MP4", "M4V00002"}, 1,
         {"deleted " + (folder / "M4V00002.MP4").string(), "1 of 2 videos deleted, " + freed + " freed"},
         "M4V00001.MP4: not on the PSP"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Printed p = Capture([&] { return RunDeleteCommand(c.args, drives_.Env()); });
        EXPECT_EQ(p.status, c.status) << p.out << p.err;
        // The line break is part of the search, so the printed line has to end where the expected
        // text does.
        for (const std::string& line : c.printed) EXPECT_NE(p.out.find(line + "\n"), std::string::npos) << p.out;
        EXPECT_NE(p.err.find(c.error), std::string::npos) << p.err;
        // A command line that is turned down leaves standard output empty, so a script reading it
        // never takes a complaint for a result.
        if (c.status == 2) {
            EXPECT_TRUE(p.out.empty()) << p.out;
        }
    }
    // Both pairs are gone, thumbnails included, whichever of the two files was named.
    EXPECT_TRUE(fs::is_empty(folder));
}

// The removal is asked for only when --eject was given and the copy succeeded. If the copy worked
// but the drive is busy, the status is still 1, so a script does not take the PSP for ready to
// unplug.
TEST_F(LibraryCommands, TransferEjectRemovesThePspAfterAFinishedCopy) {
    const std::string psp = drives_.MountPsp("sdx", "psp");
    struct Case {
        const char* name;
        std::vector<std::string> args;
        platform::SafeRemoveResult removal;
        bool fakeTinyPsp;
        int status;
        std::vector<std::string> removed;  // the mount points the removal was asked for
        const char* printed;
        const char* error;
    };
    const platform::SafeRemoveResult done{true, true, platform::kSafeRemoveDone, ""};
    const platform::SafeRemoveResult busy{false, false, "The PSP's drive could not be unmounted: vlc (process 42) is "
                                                        "still using it. Close it and try again.",
                                          "vlc"};
    // The third case fails to copy the second thumbnail, so the fourth still has it to copy.
    const Case cases[] = {
        {"detected PSP, removed", {"--eject", Out("M4V00001.MP4")}, done, false, 0, {psp}, platform::kSafeRemoveDone,
         ""},
        {"named device, busy", {"--device", psp, "--eject", Out("M4V00001.THM")}, busy, false, 1, {psp}, "",
         "tavelo-psp transfer: The PSP's drive could not be unmounted: vlc (process 42)"},
        {"the copy did not happen: not removed", {"--eject", Out("M4V00002.THM")}, done, true, 1, {}, "", ""},
        {"without --eject nothing is removed", {Out("M4V00002.THM")}, done, false, 0, {}, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::SetFakeSafeRemoveResult(c.removal);
        // Ten bytes free are too few for the thumbnail, which makes the copy fail. The fake is
        // cleared right after the run, so the next case sees the real free space again.
        if (c.fakeTinyPsp) platform::SetFakeFreeSpace(10);
        const Printed p = Capture([&] { return RunTransferCommand(c.args, drives_.Env()); });
        platform::ClearFakeFreeSpace();
        EXPECT_EQ(p.status, c.status) << p.out << p.err;
        // Taking the calls also empties the fake's record, so each case is compared with its own
        // removals only.
        EXPECT_EQ(platform::TakeFakeSafeRemoveCalls(), c.removed);
        EXPECT_NE(p.out.find(c.printed), std::string::npos) << p.out;
        EXPECT_NE(p.err.find(c.error), std::string::npos) << p.err;
    }
}

// The same pair again is not copied twice.
TEST_F(LibraryCommands, TransferLeavesOutWhatIsOnThePsp) {
    const std::string psp = drives_.MountPsp("sdx", "psp");
    ASSERT_EQ(RunTransferCommand({Out("M4V00001.MP4"), Out("M4V00001.THM")}, drives_.Env()), 0);
    const Printed p = Capture([&] { return RunTransferCommand({Out("M4V00001.MP4"), Out("M4V00001.THM")}, drives_.Env()); });
    EXPECT_EQ(p.status, 0) << p.err;
    const fs::path folder = fs::path(psp) / "MP_ROOT/100MNV01";
    EXPECT_NE(p.out.find(Out("M4V00001.MP4") + " is on the PSP already as " + (folder / "M4V00001.MP4").string() +
                         ": not copied again"),
              std::string::npos)
        << p.out;
    // One video and one thumbnail. Had the second run copied the pair again, there would be four
    // files.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 2);
}

}  // namespace
