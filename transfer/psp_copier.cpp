/*
 * Turns a choice of files into copies in the PSP's two video folders. PlanPspTransfer picks target
 * folders and names without writing, RefuseNonPspFiles takes out what a PSP would not list or
 * play, MissingSpace compares the rest with the free space, and CopyPlannedFiles writes it. The
 * plan links these steps, so a file that leaves its items must also leave its byte total. Each
 * file is written under a hidden temporary name, flushed and then renamed without replacing
 * anything; RemoveCopyLeftovers clears temporary files whose process has ended. The copier does
 * not check formats itself, so refusal has to come before it.
 */
#include "transfer/psp_copier.h"

#include "app/model.h"
#include "convert/output_check.h"
#include "transfer/video_library.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <set>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Names are compared in lower case throughout, as the PSP's file system does not tell case apart.
// The unsigned char matters: tolower is undefined for negative values.
std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// The PSP's name prefixes: "M4V" for MPEG-4, "MAQ" for H.264 videos.
constexpr const char kAvcPrefix[] = "MAQ";

bool HasPrefix(const std::string& name, const char* prefix) {
    return name.size() >= 3 && Lower(name.substr(0, 3)) == Lower(prefix);
}

// Pads to five digits: 7 with ".thm" gives "M4V00007.THM". Callers keep the number within 0 to
// 99999, so the stem is eight characters long.
std::string PspName(int number, const std::string& lowerExt, const std::string& prefix = "M4V") {
    char name[32];
    std::snprintf(name, sizeof name, "%s%05d%s", prefix.c_str(), number, lowerExt == ".thm" ? ".THM" : ".MP4");
    return name;
}

bool IsPairExtension(const std::string& lowerExt) { return lowerExt == ".mp4" || lowerExt == ".thm"; }

// A number is free when neither file of its pair is there.
bool StemTaken(const std::set<std::string>& taken, const std::string& lowerStem) {
    return taken.count(lowerStem + ".mp4") || taken.count(lowerStem + ".thm");
}

// The first number from `start` on (wrapping after 99999) that neither the
// PSP folder nor a chosen file uses, with the given name prefix.
std::optional<int> NextFreeNumber(int start, const std::set<std::string>& taken,
                                  const std::set<std::string>& reserved, const std::string& prefix) {
    // Tries each number once. After 99999 the start is 100000, which the remainder turns into 0.
    for (int i = 0; i < 100000; ++i) {
        const int n = (start + i) % 100000;
        const std::string stem = Lower(PspName(n, ".mp4", prefix)).substr(0, 8);
        if (!StemTaken(taken, stem) && !reserved.count(stem)) return n;
    }
    return std::nullopt;
}

// The partner of `source` in its own folder: same stem, the other extension.
std::optional<fs::path> FindPartner(const fs::path& source) {
    const std::string stem = Lower(source.stem().string());
    // Case is ignored, so M4V00001.MP4 finds m4v00001.thm. A bare file name has an empty parent
    // path, and the current folder is searched for it.
    const std::string want = Lower(source.extension().string()) == ".mp4" ? ".thm" : ".mp4";
    std::error_code ec;
    for (fs::directory_iterator it(source.parent_path().empty() ? "." : source.parent_path(), ec), end;
         !ec && it != end; it.increment(ec)) {
        const fs::path& p = it->path();
        if (Lower(p.stem().string()) == stem && Lower(p.extension().string()) == want &&
            it->is_regular_file(ec))
            return p;
    }
    return std::nullopt;
}

