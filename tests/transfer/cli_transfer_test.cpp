// `tavelo-psp transfer` and `tavelo-psp convert --transfer`.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "cli/cli_convert.h"
#include "cli/cli_transfer.h"
#include "fake_drives.h"
#include "platform/free_space_fake.h"
#include "tools/mkmedia/mkmedia.h"

namespace {

TEST(TransferOptions, UsageErrorsExitWithTwo) {
    const std::vector<std::vector<std::string>> bad = {
        {}, {"--device"}, {"--device", "/mnt"}, {"--bogus", "a.mp4"}, {"--device="},
    };
    for (const auto& args : bad) {
        TransferOptions o;
        std::string error;
        EXPECT_FALSE(ParseTransferOptions(args, &o, &error));
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(RunTransferCommand(args), 2);
    }
    TransferOptions o;
    std::string error;
    ASSERT_TRUE(ParseTransferOptions({"--device=/mnt/psp", "a.mp4", "--", "--odd.mp4"}, &o, &error)) << error;
    EXPECT_EQ(o.strDevice, "/mnt/psp");
    EXPECT_EQ(o.files, (std::vector<std::string>{"a.mp4", "--odd.mp4"}));

    ConvertOptions c;
    EXPECT_FALSE(ParseConvertOptions({"--device", "/mnt/psp", "a.avi"}, &c, &error)) << "--device needs --transfer";
    ConvertOptions t;
    ASSERT_TRUE(ParseConvertOptions({"--transfer", "--device", "/mnt/psp", "a.avi"}, &t, &error)) << error;
    EXPECT_TRUE(t.bTransfer);
    EXPECT_EQ(t.strDevice, "/mnt/psp");
}

class TransferCommand : public ::testing::Test {
  protected:
    void SetUp() override {
        out_ = drives_.Base() / "out";
        WriteFile(out_ / "M4V00001.MP4", 4000);
        WriteFile(out_ / "M4V00001.THM", 300);
        drives_.AddBlockDevice("sdx", FakeDrives::Kind::Removable);
    }
    void TearDown() override { platform::ClearFakeFreeSpace(); }
    std::string Out(const char* name) const { return (out_ / name).string(); }

    FakeDrives drives_;
    fs::path out_;
};

TEST_F(TransferCommand, ExitStatusAndWhereFilesWent) {
    const std::string psp = drives_.MountPsp("sdx", "psp");
    const fs::path folder = fs::path(psp) / "MP_ROOT/100MNV01";
    WriteFile(folder / "M4V00001.MP4", 1, 'o');
    struct Case {
        const char* name;
        std::vector<std::string> args;
        bool fakeTinyPsp;
        int status;
        std::vector<std::string> printed;  // lines that must appear
    };
    const std::string other = (drives_.Base() / "other").string();
    fs::create_directories(other);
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
        {"too little space: nothing copied", {"--device", other, Out("M4V00001.THM")}, true, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.fakeTinyPsp) platform::SetFakeFreeSpace(100);
        testing::internal::CaptureStdout();
        const int status = RunTransferCommand(c.args, drives_.Env());
        const std::string printed = testing::internal::GetCapturedStdout();
        platform::ClearFakeFreeSpace();
        EXPECT_EQ(status, c.status) << printed;
        for (const std::string& line : c.printed) EXPECT_NE(printed.find(line), std::string::npos) << printed;
    }
    EXPECT_FALSE(fs::exists(fs::path(other) / "MP_ROOT/100MNV01/M4V00001.THM"));
    EXPECT_EQ(fs::file_size(folder / "M4V00001.MP4"), 1u) << "the old file is kept";
}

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
    fs::copy_file(std::string(TAVELO_BUILD_DIR) + "/tavelo-psp", program, ec);
    ASSERT_FALSE(ec) << ec.message();
    fs::create_directories(dir.path() + "/home");
    fs::create_directories(dir.path() + "/psp");
    mkmedia::MediaRecipe recipe = mkmedia::preset("avi_mpeg4_mp2");
    recipe.duration = 1.0;
    ASSERT_TRUE(mkmedia::make_media(recipe, dir.file("clip.avi")).ok);

    const std::string log = dir.file("stdout.txt");
    const std::string command = "HOME='" + dir.path() + "/home' XDG_CONFIG_HOME='" + dir.path() + "/home' '" +
                                program + "' convert --number 42 --output '" + dir.path() + "/out' --transfer --device '" +
                                dir.path() + "/psp' '" + dir.file("clip.avi") + "' > '" + log + "' 2>&1 < /dev/null";
    const int status = std::system(command.c_str());
    std::ifstream in(log);
    std::stringstream printed;
    printed << in.rdbuf();
    ASSERT_TRUE(WIFEXITED(status)) << printed.str();
    EXPECT_EQ(WEXITSTATUS(status), 0) << printed.str();
    const fs::path folder = dir.path() + "/psp/MP_ROOT/100MNV01";
    EXPECT_EQ(fs::file_size(folder / "M4V00042.MP4"), fs::file_size(dir.path() + "/out/M4V00042.MP4"));
    EXPECT_EQ(fs::file_size(folder / "M4V00042.THM"), fs::file_size(dir.path() + "/out/M4V00042.THM"));
}

}  // namespace
