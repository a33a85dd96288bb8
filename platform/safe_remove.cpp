/*
 * Finds the processes that keep a mounted folder busy by reading /proc. ProcessesUsing walks the
 * numbered folders and asks HoldsBelow about each one, which compares link targets and mapped
 * files with the mount point through IsBelow. Links or files that cannot be read simply yield no
 * match, so a process of another user may go unlisted.
 */
#include "platform/safe_remove.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

namespace platform {
namespace {

std::string LinkTarget(const std::string& path) {
    char buffer[4096];
    const ssize_t n = ::readlink(path.c_str(), buffer, sizeof buffer - 1);
    // readlink writes no final zero byte, so the string is built from the returned length.
    if (n <= 0) return {};
    return std::string(buffer, static_cast<size_t>(n));
}

// Whether `path` is the folder `root` or below it.
bool IsBelow(const std::string& path, const std::string& root) {
    if (root == "/") return !path.empty() && path[0] == '/';
    // The character after the root must be "/": with root "/media/psp", "/media/psp/a" matches but
    // "/media/psp2" does not.
    return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                            path[root.size()] == '/');
}

// A link target of /proc may end in " (deleted)" for a file removed since.
std::string WithoutDeleted(std::string target) {
    static const std::string kDeleted = " (deleted)";
    if (target.size() > kDeleted.size() && target.compare(target.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0)
        target.resize(target.size() - kDeleted.size());
    return target;
}

bool HoldsBelow(const std::string& procDir, const std::string& root) {
    for (const char* link : {"cwd", "root", "exe"}) {
        const std::string target = LinkTarget(procDir + "/" + link);
        // Every process's root is "/"; only a root inside the medium counts.
        if (!target.empty() && IsBelow(WithoutDeleted(target), root) && !(std::string(link) == "root" && root == "/"))
            return true;
    }
    if (DIR* fds = ::opendir((procDir + "/fd").c_str())) {
        bool found = false;
        while (const dirent* entry = ::readdir(fds)) {
            if (entry->d_name[0] == '.') continue;
            const std::string target = LinkTarget(procDir + "/fd/" + entry->d_name);
            // Pipes and sockets have targets such as "socket:[123]"; requiring a leading "/"
            // leaves them out.
            if (!target.empty() && target[0] == '/' && IsBelow(WithoutDeleted(target), root)) {
                found = true;
                break;
            }
        }
        ::closedir(fds);
        if (found) return true;
    }
    // Mapped files (a library or a video played from the medium).
    std::ifstream maps(procDir + "/maps");
    std::string line;
    while (std::getline(maps, line)) {
        // The path is the last column of a maps line and the columns before it hold no "/";
        // anonymous mappings have none at all.
        const size_t slash = line.find('/');
        if (slash != std::string::npos && IsBelow(WithoutDeleted(line.substr(slash)), root)) return true;
    }
    return false;
}

}  // namespace

std::vector<BusyProcess> ProcessesUsing(const std::string& mountPointIn, const std::string& procRoot) {
    std::vector<BusyProcess> busy;
    // IsBelow expects a root without a final "/", so "/media/psp/" becomes "/media/psp"; a lone
    // "/" stays.
    std::string root = mountPointIn;
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    if (root.empty() || root[0] != '/') return busy;
    DIR* proc = ::opendir(procRoot.c_str());
    if (!proc) return busy;
    while (const dirent* entry = ::readdir(proc)) {
        const std::string name = entry->d_name;
        // /proc also holds entries such as "self" and "meminfo"; only all-digit names are
        // processes, and std::stoi below relies on that.
        if (name.empty() || !std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isdigit(c); }))
            continue;
        const std::string dir = procRoot + "/" + name;
        if (!HoldsBelow(dir, root)) continue;
        BusyProcess p;
        p.nPid = std::stoi(name);
        std::ifstream comm(dir + "/comm");
        std::getline(comm, p.strName);
        if (p.strName.empty()) p.strName = "process " + name;
        busy.push_back(std::move(p));
    }
    ::closedir(proc);
    // readdir promises no order; sorting puts the lowest process number first, the one
    // SafelyRemoveDriveOnBus names to the user.
    std::sort(busy.begin(), busy.end(), [](const BusyProcess& a, const BusyProcess& b) { return a.nPid < b.nPid; });
    return busy;
}

}  // namespace platform
