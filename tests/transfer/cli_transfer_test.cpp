// `tavelo-psp transfer` and `tavelo-psp convert --transfer`.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include "cli/cli_convert.h"
#include "app/model.h"
#include "cli/cli_transfer.h"
#include "fake_drives.h"
#include "psp_files.h"
#include "platform/free_space.h"
#include "platform/free_space_fake.h"
#include "transfer/psp_copier.h"
#include "tools/mkmedia/mkmedia.h"

namespace {

// Each bad argument list is checked twice: the parser alone must refuse it with a message, and the
// whole command must turn that refusal into exit status 2. Status 1 is kept for runs that were
// asked for correctly but could not copy everything, so scripts can tell the two apart.
TEST(TransferOptions, UsageErrorsExitWithTwo) {
    // Among the refused lists are a device without any file, an option without its value, an
    // unknown option, and --force without the --device it belongs to.
    const std::vector<std::vector<std::string>> bad = {
        {}, {"--device"}, {"--device", "/mnt"}, {"--bogus", "a.mp4"}, {"--device="}, {"--force", "a.mp4"},
    };
    for (const auto& args : bad) {
        // Options and error text are new in each round, so a message from the previous list cannot
        // satisfy the check for a non-empty error.
        TransferOptions o;
        std::string error;
        EXPECT_FALSE(ParseTransferOptions(args, &o, &error));
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(RunTransferCommand(args), 2);
    }
    TransferOptions o;
    std::string error;
    // Everything after a bare "--" is a file, even if it starts with dashes: "--odd.mp4" ends up
    // in the file list, and the "--" itself does not. The "=" form of --device must give the same
    // kind of value as the two-word form.
    ASSERT_TRUE(ParseTransferOptions({"--device=/mnt/psp", "a.mp4", "--", "--odd.mp4"}, &o, &error)) << error;
    EXPECT_EQ(o.strDevice, "/mnt/psp");
    EXPECT_EQ(o.files, (std::vector<std::string>{"a.mp4", "--odd.mp4"}));

    ConvertOptions c;
    EXPECT_FALSE(ParseConvertOptions({"--device", "/mnt/psp", "a.avi"}, &c, &error)) << "--device needs --transfer";
    // A second object is used so that nothing the refused parse may have stored in c can reach the
    // checks of the accepted one.
    ConvertOptions t;
    ASSERT_TRUE(ParseConvertOptions({"--transfer", "--device", "/mnt/psp", "a.avi"}, &t, &error)) << error;
    EXPECT_TRUE(t.bTransfer);
    EXPECT_EQ(t.strDevice, "/mnt/psp");
}

// Gives each test a fake drive tree with one good source pair, M4V00001, outside the PSP. The
// tests then decide what the PSP is: MountPsp or Mount on "sdx" for detection, or a folder passed
// with --device. Passing drives_.Env() to the command makes it look at this tree.
class TransferCommand : public ::testing::Test {
  protected:
    void SetUp() override {
        out_ = drives_.Base() / "out";
        WritePspVideo(out_ / "M4V00001.MP4");
        WriteThumbnail(out_ / "M4V00001.THM");
        // The device is added but not mounted, so a test can still choose whether it becomes a PSP
        // or an ordinary stick.
        drives_.AddBlockDevice("sdx", FakeDrives::Kind::Removable);
    }
    // The faked free space is not part of the fixture object and would outlive the test. Clearing
    // it here also covers a test that ends early or sets it without resetting it, as
    // SmallFilesCountWholeUnits does.
    void TearDown() override { platform::ClearFakeFreeSpace(); }
    std::string Out(const char* name) const { return (out_ / name).string(); }

