/*
 * Takes a file from a hidden working name to its final name without replacing what is there. A
 * hidden name holds the process id and the final name, so a later scan can tell from the name
 * alone which process made it and whether that one still runs. OwnOutputFile follows one such
 * file: Create comes first, then writing through DescriptorPath, then Sync and MoveTo, with
 * SyncFolder afterwards to flush the rename. It remembers the file's device and inode and compares
 * them before it moves or removes a name.
 */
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
#include <cstring>

#include "app/log.h"
#include "app/model.h"

namespace {

constexpr char kPartPrefix[] = ".tavelo-part-";
constexpr char kDonePrefix[] = ".tavelo-done-";

// The process id after prefix in name ("<prefix><pid>-<rest>"), or 0.
long OwnerAfter(const std::string& name, const char* prefixText, std::string* rest) {
    // ".tavelo-part-123-M4V00042.MP4" with the part prefix gives 123, and "M4V00042.MP4" in *rest.
    const size_t prefix = std::strlen(prefixText);
    if (name.compare(0, prefix, prefixText) != 0) return 0;
    size_t i = prefix;
    long pid = 0;
    // The bound keeps pid below 1000000000, which fits a 32-bit long. A longer number leaves the
    // loop on a digit and fails the dash test below.
    while (i < name.size() && std::isdigit(static_cast<unsigned char>(name[i])) && pid < 100000000) {
        pid = pid * 10 + (name[i] - '0');
        ++i;
    }
    if (i == prefix || i >= name.size() || name[i] != '-' || i + 1 == name.size()) return 0;
    if (rest) *rest = name.substr(i + 1);
    return pid;
}

std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    // The slash stays with the folder, so FolderOf + NameOf is the path again; a bare name gives
    // "" and its hidden name is relative too.
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string NameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool ProcessRuns(long pid) {
    // kill() takes 0 and negative numbers as process groups, so they must not reach it.
    if (pid <= 0) return false;
    // One we may not signal still runs.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

}  // namespace

std::string PartialOutputPath(const std::string& finalPath, long pid) {
    // "/v/M4V00042.MP4" of process 123 becomes "/v/.tavelo-part-123-M4V00042.MP4". Staying in the
    // same folder lets the later move be a plain rename.
    return FolderOf(finalPath) + kPartPrefix + std::to_string(pid) + "-" + NameOf(finalPath);
}

std::string PartialOutputPath(const std::string& finalPath) {
    return PartialOutputPath(finalPath, static_cast<long>(::getpid()));
}

long PartialOutputOwner(const std::string& name) { return OwnerAfter(name, kPartPrefix, nullptr); }

std::string FinishedOutputPath(const std::string& finalPath, long pid) {
    return FolderOf(finalPath) + kDonePrefix + std::to_string(pid) + "-" + NameOf(finalPath);
}

std::string FinishedOutputPath(const std::string& finalPath) {
    return FinishedOutputPath(finalPath, static_cast<long>(::getpid()));
}

long FinishedOutputOwner(const std::string& name, std::string* finalName) {
    return OwnerAfter(name, kDonePrefix, finalName);
}

int RemoveOutputLeftovers(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return 0;
    const long self = static_cast<long>(::getpid());
    int removed = 0;
    // Checks and removals go through the opened folder, whatever happens to its path meanwhile.
    // The descriptor belongs to dir and is closed with it.
    const int fd = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        const long pid = PartialOutputOwner(name);
        // This process's own id counts as a leftover, so call this before the process has an
        // unfinished file of its own in the folder.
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
        // The set holds lower-case names, so the built name is lowered too. Video and thumbnail
        // are tracked apart to let a caller see which of the two is there.
        video = video || lowerNames.count(Lower(OutputVideoName(number, format.prefix))) > 0;
        thumb = thumb || lowerNames.count(Lower(OutputThumbName(number, format.prefix))) > 0;
    }
    if (mp4) *mp4 = video;
    if (thm) *thm = thumb;
    return video || thumb;
}

int RenameNoReplace(const std::string& from, const std::string& to) {
    // With the flag the kernel tests the name and renames in one step, so no other process can
    // take the name in between.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    // Just these two errors can mean that the flag or the call is not supported; others, EEXIST
    // among them, are the answer.
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // A file system without the flag: a hard link fails on a taken name by
    // itself; where there are no hard links, look first, then rename.
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return 0;
    }
    if (errno == EEXIST) return EEXIST;
    struct stat st;
    // lstat also finds a link that leads nowhere, which counts as taken.
    if (::lstat(to.c_str(), &st) == 0) return EEXIST;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int CreateNewFile(const std::string& path) {
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
}

OwnOutputFile::~OwnOutputFile() { Close(); }

int OwnOutputFile::Create(const std::string& path) {
    // A file held from an earlier Create is let go here but stays on disk.
    Close();
    struct stat st;
    // Only an earlier process of this id can have left this name.
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(path.c_str());
    const int fd = CreateNewFile(path);
    if (fd < 0) return errno;
    // Without device and inode IsAt could never recognise the file, so it is taken away again.
    // errno is saved first because unlink and close may change it.
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::unlink(path.c_str());
        ::close(fd);
        return err;
    }
    m_fd = fd;
    m_path = path;
    m_dev = st.st_dev;
    m_ino = st.st_ino;
    return 0;
}

std::string OwnOutputFile::DescriptorPath() const {
    return m_fd < 0 ? std::string() : "/proc/self/fd/" + std::to_string(m_fd);
}

long long OwnOutputFile::Size() const {
    struct stat st;
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0) return 0;
    return static_cast<long long>(st.st_size);
}

int OwnOutputFile::Sync() {
    if (m_fd < 0) return EBADF;
    return ::fsync(m_fd) == 0 ? 0 : errno;
}

bool OwnOutputFile::IsAt(const std::string& path) const {
    struct stat st;
    // lstat does not follow a link, so a link to this file is not a match. Inode numbers are
    // unique only within one device, hence both are compared; while the descriptor is open the
    // number cannot pass to a new file.
    return m_fd >= 0 && ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           static_cast<unsigned long long>(st.st_dev) == m_dev && static_cast<unsigned long long>(st.st_ino) == m_ino;
}

int OwnOutputFile::MoveTo(const std::string& path) {
    // With nothing open IsAt is false, so this also gives ESTALE.
    if (!IsAt(m_path)) return ESTALE;
    const int err = RenameNoReplace(m_path, path);
    // m_path changes only on success; after a failed move Remove still finds the old name.
    if (err == 0) m_path = path;
    return err;
}

void OwnOutputFile::Remove() {
    // This must come before Close, since IsAt needs the open descriptor.
    if (IsAt(m_path)) ::unlink(m_path.c_str());
    Close();
}

void OwnOutputFile::Close() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

int SyncFolder(const std::string& folder) {
    // "" is what FolderOf gives for a bare name and means the current folder. Flushing a file does
    // not by itself flush its entry in the folder, hence this separate step.
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    const int err = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    // Some file systems cannot flush a folder; their renames are as safe as they get.
    return err == EINVAL ? 0 : err;
}