// A write may take only part of the data, so this goes on until everything is written. On failure
// it returns -1 with errno set, which the caller must save before its next system call.
ssize_t WriteAll(const CopyHooks& hooks, int fd, const char* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        ssize_t n = hooks.write ? hooks.write(fd, data + done, size - done) : ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        // A write that takes nothing counts as a full medium; otherwise the loop could run
        // forever.
        if (n == 0) {
            errno = ENOSPC;
            return -1;
        }
        done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

// Moves the finished temporary file to its final name without replacing a
// file that appeared there in the meantime.
int RenameNoReplace(const std::string& from, const std::string& to) {
    // The kernel checks and renames in one step here. The result is 0 or the error number itself,
    // not -1; a taken name gives EEXIST.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // File systems without the flag: check, then rename.
    struct stat st;
    // lstat does not follow links, so even a link pointing nowhere counts as a taken name.
    if (::lstat(to.c_str(), &st) == 0) return EEXIST;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int SyncFile(const CopyHooks& hooks, int fd) {
    const int r = hooks.sync ? hooks.sync(fd) : ::fsync(fd);
    // A failure that left errno at 0 becomes EIO, because callers read 0 as success.
    return r == 0 ? 0 : (errno != 0 ? errno : EIO);
}

// Flushes a folder's entries to the medium: 0, or the error.
int SyncFolder(const CopyHooks& hooks, const std::string& folder) {
    // Flushing a file secures its contents but not its name; a new, renamed or created entry needs
    // its folder flushed too.
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    const int err = SyncFile(hooks, fd);
    ::close(fd);
    return err;
}

}  // namespace

std::string PspVideoFolder(const std::string& root) {
    if (!root.empty() && root.back() == '/') return root + kPspVideoSubfolder;
    return root + "/" + kPspVideoSubfolder;
}

std::string PspAvcFolderBeside(const std::string& pspFolder) {
    std::string folder = pspFolder;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    // The trailing slashes had to go first: the parent of "a/b/" is "a/b", which would put the
    // H.264 folder inside the other one instead of beside it.
    const fs::path parent = fs::path(folder).parent_path();
    return (parent / fs::path(kPspAvcSubfolder).filename()).string();
}

std::string PspFolderForFile(const std::string& pspFolder, const std::string& fileName) {
    return HasPrefix(fs::path(fileName).filename().string(), kAvcPrefix) ? PspAvcFolderBeside(pspFolder)
                                                                        : pspFolder;
}

// Accepts exactly 3 letters, 5 digits and a 4-character extension in any case: "MAQ00012.THM"
// gives 12, "M4V123.MP4" nothing. 0 is a valid number, so callers must test whether there is a
// value, not whether it is zero.
std::optional<int> PspFileNumber(const std::string& name) {
    const std::string n = Lower(name);
    if (n.size() != 12 || (n.compare(0, 3, "m4v") != 0 && n.compare(0, 3, "maq") != 0) ||
        !IsPairExtension(n.substr(8)))
        return std::nullopt;
    int number = 0;
    for (int i = 3; i < 8; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(n[i]))) return std::nullopt;
        number = number * 10 + (n[i] - '0');
    }
    return number;
}