    FakeDrives drives_;
    fs::path out_;
};

TEST_F(TransferCommand, ExitStatusAndWhereFilesWent) {
    const std::string psp = drives_.MountPsp("sdx", "psp");
    const fs::path folder = fs::path(psp) / "MP_ROOT/100MNV01";
    // The one-byte file takes number 1 on the PSP. Its size also shows at the end whether it was
    // overwritten.
    WriteFile(folder / "M4V00001.MP4", 1, 'o');
    // Status 0 means everything was copied, 1 that something was not, and 2 that the command had
    // no usable target. The printed texts are searched for anywhere in the output, so an empty
    // list checks the status only.
    struct Case {
        const char* name;
        std::vector<std::string> args;
        bool fakeTinyPsp;
        int status;
        std::vector<std::string> printed;  // lines that must appear
    };
    const std::string other = (drives_.Base() / "other").string();
    fs::create_directories(other + "/PSP");  // a PSP's stick before its first video
    // An existing folder without any PSP folder in it: refused as a device until --force is given.
    const std::string plain = (drives_.Base() / "plain").string();
    fs::create_directories(plain);
    // The order of the cases matters, because they share the folders. The first finds number 1
    // taken and puts both files under 2; the second then finds 1 and 2 taken, so the lone
    // thumbnail becomes M4V00003.THM.
    const Case cases[] = {
        {"detected PSP, taken number: both files to the next one",
         {Out("M4V00001.MP4"), Out("M4V00001.THM")}, false, 0,
         {Out("M4V00001.MP4") + " -> " + (folder / "M4V00002.MP4").string(),
          Out("M4V00001.THM") + " -> " + (folder / "M4V00002.THM").string()}},
        {"a missing file is reported, the rest copied",
         {Out("M4V00001.THM"), Out("gone.mp4")}, false, 1,
         {Out("M4V00001.THM") + " -> " + (folder / "M4V00003.THM").string()}},
        {"a device without the folder gets it",
         {"--device", other, Out("M4V00001.MP4")}, false, 0,
         {Out("M4V00001.MP4") + " -> " + other + "/MP_ROOT/100MNV01/M4V00001.MP4"}},
        {"a device that is no folder", {"--device", other + "/nothing", Out("M4V00001.MP4")}, false, 2, {}},
        {"a folder that holds no PSP folder", {"--device", plain, Out("M4V00001.MP4")}, false, 2, {}},
        {"... unless forced", {"--device", plain, "--force", Out("M4V00001.MP4")}, false, 0,
         {Out("M4V00001.MP4") + " -> " + plain + "/MP_ROOT/100MNV01/M4V00001.MP4"}},
        {"too little space: nothing copied", {"--device", other, Out("M4V00001.THM")}, true, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 100 bytes are less than the thumbnail needs, so the command has to give up before it
        // copies and return 1.
        if (c.fakeTinyPsp) platform::SetFakeFreeSpace(100);
        testing::internal::CaptureStdout();
        const int status = RunTransferCommand(c.args, drives_.Env());
        // The capture ends before the first check, because a failure message printed to stdout
        // during it would be swallowed.
        const std::string printed = testing::internal::GetCapturedStdout();
        // Reset at once, so that the tiny medium of one case does not reach the next.
        platform::ClearFakeFreeSpace();
        EXPECT_EQ(status, c.status) << printed;
        for (const std::string& line : c.printed) EXPECT_NE(printed.find(line), std::string::npos) << printed;
    }
    EXPECT_FALSE(fs::exists(fs::path(other) / "MP_ROOT/100MNV01/M4V00001.THM"));
    EXPECT_EQ(fs::exists(fs::path(plain) / "MP_ROOT"), true);  // made only by the forced copy
    EXPECT_EQ(fs::file_size(folder / "M4V00001.MP4"), 1u) << "the old file is kept";
}

// Every file is checked before it is sent: a broken video, a wrong picture
// and a name the PSP never lists are refused with their reasons; the good
// ones are copied.
TEST_F(TransferCommand, RefusesWhatThePspCannotShowAndCopiesTheRest) {
    const std::string psp = drives_.MountPsp("sdx", "psp");
    const fs::path folder = fs::path(psp) / "MP_ROOT/100MNV01";
    WritePspVideo(out_ / "clip.mp4");  // a good video under a name the PSP never lists
    fs::copy_file(out_ / "M4V00001.MP4", out_ / "M4V00002.MP4");
    // Halving takes away the end of the file, where the index box sits, while the start still
    // reads as a video. That is why the expected reason is the missing index box and not "not a
    // video file".
    fs::resize_file(out_ / "M4V00002.MP4", fs::file_size(out_ / "M4V00002.MP4") / 2);  // cut: no index
    // The 60 comes back in the refusal as the height, "160 x 60", while the width is the right
    // one.
    WriteThumbnail(out_ / "M4V00003.THM", 300, 60);
    WriteFile(out_ / "M4V00004.MP4", 4000);  // not a video at all

    // Both streams are captured because copied files are reported on stdout and refused ones on
    // stderr.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int status = RunTransferCommand({Out("M4V00001.MP4"), Out("M4V00001.THM"), Out("clip.mp4"),
                                           Out("M4V00002.MP4"), Out("M4V00003.THM"), Out("M4V00004.MP4")},
                                          drives_.Env());
    const std::string printed = testing::internal::GetCapturedStdout();
    const std::string errors = testing::internal::GetCapturedStderr();
    // Attaches both outputs to every failure below, since the capture keeps them off the terminal.
    SCOPED_TRACE(printed + errors);
    // Refused files make the status 1 even though the good pair was copied.
    EXPECT_EQ(status, 1);
    EXPECT_TRUE(fs::exists(folder / "M4V00001.MP4"));
    EXPECT_TRUE(fs::exists(folder / "M4V00001.THM"));
    for (const char* name : {"clip.mp4", "M4V00002.MP4", "M4V00003.THM", "M4V00004.MP4"})
        EXPECT_FALSE(fs::exists(folder / name)) << name;
    // Each entry is joined to the full source path, as in "not copied: <path>: <reason>", so a
    // reason given for the wrong file does not match.
    const struct {
        const char* file;
        const char* reason;
    } refused[] = {
        {"clip.mp4", "its name is not M4Vnnnnn or MAQnnnnn with .MP4 or .THM"},
        {"M4V00002.MP4", "not playable on a PSP: the index box is missing"},
        {"M4V00003.THM", "the thumbnail is 160 x 60, not 160 x 120"},
        {"M4V00004.MP4", "not a video file"},
    };
    for (const auto& r : refused)
        EXPECT_NE(errors.find("not copied: " + Out(r.file) + ": " + r.reason), std::string::npos) << r.file;
}

