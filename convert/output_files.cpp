#include "convert/output_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "app/log.h"
#include "app/model.h"

namespace {

constexpr char kPartPrefix[] = ".tavelo-part-";

std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string NameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool ProcessRuns(long pid) {
    if (pid <= 0) return false;
    // One we may not signal still runs.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

}  // namespace

std::string PartialOutputPath(const std::string& finalPath, long pid) {
    return FolderOf(finalPath) + kPartPrefix + std::to_string(pid) + "-" + NameOf(finalPath);
}

std::string PartialOutputPath(const std::string& finalPath) {
    return PartialOutputPath(finalPath, static_cast<long>(::getpid()));
}

long PartialOutputOwner(const std::string& name) {
    const size_t prefix = sizeof kPartPrefix - 1;
    if (name.compare(0, prefix, kPartPrefix) != 0) return 0;
    size_t i = prefix;
    long pid = 0;
    while (i < name.size() && std::isdigit(static_cast<unsigned char>(name[i])) && pid < 100000000) {
        pid = pid * 10 + (name[i] - '0');
        ++i;
    }
    if (i == prefix || i >= name.size() || name[i] != '-' || i + 1 == name.size()) return 0;
    return pid;
}

int RemoveOutputLeftovers(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return 0;
    const long self = static_cast<long>(::getpid());
    int removed = 0;
    const int fd = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        const long pid = PartialOutputOwner(name);
        if (pid == 0 || (pid != self && ProcessRuns(pid))) continue;
        struct stat st;
        if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
        if (::unlinkat(fd, name.c_str(), 0) == 0) {
            ++removed;
            LogMessage(kLogInfo, "Removed the unfinished file %s%s of process %ld", JoinPath(folder, "").c_str(),
                       name.c_str(), pid);
        }
    }
    ::closedir(dir);
    return removed;
}

std::set<std::string> LowerCaseNamesIn(const std::string& folder) {
    std::set<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return names;
    while (const dirent* entry = ::readdir(dir)) names.insert(Lower(entry->d_name));
    ::closedir(dir);
    return names;
}

bool VideoNumberTaken(const std::set<std::string>& lowerNames, int number, bool* mp4, bool* thm) {
    // One number space for every format: M4V00042 takes MAQ00042 too.
    bool video = false, thumb = false;
    for (const VideoFormatRow& format : VideoFormatTable) {
        video = video || lowerNames.count(Lower(OutputVideoName(number, format.prefix))) > 0;
        thumb = thumb || lowerNames.count(Lower(OutputThumbName(number, format.prefix))) > 0;
    }
    if (mp4) *mp4 = video;
    if (thm) *thm = thumb;
    return video || thumb;
}

int RenameNoReplace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // A file system without the flag: a hard link fails on a taken name by
    // itself; where there are no hard links, look first, then rename.
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return 0;
    }
    if (errno == EEXIST) return EEXIST;
    struct stat st;
    if (::lstat(to.c_str(), &st) == 0) return EEXIST;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int CreateNewFile(const std::string& path) {
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
}