// Runs in two passes: first it finds the videos already on the PSP, then it plans the rest in the
// order given. Files that cannot be planned go to plan.skipped with a reason, and one failure does
// not stop the others.
TransferPlan PlanPspTransfer(const std::vector<std::string>& sources, const std::string& pspFolder) {
    TransferPlan plan;
    std::error_code ec;
    // Per PSP folder: the lower-case names in it and those already planned.
    std::map<std::string, std::set<std::string>> takenIn;
    // Lists each folder once and returns a reference to its set, which a std::map keeps valid as
    // folders are added. Planned names go into the same set, so two sources cannot get the same
    // target. A folder that cannot be listed, such as one not made yet, counts as empty.
    auto takenFor = [&](const std::string& folder) -> std::set<std::string>& {
        auto found = takenIn.find(folder);
        if (found != takenIn.end()) return found->second;
        std::set<std::string>& names = takenIn[folder];
        std::error_code listError;
        for (fs::directory_iterator it(folder, listError), end; !listError && it != end; it.increment(listError))
            names.insert(Lower(it->path().filename().string()));
        return names;
    };

    // The chosen files' own numbers are not handed to a renamed one, so
    // that a file that fits under its name keeps it. (The stems carry the
    // prefix, so the two folders' numbers do not meet.)
    std::set<std::string> reserved;
    // With another M4V00001 on the PSP and M4V00001 and M4V00002 both chosen, the first becomes
    // M4V00003, not M4V00002, and the second keeps its name.
    for (const std::string& s : sources)
        if (PspFileNumber(fs::path(s).filename().string())) reserved.insert(Lower(fs::path(s).stem().string()));

    std::set<std::string> chosen;                 // absolute source paths already planned
    std::map<std::string, std::string> pairStem;  // source folder + lower stem -> target stem

    // Plans one file or records why not. It returns nothing; the caller sees success by plan.items
    // having grown.
    auto add = [&](const fs::path& source, bool companion) {
        // "./a.mp4" and "a.mp4" give the same key, so a file named twice, or already taken along
        // as a partner, is planned once and dropped silently the second time.
        const std::string key = fs::absolute(source, ec).lexically_normal().string();
        if (!chosen.insert(key).second) return;
        struct stat st;
        if (::stat(source.c_str(), &st) != 0) {
            plan.skipped.emplace_back(source.string(), std::strerror(errno));
            return;
        }
        if (!S_ISREG(st.st_mode)) {
            plan.skipped.emplace_back(source.string(), "not a file");
            return;
        }
        PlannedCopy item;
        item.strSource = source.string();
        item.ullSize = static_cast<uint64_t>(st.st_size);
        item.bCompanion = companion;

        const std::string name = source.filename().string();
        const std::string ext = Lower(source.extension().string());
        const std::string folder = PspFolderForFile(pspFolder, name);
        std::set<std::string>& taken = takenFor(folder);
        const std::string prefix = HasPrefix(name, kAvcPrefix) ? kAvcPrefix : "M4V";
        std::string target = name;
        if (IsPairExtension(ext)) {
            const std::string pair = fs::path(key).parent_path().string() + "/" + Lower(source.stem().string());
            // The first file of a pair settles the stem for both. The second must not test the
            // taken names again: it would find its own pair's entries there and be given another
            // number.
            auto decided = pairStem.find(pair);
            if (decided == pairStem.end()) {
                std::string stem = source.stem().string();
                if (StemTaken(taken, Lower(stem))) {
                    const std::optional<int> own = PspFileNumber(name);
                    const std::optional<int> next =
                        NextFreeNumber(own ? *own + 1 : 0, taken, reserved, prefix);
                    if (!next) {
                        plan.skipped.emplace_back(source.string(), "no free file number is left on the PSP");
                        return;
                    }
                    stem = PspName(*next, ext, prefix).substr(0, 8);
                }
                // Both names are claimed even if only one file was chosen, so no other video can
                // take the partner's place.
                taken.insert(Lower(stem) + ".mp4");
                taken.insert(Lower(stem) + ".thm");
                decided = pairStem.emplace(pair, stem).first;
            }
            const std::string& stem = decided->second;
            // An unchanged stem keeps the source's spelling and case. A changed one always came
            // from PspName, so reading its number back cannot fail.
            if (Lower(stem) != Lower(source.stem().string())) {
                target = PspName(*PspFileNumber(stem + ".mp4"), ext, prefix);
                item.bRenamed = true;
            }
        } else if (taken.count(Lower(name))) {
            const std::string stem = source.stem().string(), extension = source.extension().string();
            // Files other than MP4 and THM get a counter: if "clip.avi" is taken, "clip (2).avi"
            // is tried, then "clip (3).avi".
            for (int n = 2;; ++n) {
                target = stem + " (" + std::to_string(n) + ")" + extension;
                if (!taken.count(Lower(target))) break;
            }
            item.bRenamed = true;
        }
        taken.insert(Lower(target));
        item.strTarget = (fs::path(folder) / target).string();
        plan.ullTotalBytes += item.ullSize;
        plan.items.push_back(std::move(item));
        return;
    };

    // Pairs whose video is on the PSP already stay back, MP4 and THM.
    auto pairKey = [&](const fs::path& source) {
        return Lower((fs::absolute(source, ec).lexically_normal().parent_path() / source.stem()).string());
    };
    std::map<std::string, std::string> onPsp;  // pair key -> the PSP's MP4
    // This has to be complete before planning starts, so that a THM listed ahead of its MP4 is
    // held back as well. Only the MP4 is looked up, once per pair.
    for (const std::string& s : sources) {
        const fs::path source(s);
        if (Lower(source.extension().string()) != ".mp4" || onPsp.count(pairKey(source))) continue;
        if (std::string copy = FindPspCopy(s, pspFolder); !copy.empty()) onPsp.emplace(pairKey(source), copy);
    }

    for (const std::string& s : sources) {
        const fs::path source(s);
        // Only files that carry a PSP name stay back here; one with another name goes on to be
        // planned even if its video was found.
        if (const auto found = onPsp.find(pairKey(source)); found != onPsp.end() && PspFileNumber(source.filename().string())) {
            const fs::path copy(found->second);
            // The thumbnail's entry is derived from the video's place on the PSP, not looked up
            // there.
            plan.alreadyOnPsp.emplace_back(
                s, Lower(source.extension().string()) == ".mp4"
                       ? copy.string()
                       : (copy.parent_path() / (copy.stem().string() + ".THM")).string());
            continue;
        }
        const size_t before = plan.items.size();
        add(source, false);
        // A file that kept its name does not bring its partner; that one is copied only if it was
        // chosen too.
        if (plan.items.size() == before || !plan.items.back().bRenamed) continue;
        // A renamed MP4 or THM takes its partner along to the same number.
        const std::string ext = Lower(source.extension().string());
        if (!IsPairExtension(ext)) continue;
        if (std::optional<fs::path> partner = FindPartner(source)) add(*partner, true);
    }
    // A partner that was chosen by hand is not a companion.
    for (PlannedCopy& item : plan.items)
        if (item.bCompanion &&
            std::find(sources.begin(), sources.end(), item.strSource) != sources.end())
            item.bCompanion = false;
    return plan;
}