// The free space is counted in the medium's allocation units: 60 small
// thumbnails fit in 100 KB by their bytes, not by the units they take.
TEST(TransferSpace, ClustersAndFolderEntries) {
    // The plan is filled by hand and nothing is written: the calculation needs only the items and
    // their sizes, so the target folder does not have to exist.
    TransferPlan plan;
    for (int i = 0; i < 60; ++i) {
        PlannedCopy item;
        item.strTarget = "/psp/MP_ROOT/100MNV01/" + OutputThumbName(i);
        item.ullSize = 344;
        plan.items.push_back(item);
        // The total is a separate field that does not follow from the items by itself, so it has
        // to grow with each one. Here it reaches 60 x 344 = 20640 bytes.
        plan.ullTotalBytes += item.ullSize;
    }
    // A 344-byte file fills one unit of either 512 or 32768 bytes, which makes 60 units. The
    // folder entries take 60 x 32 = 1920 bytes: one unit of 32768, or 3.75 and so 4 units of 512.
    // Each folder to make adds one unit. A unit of 1 stands for plain bytes, where entries are not
    // counted.
    const struct {
        uint64_t cluster;
        int newFolders;
        uint64_t bytes;
    } cases[] = {
        {1, 0, 60 * 344},                          // bytes only
        {32768, 0, (60 + 1) * 32768ull},           // each file a cluster, the 60 entries one more
        {32768, 2, (60 + 1 + 2) * 32768ull},       // two folders to make
        {512, 0, (60 + 4) * 512ull},               // 60 x 32 bytes of entries in 4 sectors
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cluster);
        EXPECT_EQ(PlanAllocatedBytes(plan, c.cluster, c.newFolders), c.bytes);
    }
    // By bytes, 20640 fit easily into 102400. In units of 32768 the same plan needs 61 x 32768 =
    // 1998848, so 1896448 are missing.
    EXPECT_FALSE(MissingSpace(plan, 100 * 1024, 1).has_value());
    ASSERT_TRUE(MissingSpace(plan, 100 * 1024, 32768).has_value());
    EXPECT_EQ(*MissingSpace(plan, 100 * 1024, 32768), 61 * 32768ull - 100 * 1024);
}

