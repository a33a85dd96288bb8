#include "platform/temp_folder.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>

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

std::string PrivateTempRoot() {
    static const std::string folder = [] {
        const char* tmpdir = std::getenv("TMPDIR");
        std::string made;
        if (tmpdir != nullptr && tmpdir[0] == '/') made = CreatePrivateFolder(tmpdir);
        if (made.empty()) made = CreatePrivateFolder("/tmp");
        return made;
    }();
    return folder;
}

std::string ProcessFolderName(long pid) { return "proc-" + std::to_string(pid); }

int RemoveStaleProcessFolders(const std::string& root) {
    namespace fs = std::filesystem;
    int removed = 0;
    std::error_code ec;
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.rfind("proc-", 0) != 0) continue;
        char* rest = nullptr;
        errno = 0;
        const long pid = std::strtol(name.c_str() + 5, &rest, 10);
        if (errno != 0 || rest == name.c_str() + 5 || *rest != '\0' || pid <= 0) continue;
        if (pid == static_cast<long>(getpid())) continue;
        // Only a process that is gone for sure; one we may not signal still runs.
        if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
        std::error_code rm;
        fs::remove_all(it->path(), rm);
        if (!rm) ++removed;
    }
    return removed;
}

namespace {

std::mutex g_mutex;
std::string g_processFolder;  // with a trailing "/"
long g_owner = 0;             // the process that made it

extern "C" void RemoveProcessFolder() {
    std::lock_guard<std::mutex> lock(g_mutex);
    // A forked child that never made its own folder must not take its parent's.
    if (g_processFolder.empty() || g_owner != static_cast<long>(getpid())) return;
    std::error_code ec;
    std::filesystem::remove_all(g_processFolder, ec);
}

}  // namespace

std::string TempFolder() {
    std::lock_guard<std::mutex> lock(g_mutex);
    const long self = static_cast<long>(getpid());
    // Made again in a forked child, which is a process of its own.
    if (g_owner == self) return g_processFolder;
    const std::string root = PrivateTempRoot();
    if (root.empty()) return {};
    RemoveStaleProcessFolders(root);
    const std::string own = root + ProcessFolderName(self);
    if (mkdir(own.c_str(), 0700) != 0 && !(errno == EEXIST && IsPrivateFolder(own))) return {};
    static const bool registered = std::atexit(&RemoveProcessFolder) == 0;
    (void)registered;
    g_processFolder = WithSlash(own);
    g_owner = self;
    return g_processFolder;
}

std::string TempFilePath(const std::string& name) {
    const std::string folder = TempFolder();
    if (folder.empty()) return {};
    return folder + name;
}

}  // namespace platform