uint64_t PlanAllocatedBytes(const TransferPlan& plan, uint64_t cluster, int newFolders) {
    if (cluster <= 1) return plan.ullTotalBytes;
    // Rounds up to whole clusters. With clusters of 32768 bytes, one M4V00001.MP4 of 40000 bytes
    // takes 2, its directory entry 1 more, together 98304 bytes. An empty file takes none.
    auto units = [cluster](uint64_t bytes) { return (bytes + cluster - 1) / cluster; };
    uint64_t clusters = 0;
    uint64_t entryBytes = 0;
    for (const PlannedCopy& item : plan.items) {
        clusters += units(item.ullSize);
        // An 8.3 name in capitals takes one directory entry, anything else
        // a long-name entry besides.
        entryBytes += PspFileNumber(fs::path(item.strTarget).filename().string()) ? 32 : 64;
    }
    // The entries of all files are added up before rounding, as if they shared one directory.
    clusters += units(entryBytes);
    clusters += static_cast<uint64_t>(newFolders > 0 ? newFolders : 0);
    return clusters * cluster;
}

std::optional<uint64_t> MissingSpace(const TransferPlan& plan, uint64_t available, uint64_t cluster,
                                     int newFolders) {
    const uint64_t needed = PlanAllocatedBytes(plan, cluster, newFolders);
    // An exact fit is enough, and the subtraction below cannot wrap.
    if (needed <= available) return std::nullopt;
    return needed - available;
}

// Returns the reason a file is refused, or an empty text when it can go. The name is checked
// first, as the checks after it rely on its extension and prefix.
std::string PspTransferProblem(const std::string& path) {
    const std::string name = fs::path(path).filename().string();
    if (!PspFileNumber(name))
        return "its name is not M4Vnnnnn or MAQnnnnn with .MP4 or .THM (five digits), the only names a PSP "
               "lists";
    if (Lower(fs::path(name).extension().string()) == ".thm") return CheckPspThumbnail(path);
    PspOutputExpectation any;  // any PSP size, rate and channel count, in the name's format
    // The expected format follows the name's prefix, the same prefix that chose the target folder.
    any.nVideoFormat = HasPrefix(name, kAvcPrefix) ? kVideoFormatAvc : kVideoFormatMpeg4;
    const PspOutputReport report = CheckPspVideoFile(path, any);
    return report.bOk ? std::string() : report.strReason;
}