// Hidden copies a stopped transfer left: those of processes that are gone
// (and older ones without a process) are removed at the next transfer;
// those of a running process stay.
TEST_F(TransferCommand, LeftOverCopiesAreRemoved) {
    const std::string psp = drives_.MountPsp("sdx", "psp");
    const fs::path folder = fs::path(psp) / "MP_ROOT/100MNV01";
    // The command runs inside the test process, so a copy under this id has a living owner. It is
    // still expected to go, unlike the one of another running process.
    const std::string self = std::to_string(static_cast<long>(::getpid()));
    // The number is above 4194304, the highest process id limit Linux allows, so no running
    // process can have it by chance.
    WriteFile(folder / ".tavelo-copy-4194999-AbCdEf", 10);        // a process that is gone
    WriteFile(folder / (".tavelo-copy-" + self + "-XyZ123"), 10);  // this process's own
    // Process 1 exists on every Linux system and usually belongs to another user. Its file must
    // stay even where the test has no right to signal that process.
    WriteFile(folder / ".tavelo-copy-1-LiVe01", 10);               // a running process
    WriteFile(folder / ".tavelo-copy-OlDnAm", 10);                 // an old name, hours old
    // Without a process id only the age can tell whether a copy is abandoned: three hours is old
    // enough, just written is not. The time is set after the file is written, because writing sets
    // it to now.
    fs::last_write_time(folder / ".tavelo-copy-OlDnAm", fs::file_time_type::clock::now() - std::chrono::hours(3));
    WriteFile(folder / ".tavelo-copy-NeWnAm", 10);                 // an old name, just written
    const fs::path avcFolder = fs::path(psp) / "MP_ROOT/100ANV01";
    // The only file sent goes to 100MNV01, so this one shows that the cleaning covers both video
    // folders, whatever the transfer contains.
    WriteFile(avcFolder / ".tavelo-copy-4194998-AbCdEf", 10);     // a gone process's, in the H.264 folder
    testing::internal::CaptureStdout();
    EXPECT_EQ(RunTransferCommand({Out("M4V00001.THM")}, drives_.Env()), 0);
    // The text is not needed, but the capture has to be ended before another can start.
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(fs::exists(folder / ".tavelo-copy-4194999-AbCdEf"));
    EXPECT_FALSE(fs::exists(folder / (".tavelo-copy-" + self + "-XyZ123")));
    EXPECT_TRUE(fs::exists(folder / ".tavelo-copy-1-LiVe01"));
    EXPECT_FALSE(fs::exists(folder / ".tavelo-copy-OlDnAm"));
    EXPECT_TRUE(fs::exists(folder / ".tavelo-copy-NeWnAm"));
    EXPECT_FALSE(fs::exists(avcFolder / ".tavelo-copy-4194998-AbCdEf"));
    EXPECT_TRUE(fs::exists(folder / "M4V00001.THM"));
}

