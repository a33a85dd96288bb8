#include "platform/temp_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace platform {
namespace {

// A usable private folder: a real folder (not a link), owned by us, no
// access for group or others.
bool IsPrivateFolder(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

std::string WithSlash(std::string path) {
    if (path.empty() || path.back() != '/') path += '/';
    return path;
}

}  // namespace

std::string CreatePrivateFolder(const std::string& base) {
    if (base.empty()) return {};
    std::string root = base;
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    char name[64];
    std::snprintf(name, sizeof name, "tavelo-%u", static_cast<unsigned>(geteuid()));
    const std::string fixed = WithSlash(root) + name;
    if (mkdir(fixed.c_str(), 0700) == 0 || errno == EEXIST) {
        if (IsPrivateFolder(fixed)) return WithSlash(fixed);
    }
    // Someone else holds the name (or it is not private): use a fresh one.
    std::string pattern = fixed + "-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) return {};
    return WithSlash(pattern);
}

std::string TempFolder() {
    static const std::string folder = [] {
        const char* tmpdir = std::getenv("TMPDIR");
        std::string made;
        if (tmpdir != nullptr && tmpdir[0] == '/') made = CreatePrivateFolder(tmpdir);
        if (made.empty()) made = CreatePrivateFolder("/tmp");
        return made;
    }();
    return folder;
}

std::string TempFilePath(const std::string& name) {
    const std::string folder = TempFolder();
    if (folder.empty()) return {};
    return folder + name;
}

}  // namespace platform