// Moves refused files from the plan's items to its skipped list and takes their sizes off the
// total, which the space check and the progress display use.
void RefuseNonPspFiles(TransferPlan& plan) {
    // A source's pair key: its folder and name without the extension, in
    // lower case ("/out/m4v00001").
    auto pairKey = [](const std::string& path) {
        const fs::path p(path);
        return Lower((p.parent_path() / p.stem()).string());
    };
    std::set<std::string> refusedVideos;
    std::vector<PlannedCopy> kept;
    for (PlannedCopy& item : plan.items) {
        if (std::string problem = PspTransferProblem(item.strSource); !problem.empty()) {
            plan.skipped.emplace_back(item.strSource, problem);
            plan.ullTotalBytes -= item.ullSize;
            if (Lower(fs::path(item.strSource).extension().string()) == ".mp4")
                refusedVideos.insert(pairKey(item.strSource));
            continue;
        }
        kept.push_back(std::move(item));
    }
    // A thumbnail without its video would take the number on the PSP and
    // show nothing: it stays back with its refused video.
    std::vector<PlannedCopy> pairs;
    // A second pass is needed because a thumbnail may stand before its video in the plan. A
    // thumbnail whose video is not in the plan at all is kept.
    for (PlannedCopy& item : kept) {
        if (Lower(fs::path(item.strSource).extension().string()) == ".thm" &&
            refusedVideos.count(pairKey(item.strSource)) > 0) {
            plan.skipped.emplace_back(item.strSource, "held back with its video, which was refused");
            plan.ullTotalBytes -= item.ullSize;
            continue;
        }
        pairs.push_back(std::move(item));
    }
    // The old entries were moved from above and are no longer usable, so the list is replaced as a
    // whole.
    plan.items = std::move(pairs);
}

namespace {

constexpr char kCopyPrefix[] = ".tavelo-copy-";

// The process of a hidden copy ".tavelo-copy-<pid>-XXXXXX"; 0 for a name of
// another form (an older one without the process, or not ours).
long CopyOwner(const std::string& name) {
    const size_t prefix = sizeof kCopyPrefix - 1;
    if (name.compare(0, prefix, kCopyPrefix) != 0) return 0;
    size_t i = prefix;
    long pid = 0;
    // The limit keeps a long row of digits from overflowing. Such a name stops at a digit instead
    // of the hyphen and gives 0 below, while ".tavelo-copy-4711-aB3xYz" gives 4711.
    while (i < name.size() && std::isdigit(static_cast<unsigned char>(name[i])) && pid < 100000000)
        pid = pid * 10 + (name[i++] - '0');
    if (i == prefix || i >= name.size() || name[i] != '-') return 0;
    return pid;
}

}  // namespace

// Must not run while this process is copying to the folder: files carrying its own process number
// are removed as well. A folder that cannot be opened gives 0.
int RemoveCopyLeftovers(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return 0;
    const long self = static_cast<long>(::getpid());
    const int fd = ::dirfd(dir);
    int removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.compare(0, sizeof kCopyPrefix - 1, kCopyPrefix) != 0) continue;
        struct stat st;
        // Links are not followed, and anything but a regular file is left alone, whatever its
        // name.
        if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
        const long pid = CopyOwner(name);
        // Signal 0 sends nothing and only asks whether the process exists. Only ESRCH proves it is
        // gone; EPERM, for one, means it runs under another user, so its file stays.
        if (pid != 0 && pid != self && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH)) continue;
        // A name without its process (an older copy) is removed once it is
        // an hour old: no copy takes that long between two writes.
        if (pid == 0 && st.st_mtime > ::time(nullptr) - 3600) continue;
        if (::unlinkat(fd, name.c_str(), 0) == 0) ++removed;
    }
    ::closedir(dir);
    return removed;
}

int RemovePspCopyLeftovers(const std::string& pspFolder) {
    return RemoveCopyLeftovers(pspFolder) + RemoveCopyLeftovers(PspAvcFolderBeside(pspFolder));
}

int FoldersToMake(const TransferPlan& plan) {
    std::set<std::string> missing;
    for (const PlannedCopy& item : plan.items) {
        std::error_code ec;
        // Climbs from each target folder to the first one that exists. The set counts a shared
        // folder once: two files going to a missing "a/b" under a missing "a" give 2.
        for (fs::path folder = fs::path(item.strTarget).parent_path();
             !folder.empty() && folder != folder.root_path() && !fs::exists(folder, ec);
             folder = folder.parent_path())
            missing.insert(folder.string());
    }
    return static_cast<int>(missing.size());
}