// The space check on a real folder: its allocation unit counts.
TEST_F(TransferCommand, SmallFilesCountWholeUnits) {
    const std::string psp = drives_.MountPsp("sdx", "psp");
    const fs::path folder = fs::path(psp) / "MP_ROOT/100MNV01";
    // If the unit cannot be read, 1 is taken, and the next line then skips the test.
    const uint64_t unit = platform::AllocationUnitBytes(folder.string()).value_or(1);
    // Sixty units must come to more than 102400 bytes, or the files would really fit. A unit of
    // 4096 gives 245760 and the test runs; one of 1024 gives 61440 and it is skipped.
    if (unit * 60 <= 100 * 1024) GTEST_SKIP() << "allocation unit " << unit << " too small to show it";
    std::vector<std::string> args;
    for (int i = 10; i < 70; ++i) {
        // 344 bytes each make 20640 in all, far below the faked space, so only rounding up to
        // whole units can cause the refusal.
        WriteThumbnail(out_ / OutputThumbName(i), 344);
        args.push_back(Out(OutputThumbName(i).c_str()));
    }
    // Only the free space is faked; the allocation unit is still that of the real folder. TearDown
    // takes the fake away again.
    platform::SetFakeFreeSpace(100 * 1024);
    testing::internal::CaptureStderr();
    EXPECT_EQ(RunTransferCommand(args, drives_.Env()), 1);
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_NE(errors.find("the files do not fit on the PSP"), std::string::npos) << errors;
    // The space is checked for the whole list before copying begins, so not even the first file
    // may have arrived.
    EXPECT_FALSE(fs::exists(folder / OutputThumbName(10)));
}

// Without --device the command depends on detection, and being removable is not enough to count as
// a PSP. The status is the same 2 as for an unusable --device.
TEST_F(TransferCommand, NoPspFoundExitsWithTwo) {
    drives_.Mount("sdx", "stick");  // removable, but without the PSP folder
    EXPECT_EQ(RunTransferCommand({Out("M4V00001.MP4")}, drives_.Env()), 2);
    EXPECT_FALSE(fs::exists(drives_.Base() / "media/stick/MP_ROOT")) << "detection creates nothing";
}

// The converted pair goes to the PSP after the batch.
TEST(ConvertTransfer, ConvertedPairIsCopied) {
    mkmedia::TempDir dir("cli-transfer");
    ASSERT_TRUE(dir.ok());
    // A private copy of the program keeps its settings file out of the build.
    const std::string bin = dir.path() + "/bin", program = bin + "/tavelo-psp";
    fs::create_directories(bin);
    std::error_code ec;
    // With an error code the copy does not throw, so a missing program is reported as a test
    // failure with its reason.
    fs::copy_file(std::string(TAVELO_BUILD_DIR) + "/tavelo-psp", program, ec);
    ASSERT_FALSE(ec) << ec.message();
    fs::create_directories(dir.path() + "/home");
    fs::create_directories(dir.path() + "/psp/PSP");  // the PSP's own folder marks it
    mkmedia::MediaRecipe recipe = mkmedia::preset("avi_mpeg4_mp2");
    recipe.duration = 1.0;
    ASSERT_TRUE(mkmedia::make_media(recipe, dir.file("clip.avi")).ok);

    const std::string log = dir.file("stdout.txt");
    // Runs the real program through the shell. HOME and XDG_CONFIG_HOME point into the temporary
    // folder to keep the user's settings out of it, --number 42 fixes the output names, and the
    // empty stdin means that nothing can wait for an answer.
    const std::string command = "HOME='" + dir.path() + "/home' XDG_CONFIG_HOME='" + dir.path() + "/home' '" +
                                program + "' convert --number 42 --output '" + dir.path() + "/out' --transfer --device '" +
                                dir.path() + "/psp' '" + dir.file("clip.avi") + "' > '" + log + "' 2>&1 < /dev/null";
    const int status = std::system(command.c_str());
    // The log is read before any check, so that each failure below can show what the program
    // printed.
    std::ifstream in(log);
    std::stringstream printed;
    printed << in.rdbuf();
    // std::system returns a wait status and not an exit code; WEXITSTATUS has a meaning only after
    // WIFEXITED holds.
    ASSERT_TRUE(WIFEXITED(status)) << printed.str();
    EXPECT_EQ(WEXITSTATUS(status), 0) << printed.str();
    const fs::path folder = dir.path() + "/psp/MP_ROOT/100MNV01";
    // The target folder started empty, so the pair keeps number 42. Equal sizes show that the
    // files were complete when they were copied.
    EXPECT_EQ(fs::file_size(folder / "M4V00042.MP4"), fs::file_size(dir.path() + "/out/M4V00042.MP4"));
    EXPECT_EQ(fs::file_size(folder / "M4V00042.THM"), fs::file_size(dir.path() + "/out/M4V00042.THM"));
}

}  // namespace

