/*
 * Makes a job's THM picture from the previewed moment and records which source it came from.
 * GrabPspThumbImage has the converter write the picture, while PlaceGrabbedThumbnail copies one
 * made earlier; both write under a hidden name, rename it and then note the pair. That record
 * lives in one map for the life of the process and decides whether an existing THM may be
 * replaced. The map has no lock, so calls that use it must not overlap.
 */
#include "convert/thumb_grab.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>

#include "app/log.h"
#include "app/model.h"
#include "convert/output_check.h"
#include "convert/output_files.h"

namespace {

// Paths as given (absolute), source paths as given.
std::map<std::string, std::string>& Grabbed() {
    static std::map<std::string, std::string> grabbed;
    return grabbed;
}

// Only relative paths are resolved and normalized. An absolute one is kept as spelled, so
// "/v/./a.THM" and "/v/a.THM" are different keys in the map.
std::string Absolute(const std::string& path) {
    if (path.empty() || path[0] == '/') return path;
    std::error_code ec;
    const std::filesystem::path p = std::filesystem::absolute(path, ec);
    return ec ? path : p.lexically_normal().string();
}

}  // namespace

void NoteGrabbedThumbnail(const std::string& thmPath, const std::string& source) {
    // Noting the same path again replaces its earlier source.
    Grabbed()[Absolute(thmPath)] = Absolute(source);
}

std::optional<std::string> GrabbedThumbnailSource(const std::string& thmPath) {
    auto it = Grabbed().find(Absolute(thmPath));
    if (it == Grabbed().end()) return std::nullopt;
    return it->second;
}

void ForgetGrabbedThumbnails() { Grabbed().clear(); }

// One second is 10,000,000 units of 100 ns: position 125,900,000 gives 12.
int64_t ThumbGrabSecond(int64_t position) { return position / 10'000'000; }

bool GrabPspThumbImage(CVideoConverter& converter, const SourceTable& jobs, const PreviewSnapshot& preview) {
    if (preview.previewStatus != 1 && preview.previewStatus != 2) return false;
    if (!preview.position) return false;
    // The row came from the preview; the table was rebuilt since.
    if (preview.item < 0 || static_cast<size_t>(preview.item) >= jobs.size()) {
        LogMessage(kLogWarn, "Current preview item %d not in the job table in GrabPspThumbImage",
                   preview.item);
        return false;
    }
    const SourceInformation& job = jobs[static_cast<size_t>(preview.item)];
    const int64_t t = ThumbGrabSecond(*preview.position);
    const std::string thm = Absolute(job.strThmFile);
    const std::string source = Absolute(job.filepath);
    // Before the first batch the output folder may not be there yet; the
    // picture is meant to wait in it for that batch.
    const size_t slash = thm.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string("./") : thm.substr(0, slash + 1);
    if (slash != std::string::npos && slash > 0) CreateFolderPath(thm.substr(0, slash));

    // The name may belong to a finished video of an earlier batch: its
    // picture is not ours to replace.
    bool mp4 = false, thmTaken = false;
    const std::string base = thm.substr(folder.size());
    const std::set<std::string> names = LowerCaseNamesIn(folder);
    std::string lowerBase = base;
    for (char& c : lowerBase) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string lowerVideo = lowerBase;
    // "m4v00042.thm" becomes "m4v00042.mp4", the video that would own this picture.
    if (lowerVideo.size() > 4) lowerVideo.replace(lowerVideo.size() - 4, 4, ".mp4");
    mp4 = names.count(lowerVideo) > 0;
    thmTaken = names.count(lowerBase) > 0;
    const std::optional<std::string> grabbedFrom = GrabbedThumbnailSource(thm);
    // Both are needed: the file is in the folder now and was noted for this same source. A note
    // whose file has since gone does not count, and the name is then treated as free.
    const bool ours = thmTaken && grabbedFrom && *grabbedFrom == source;
    // A video under this number blocks the grab even when the THM is ours.
    if (mp4 || (thmTaken && !ours)) {
        LogMessage(kLogWarn, "%s belongs to another video; no picture grabbed in GrabPspThumbImage", thm.c_str());
        return false;
    }

    const std::string partial = PartialOutputPath(thm);
    struct stat st;
    // A picture left from before must go, or it could pass the check below although the converter
    // wrote nothing.
    if (::lstat(partial.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(partial.c_str());
    converter.SetInputFile(source);
    // Success is judged by checking the file, not by this call.
    converter.MakeThumbnail(partial, static_cast<double>(t), kThmWidth, kThmHeight);
    const std::string problem = CheckPspThumbnail(partial);
    if (!problem.empty()) {
        LogMessage(kLogWarn, "No picture grabbed for %s: %s", thm.c_str(), problem.c_str());
        if (::lstat(partial.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(partial.c_str());
        // True here means that the converter ran, not that there is a picture.
        return true;
    }
    // Our own earlier picture is replaced; nothing else ever is.
    const int err = ours ? (::rename(partial.c_str(), thm.c_str()) == 0 ? 0 : errno)
                         : RenameNoReplace(partial, thm);
    // EEXIST is possible here when the name was taken after the folder was listed.
    if (err != 0) {
        LogMessage(kLogWarn, "No picture grabbed for %s: %s", thm.c_str(), std::strerror(err));
        ::unlink(partial.c_str());
        return true;
    }
    // Noted only after the rename, so a failed grab leaves no record.
    NoteGrabbedThumbnail(thm, source);
    return true;
}

bool PlaceGrabbedThumbnail(const std::string& heldPath, const std::string& thmPath, const std::string& source,
                           std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    // Opened first, so that a missing held picture fails before a hidden file is created.
    const int in = ::open(heldPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return fail(heldPath + ": " + std::strerror(errno));
    const std::string partial = PartialOutputPath(thmPath);
    // Unlike in the grab, a hidden file already under this name is not cleared away; the call
    // fails instead.
    const int out = CreateNewFile(partial);
    if (out < 0) {
        const int err = errno;
        ::close(in);
        return fail(thmPath + ": " + std::strerror(err));
    }
    char buffer[16384];
    int err = 0;
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) err = errno;
        if (n <= 0) break;
        // write may take less than it was given: if 10000 of 16384 bytes go out, the next turn
        // sends the other 6384 from offset 10000.
        for (ssize_t done = 0; done < n && err == 0;) {
            const ssize_t w = ::write(out, buffer + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            // A write of 0 bytes sets no errno; EIO stands in for it, or the loop would never end.
            if (w <= 0) err = w < 0 ? errno : EIO;
            else done += w;
        }
        if (err != 0) break;
    }
    ::close(in);
    // The data is flushed before the rename, so the final name does not appear ahead of its
    // contents.
    if (err == 0 && ::fsync(out) != 0) err = errno;
    // close can still report a failed write, but an earlier error is kept as the reason.
    if (::close(out) != 0 && err == 0) err = errno;
    if (err == 0) err = RenameNoReplace(partial, thmPath);
    if (err != 0) {
        ::unlink(partial.c_str());
        // The reason names the final path, as the hidden name would mean little to the reader.
        return fail(thmPath + ": " + std::strerror(err));
    }
    NoteGrabbedThumbnail(thmPath, source);
    return true;
}