std::string FormatByteSize(uint64_t bytes) {
    char text[64];
    // The limits themselves belong to the smaller unit: 1048576 bytes read "1024.00 KB", 1572864
    // bytes "1.50 MB".
    if (bytes > 1073741824ull)
        std::snprintf(text, sizeof text, "%2.2f GB", static_cast<double>(bytes) / 1073741824.0);
    else if (bytes > 1048576ull)
        std::snprintf(text, sizeof text, "%2.2f MB", static_cast<double>(bytes) / 1048576.0);
    else
        std::snprintf(text, sizeof text, "%2.2f KB", static_cast<double>(bytes) / 1024.0);
    return text;
}

TransferRateText FormatTransferRate(uint64_t bytesDone, uint64_t bytesTotal, double elapsedSeconds) {
    TransferRateText text{"--", "--"};
    // Too early for a meaningful rate, and without any bytes done the division below would be by
    // zero.
    if (elapsedSeconds < 0.2 || bytesDone == 0) return text;
    const double rate = static_cast<double>(bytesDone) / elapsedSeconds;
    text.strSpeed = FormatByteSize(static_cast<uint64_t>(rate)) + "/s";
    // Guards the unsigned subtraction, as a source that grew while being copied can push the bytes
    // done past the total. With 4194304 of 9437184 bytes done in 2 seconds, the speed is "2.00
    // MB/s" and the 2.5 seconds left are rounded up to 3.
    const uint64_t left = bytesTotal > bytesDone ? bytesTotal - bytesDone : 0;
    text.strTimeLeft = FormatTimeText(static_cast<int64_t>(std::ceil(static_cast<double>(left) / rate)));
    return text;
}

// Sorts errors by what the user can do about them. ENOENT and ENOTDIR count as a removed PSP,
// since the target folder is no longer reachable; EEXIST comes from RenameNoReplace.
CopyError ClassifyWriteError(int err) {
    switch (err) {
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
            return CopyError::MediumFull;
        case EROFS:
        case EACCES:
        case EPERM:
            return CopyError::ReadOnly;
        case ENODEV:
        case ENXIO:
        case EIO:
        case ENOENT:
        case ENOTDIR:
        case ESTALE:
        case ENOTCONN:
            return CopyError::MediumRemoved;
        case EEXIST:
            return CopyError::NameTaken;
        default:
            return CopyError::Other;
    }
}

// The error number appears only in the unreadable-source text and the general one at the end; the
// other texts explain themselves.
std::string CopyErrorText(CopyError error, const std::string& source, int err) {
    const std::string name = "\"" + fs::path(source).filename().string() + "\"";
    switch (error) {
        case CopyError::MediumFull:
            return "The PSP is full: " + name + " could not be copied.";
        case CopyError::MediumRemoved:
            return "The PSP was removed or cannot be reached: " + name + " could not be copied.";
        case CopyError::ReadOnly:
            return "The PSP is write-protected: " + name + " could not be copied.";
        case CopyError::SourceUnreadable:
            return name + " could not be read: " + std::strerror(err) + ".";
        case CopyError::NameTaken:
            return "A file named like " + name + " appeared on the PSP while copying; it was kept and " + name +
                   " was not copied.";
        case CopyError::Other:
        case CopyError::None:
            break;
    }
    return name + " could not be copied to the PSP: " + std::strerror(err) + ".";
}