namespace {

// The same video with its index box renamed: the libraries still find its
// streams, a PSP does not.
void RenameIndexBox(const fs::path& from, const fs::path& to) {
    std::ifstream in(from, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    const size_t moov = bytes.find("moov");
    // This returns from the helper only, not from the calling test, and leaves the target
    // unwritten.
    ASSERT_NE(moov, std::string::npos);
    // The new name is also four letters long, so the box sizes and the offsets into the file stay
    // right and only the name is wrong.
    bytes.replace(moov, 4, "moox");
    // The temporary stream is closed at the end of this statement, so the file is complete when
    // the helper returns.
    std::ofstream(to, std::ios::binary) << bytes;
}

}  // namespace

// What the box reader refuses, a refused video holding back its thumbnail
// with one line, and folders made only where a file goes.
TEST_F(TransferCommand, PairsAreCopiedOrRefusedTogether) {
    const std::string psp = drives_.MountPsp("sdx", "psp");
    const fs::path folder = fs::path(psp) / "MP_ROOT/100MNV01";
    RenameIndexBox(out_ / "M4V00001.MP4", out_ / "M4V00002.MP4");
    // The thumbnail itself is good; only the refusal of its video can hold it back.
    WriteThumbnail(out_ / "M4V00002.THM");
    std::ofstream(out_ / "M4V00003.MP4") << "just some text, no video at all\n";

    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // The refused files come first and the good pair last, which shows that a refusal does not end
    // the run.
    const int status = RunTransferCommand({Out("M4V00002.MP4"), Out("M4V00002.THM"), Out("M4V00003.MP4"),
                                           Out("M4V00001.MP4"), Out("M4V00001.THM")},
                                          drives_.Env());
    const std::string printed = testing::internal::GetCapturedStdout();
    const std::string errors = testing::internal::GetCapturedStderr();
    SCOPED_TRACE(printed + errors);
    EXPECT_EQ(status, 1);
    // Each text ends with its line break, so nothing may follow the reason on that line.
    for (const std::string& line :
         {"not copied: " + Out("M4V00002.MP4") + ": not playable on a PSP: the index box is missing\n",
          "not copied: " + Out("M4V00002.THM") + ": held back with its video, which was refused\n",
          "not copied: " + Out("M4V00003.MP4") + ": not a video file\n"})
        EXPECT_NE(errors.find(line), std::string::npos) << line;
    EXPECT_EQ(errors.find("moov atom"), std::string::npos);  // the libraries' lines go to the log
    // Catches library messages by the address they carry, whatever their wording.
    EXPECT_EQ(errors.find(" @ 0x"), std::string::npos);
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
    // The whole folder is compared, hidden names included, so a temporary copy left behind would
    // fail here too.
    EXPECT_EQ(names, (std::set<std::string>{"M4V00001.MP4", "M4V00001.THM"}));
}

TEST_F(TransferCommand, OnlyAvcFilesMakeOnlyTheirFolder) {
    const std::string device = (drives_.Base() / "stick").string();
    // MP_ROOT alone, without a PSP folder beside it, is enough for --device to be accepted without
    // --force.
    fs::create_directories(device + "/MP_ROOT");
    WritePspVideo(out_ / "MAQ00001.MP4", true);
    WriteThumbnail(out_ / "MAQ00001.THM");
    testing::internal::CaptureStdout();
    const int status = RunTransferCommand({"--device", device, Out("MAQ00001.MP4"), Out("MAQ00001.THM")}, drives_.Env());
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 0) << printed;
    EXPECT_TRUE(fs::exists(device + "/MP_ROOT/100ANV01/MAQ00001.MP4"));
    EXPECT_FALSE(fs::exists(device + "/MP_ROOT/100MNV01")) << "no file goes there";
    // The line break right after the path shows that only the folder in use is named.
    EXPECT_NE(printed.find("Copying to " + device + "/MP_ROOT/100ANV01\n"), std::string::npos) << printed;
}
