/*
 * Brings an output folder into order in three passes whose sequence matters. Videos under a
 * finished hidden name are completed first, then unfinished hidden files are deleted, then videos
 * without a thumbnail get one. Deleting earlier would throw away the hidden thumbnail that a
 * finished video still needs. The folder is read anew for each pass because the one before may
 * have changed its names, and what was done is gathered in one OutputRecovery.
 */
#include "convert/output_recovery.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>

#include "app/log.h"
#include "app/model.h"
#include "convert/output_check.h"
#include "convert/output_files.h"

namespace {

bool ProcessRuns(long pid) {
    if (pid <= 0) return false;
    // Treating the own id as ended means recovery has to run before this process has a finished
    // hidden file of its own in the folder.
    if (pid == static_cast<long>(::getpid())) return false;  // an earlier process of this id
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

bool IsRegular(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool Exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> NamesIn(const std::string& folder) {
    // The names are copied and the folder closed before the caller starts to rename and remove
    // entries in it.
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return names;
    while (const dirent* entry = ::readdir(dir)) names.push_back(entry->d_name);
    ::closedir(dir);
    return names;
}

// "M4V20017.MP4" -> "M4V20017.THM"; "" for any other name.
std::string ThumbnailNameFor(const std::string& videoName) {
    for (const VideoFormatRow& format : VideoFormatTable) {
        const std::string prefix = format.prefix;
        // Nine characters follow the prefix: five digits and ".MP4". The comparison is exact, so a
        // name in lower case is not matched.
        if (videoName.size() != prefix.size() + 9 || videoName.compare(0, prefix.size(), prefix) != 0) continue;
        bool digits = true;
        for (size_t i = prefix.size(); i < prefix.size() + 5; ++i)
            digits = digits && videoName[i] >= '0' && videoName[i] <= '9';
        if (!digits || videoName.compare(prefix.size() + 5, 4, ".MP4") != 0) continue;
        return videoName.substr(0, prefix.size() + 5) + ".THM";
    }
    return {};
}

// A finished video that waited for its name: its thumbnail (already made
// under its hidden name, or there before) gets its name first, then the video.
void CompleteFinishedVideo(const std::string& folder, const std::string& name, long pid, OutputRecovery* out) {
    std::string finalName;
    FinishedOutputOwner(name, &finalName);
    const std::string done = folder + name;
    const std::string video = folder + finalName;
    const std::string thmName = ThumbnailNameFor(finalName);
    // The hidden video is dropped when its final name is not of the expected form or is already
    // there; what has that name stays untouched.
    if (thmName.empty() || Exists(video)) {
        ::unlink(done.c_str());
        ++out->nRemoved;
        LogMessage(kLogWarn, "Removed %s: %s is taken", done.c_str(), video.c_str());
        return;
    }
    const std::string thm = folder + thmName;
    const std::string hiddenThm = PartialOutputPath(thm, pid);
    // A thumbnail already there wins, and the hidden one is left for RemoveOutputLeftovers. The
    // rename's result is not needed: the video gets its name either way, and the last pass looks
    // for missing thumbnails.
    if (!Exists(thm) && IsRegular(hiddenThm) && CheckPspThumbnail(hiddenThm).empty())
        RenameNoReplace(hiddenThm, thm);
    // The video then keeps its hidden name, so the next start can try again.
    if (RenameNoReplace(done, video) != 0) return;
    SyncFolder(folder);
    out->lines.push_back("finished " + video + " (the run that made it ended before it got its name)");
    LogMessage(kLogWarn, "%s", out->lines.back().c_str());
}

void MakeMissingThumbnail(const std::string& folder, const std::string& name, const std::set<std::string>& lower,
                          const RecoveryThumbnailMaker& makeThumbnail, OutputRecovery* out) {
    const std::string thmName = ThumbnailNameFor(name);
    if (thmName.empty() || !IsRegular(folder + name)) return;
    bool mp4 = false, thm = false;
    // ThumbnailNameFor has accepted the name, so the last nine characters are the digits and
    // ".MP4": for "M4V20017.MP4" atoi starts at index 3, stops at the dot and gives 20017.
    const int number = std::atoi(name.c_str() + name.size() - 9);
    VideoNumberTaken(lower, number, &mp4, &thm);
    if (thm) return;
    const std::string thmPath = folder + thmName;
    OwnOutputFile file;
    if (file.Create(PartialOutputPath(thmPath)) != 0) return;
    // The returned flag is not used; the check of the written file decides.
    makeThumbnail(folder + name, file.DescriptorPath());
    const std::string problem = CheckPspThumbnail(file.DescriptorPath());
    // The order matters: the final name is given only to a picture that has been checked and
    // flushed. Any failure removes the hidden file.
    if (!problem.empty() || file.Sync() != 0 || file.MoveTo(thmPath) != 0) {
        LogMessage(kLogWarn, "No thumbnail could be made for %s%s: %s", folder.c_str(), name.c_str(), problem.c_str());
        file.Remove();
        return;
    }
    SyncFolder(folder);
    out->lines.push_back("made the missing thumbnail " + thmPath + " from " + folder + name);
    LogMessage(kLogWarn, "%s", out->lines.back().c_str());
}

}  // namespace

OutputRecovery RecoverOutputFolder(const std::string& folderIn, const RecoveryThumbnailMaker& makeThumbnail) {
    OutputRecovery out;
    if (folderIn.empty()) return out;
    // Names are appended directly from here on, so the slash must be there. An empty folder was
    // turned away above, as it would become "/".
    const std::string folder = folderIn.back() == '/' ? folderIn : folderIn + "/";
    // Finished videos first: they may still need the thumbnail their run
    // left under its hidden name.
    for (const std::string& name : NamesIn(folder)) {
        const long pid = FinishedOutputOwner(name);
        if (pid == 0 || ProcessRuns(pid) || !IsRegular(folder + name)) continue;
        CompleteFinishedVideo(folder, name, pid, &out);
    }
    out.nRemoved += RemoveOutputLeftovers(folder);
    if (makeThumbnail) {
        const std::set<std::string> lower = LowerCaseNamesIn(folder);
        for (const std::string& name : NamesIn(folder)) MakeMissingThumbnail(folder, name, lower, makeThumbnail, &out);
    }
    return out;
}