// Copies one file after another and stops at the first failure or cancel. Files finished by then
// stay on the PSP and are counted in nCopied. The progress callback runs on the calling thread,
// between chunks, so a slow one slows the copy.
CopyOutcome CopyPlannedFiles(const TransferPlan& plan, const std::atomic<bool>& cancel,
                             const std::function<void(const CopyProgress&)>& progress, const CopyHooks& hooks) {
    CopyOutcome outcome;
    CopyProgress state;
    state.ullBytesTotal = plan.ullTotalBytes;
    state.nFileCount = static_cast<int>(plan.items.size());
    // The minimum also covers a chunk size of 0, with which every read would return 0 and look
    // like the end of the file.
    std::vector<char> buffer(std::max<size_t>(hooks.nChunkBytes, 4096));

    auto fail = [&](const PlannedCopy& item, CopyError error, int err) {
        outcome.status = CopyOutcome::Status::Failed;
        outcome.error = error;
        outcome.nErrno = err;
        outcome.strFailedSource = item.strSource;
        outcome.strMessage = CopyErrorText(error, item.strSource, err);
        return outcome;
    };

    for (const PlannedCopy& item : plan.items) {
        if (cancel.load()) {
            outcome.status = CopyOutcome::Status::Cancelled;
            return outcome;
        }
        state.strCurrent = fs::path(item.strSource).filename().string();
        if (progress) progress(state);

        // The source is opened before anything is created, so an unreadable one leaves no trace on
        // the PSP.
        const int in = ::open(item.strSource.c_str(), O_RDONLY | O_CLOEXEC);
        if (in < 0) return fail(item, CopyError::SourceUnreadable, errno);

        const std::string folder = fs::path(item.strTarget).parent_path().string();
        // The H.264 folder may not be there yet on this PSP; it is made
        // beside the other only while the PSP's MP_ROOT is there (a PSP
        // that went away is not written to in its empty mount point).
        if (fs::path(folder).filename() == fs::path(kPspAvcSubfolder).filename() && GetPathKind(folder) == 0 &&
            GetPathKind(fs::path(folder).parent_path().string()) == 2 && ::mkdir(folder.c_str(), 0777) == 0) {
            if (const int err = SyncFolder(hooks, fs::path(folder).parent_path().string()); err != 0) {
                ::close(in);
                return fail(item, ClassifyWriteError(err), err);
            }
        }
        // The temporary file lies in the target's own folder, because a rename works only within
        // one file system. The process number is what CopyOwner reads back. If the folder is
        // missing, creating this file fails and reports it.
        std::string temp = folder + "/" + kCopyPrefix + std::to_string(static_cast<long>(::getpid())) + "-XXXXXX";
        const int out = ::mkostemp(temp.data(), O_CLOEXEC);
        if (out < 0) {
            // Saved first, because close may change errno.
            const int err = errno;
            ::close(in);
            return fail(item, ClassifyWriteError(err), err);
        }
        ::fchmod(out, 0644);  // the temporary name is private; the final file is not
        // From here on every way out removes the temporary file.
        auto abandon = [&](CopyError error, int err) {
            ::close(in);
            ::close(out);
            ::unlink(temp.c_str());
            return fail(item, error, err);
        };

        const uint64_t startBytes = state.ullBytesDone;
        for (;;) {
            // Checked before each chunk, so a cancel during a large file waits for one chunk at
            // most.
            if (cancel.load()) {
                ::close(in);
                ::close(out);
                ::unlink(temp.c_str());
                state.ullBytesDone = startBytes;
                outcome.status = CopyOutcome::Status::Cancelled;
                return outcome;
            }
            const ssize_t n = ::read(in, buffer.data(), buffer.size());
            if (n < 0 && errno == EINTR) continue;
            // errno is passed by value, so it is read before abandon closes and unlinks.
            if (n < 0) return abandon(CopyError::SourceUnreadable, errno);
            if (n == 0) break;
            if (WriteAll(hooks, out, buffer.data(), static_cast<size_t>(n)) < 0) {
                const int err = errno;
                return abandon(ClassifyWriteError(err), err);
            }
            state.ullBytesDone += static_cast<uint64_t>(n);
            if (progress) progress(state);
        }
        // Flushed before the rename, so the final name does not appear ahead of the data. Write
        // errors the system had held back also surface here.
        if (const int err = SyncFile(hooks, out); err != 0) return abandon(ClassifyWriteError(err), err);
        ::close(in);
        // close can still report a failed write. Both descriptors are finished with by now, so
        // abandon, which would close them again, must not be used from here on.
        if (::close(out) != 0) {
            const int err = errno;
            ::unlink(temp.c_str());
            return fail(item, ClassifyWriteError(err), err);
        }
        if (const int err = RenameNoReplace(temp, item.strTarget); err != 0) {
            ::unlink(temp.c_str());
            return fail(item, ClassifyWriteError(err), err);
        }
        // The file already has its final name here and stays on the PSP if this fails, though it
        // is not counted as copied.
        if (const int err = SyncFolder(hooks, folder); err != 0) return fail(item, ClassifyWriteError(err), err);
        ++outcome.nCopied;
        ++state.nFilesDone;
        if (progress) progress(state);
    }
    // Reached only when every item was copied, or when the plan was empty; the status is still the
    // one the outcome started with.
    return outcome;
}
