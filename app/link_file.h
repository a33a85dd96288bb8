// The link file "link.ini" in the program folder: the web addresses the
// program opens, by key in section "Link". Also where the help pages lie.
#pragma once

#include <functional>
#include <string>

// Keys of section "Link".
extern const char* const kLinkHomePage;         // "Home page"
extern const char* const kLinkDownloadDecoder;  // "Download decoder"

// Shows a message to the user (a message box with OK in the program).
using ShowMessageFn = std::function<void(const std::string& text)>;

// folder + "link.ini".
std::string LinkFilePath(const std::string& folder);

// Reads key from section "Link" of folder + "link.ini" into address.
// Returns 0 on success. Returns 1 after showing "Could not find file %s!"
// when the file cannot be read, or "File %s is incorrect!" when the key is
// missing or empty (both with the file's path); address is then empty.
// Every failing read shows its own message.
int ReadLinkAddress(const std::string& key, std::string& address, const ShowMessageFn& showMessage,
                    const std::string& folder);
// The same in the program folder (GetAppFolder()).
int ReadLinkAddress(const std::string& key, std::string& address, const ShowMessageFn& showMessage);

// The first help page: GetAppFolder() + "help/overview.htm".
std::string HelpPagePath();
