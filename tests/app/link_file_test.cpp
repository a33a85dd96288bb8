// Reading addresses from the link file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/link_file.h"
#include "app/model.h"

namespace {

namespace fs = std::filesystem;

// Each test gets its own folder and passes it to ReadLinkAddress, so a link.ini of the installed
// program plays no part. Messages meant for the user are collected in messages_.
class LinkFile : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X's in place, so the pattern has to be a string
        // of its own that can be changed.
        std::string pattern = (fs::temp_directory_path() / "tavelo-link-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        // The file name is appended without a separator, so the folder must end in "/".
        folder_ = pattern + "/";
    }
    void TearDown() override { fs::remove_all(folder_); }
    void Write(const std::string& text) { std::ofstream(folder_ + "link.ini") << text; }
    int Read(const std::string& key, std::string& address) {
        return ReadLinkAddress(key, address, [this](const std::string& m) { messages_.push_back(m); }, folder_);
    }

    std::string folder_;
    std::vector<std::string> messages_;
};

TEST_F(LinkFile, ReadsEachKeyOfSectionLink) {
    // The second line has blanks around "=" and at its end, all trimmed away. The "=" inside the
    // address stays, as only the first one splits the line.
    Write("[Link]\nHome page=https://home.example/\nDownload decoder = https://dl.example/x?y=1 \n");
    std::string address = "old";
    EXPECT_EQ(Read("Home page", address), 0);
    EXPECT_EQ(address, "https://home.example/");
    EXPECT_EQ(Read("Download decoder", address), 0);
    EXPECT_EQ(address, "https://dl.example/x?y=1");
    EXPECT_TRUE(messages_.empty());
}

TEST_F(LinkFile, AMissingFileIsNamedOncePerRead) {
    std::string address = "old";
    EXPECT_EQ(Read("Home page", address), 1);
    // A failed read clears the address, so "old" cannot be taken for a result.
    EXPECT_EQ(address, "");
    EXPECT_EQ(Read("Download decoder", address), 1);
    const std::string expected = "Could not find file " + folder_ + "link.ini!";
    EXPECT_EQ(messages_, (std::vector<std::string>{expected, expected}));
}

TEST_F(LinkFile, AMissingOrEmptyKeyMakesTheFileIncorrect) {
    const char* files[] = {
        "[Link]\nHome page=https://home.example/\n",               // no such key
        "[Link]\nDownload decoder=\nHome page=https://h.example/\n",  // empty value
        "[Other]\nDownload decoder=https://dl.example/\n",          // wrong section
        "",                                                         // empty file
    };
    for (const char* text : files) {
        SCOPED_TRACE(text);
        // Emptied for each text, so exactly one message per read can be checked.
        messages_.clear();
        Write(text);
        std::string address = "old";
        EXPECT_EQ(Read("Download decoder", address), 1);
        EXPECT_EQ(address, "");
        EXPECT_EQ(messages_, std::vector<std::string>{"File " + folder_ + "link.ini is incorrect!"});
    }
}

TEST_F(LinkFile, ALongAddressIsKeptWhole) {
    // The whole address is 21 + 400 = 421 characters.
    const std::string longAddress = "https://home.example/" + std::string(400, 'a');
    Write("[Link]\nHome page=" + longAddress + "\n");
    std::string address;
    EXPECT_EQ(Read("Home page", address), 0);
    EXPECT_EQ(address, longAddress);
}

TEST(LinkFilePaths, LiveInTheProgramFolder) {
    EXPECT_EQ(LinkFilePath("/opt/t/"), "/opt/t/link.ini");
    EXPECT_EQ(HelpPagePath(), GetAppFolder() + "help/overview.htm");
}

}  // namespace
