/*
 * Looks up web addresses in the link file and names the first help page. A lookup loads the file
 * anew each time, so edits to it count at once. Failures are both logged and shown.
 */
#include "app/link_file.h"

#include <cstdio>
#include <optional>

#include "app/ini_file.h"
#include "app/log.h"
#include "app/model.h"

const char* const kLinkHomePage = "Home page";
const char* const kLinkDownloadDecoder = "Download decoder";

namespace {

// Puts path in place of the first "%s" by plain text replacement, so a '%' in the path is
// harmless.
std::string Filled(const char* format, const std::string& path) {
    std::string text(format);
    const size_t at = text.find("%s");
    if (at != std::string::npos) text.replace(at, 2, path);
    return text;
}

}  // namespace

// Nothing is put between the two parts, so folder must end with a slash.
std::string LinkFilePath(const std::string& folder) { return folder + "link.ini"; }

int ReadLinkAddress(const std::string& key, std::string& address, const ShowMessageFn& showMessage,
                    const std::string& folder) {
    address.clear();
    const std::string path = LinkFilePath(folder);
    IniFile ini;
    if (!ini.Load(path)) {
        LogMessage(kLogWarn, "cannot read %s, in ReadLinkAddress", path.c_str());
        // An empty showMessage is allowed: the failure is then only logged and returned.
        if (showMessage) showMessage(Filled("Could not find file %s!", path));
        return 1;
    }
    // An address is kept whole, however long: a cut one would open the
    // wrong page.
    std::optional<std::string> value = ini.Get("Link", key);
    // A key with nothing after the '=' is treated like a missing key.
    if (!value.has_value() || value->empty()) {
        LogMessage(kLogWarn, "no \"%s\" in %s, in ReadLinkAddress", key.c_str(), path.c_str());
        if (showMessage) showMessage(Filled("File %s is incorrect!", path));
        return 1;
    }
    address = *value;
    return 0;
}

int ReadLinkAddress(const std::string& key, std::string& address, const ShowMessageFn& showMessage) {
    return ReadLinkAddress(key, address, showMessage, GetAppFolder());
}

std::string HelpPagePath() { return GetAppFolder() + "help/overview.htm"; }
