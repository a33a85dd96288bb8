/*
 * Writes the job list as text and reads it back, keeping whatever can be saved of a damaged file.
 * SaveJobList builds the whole text in memory, puts it in a scratch file and renames that over the
 * list. LoadJobList checks the first line, then collects fields into one job at a time; a "file"
 * line or the end marker closes the job before it. A job with a bad line is dropped while the
 * others are kept, and the first problem found is reported. Every key written by the one must be
 * known to the other.
 */
#include "app/job_list_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/model.h"
#include "app/settings.h"

namespace {

// LoadJobList compares the first line with this text exactly, so changing it makes existing lists
// count as damaged.
constexpr const char* kHeader = "Tavelo PSP job list 1";

// Keeps a value on one line, since the file is read line by line. The backslash is doubled so that
// a backslash followed by 'n' in a name is not taken for a line break when read back.
std::string Escape(const std::string& value) {
    std::string out;
    for (char c : value) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out;
}

// Reverses Escape. False on a backslash at the very end or before an unknown letter; *out then
// holds only the part decoded so far.
bool Unescape(const std::string& value, std::string* out) {
    out->clear();
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\') {
            *out += value[i];
            continue;
        }
        // Steps onto the character after the backslash, so the loop's own increment moves past the
        // pair.
        if (++i >= value.size()) return false;
        switch (value[i]) {
            case '\\': *out += '\\'; break;
            case 'n': *out += '\n'; break;
            case 'r': *out += '\r'; break;
            default: return false;
        }
    }
    return true;
}

// Numbers in the C form whatever the locale ("12.5").
std::string Number(double v) {
    char buf[64];
    // Without a precision to_chars gives the shortest text that reads back as the same double, so
    // times do not drift over repeated saves.
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    return ec == std::errc() ? std::string(buf, end) : "0";
}

bool ParseNumber(const std::string& text, double* v) {
    if (text.empty()) return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *v);
    // The whole text must be used up, so "12x" fails. The range test also turns away "nan" and
    // "inf", which from_chars accepts.
    return ec == std::errc() && end == text.data() + text.size() && *v >= 0 && *v < 1e9;
}

bool ParseOutcome(const std::string& text, JobOutcome* outcome) {
    // None is left out: it is stored by writing no outcome line, so an empty outcome value is an
    // error.
    for (JobOutcome o : {JobOutcome::Converted, JobOutcome::Stopped, JobOutcome::Failed, JobOutcome::NotConverted})
        if (text == JobOutcomeKey(o)) {
            *outcome = o;
            return true;
        }
    return false;
}

std::string SystemError(int err) { return std::strerror(err); }

}  // namespace

// These words are part of the file format: SaveJobList writes them and ParseOutcome compares
// against them.
const char* JobOutcomeKey(JobOutcome outcome) {
    switch (outcome) {
        case JobOutcome::Converted: return "converted";
        case JobOutcome::Stopped: return "stopped";
        case JobOutcome::Failed: return "failed";
        case JobOutcome::NotConverted: return "not converted";
        case JobOutcome::None: break;
    }
    return "";
}

std::string JobListFilePath() {
    return (std::filesystem::path(SettingsFilePath()).parent_path() / "JobList.txt").string();
}

bool SaveJobList(const std::string& path, const std::vector<SavedJob>& jobs, std::string* error) {
    std::ostringstream text;
    text << kHeader << "\n";
    for (const SavedJob& job : jobs) {
        // The file line must come first in a block, because the loader starts a new job at it and
        // rejects fields that come before one.
        text << "\nfile=" << Escape(job.strFile) << "\n";
        text << "start=" << Number(job.dStartTime) << "\n";
        text << "end=" << Number(job.dEndTime) << "\n";
        if (!job.strTitle.empty()) text << "title=" << Escape(job.strTitle) << "\n";
        if (!job.strGrabbedThumb.empty()) text << "thumb=" << Escape(job.strGrabbedThumb) << "\n";
        if (job.outcome != JobOutcome::None) {
            text << "outcome=" << JobOutcomeKey(job.outcome) << "\n";
            text << "outcome text=" << Escape(job.strOutcomeText) << "\n";
            if (!job.strOutputFile.empty()) text << "output=" << Escape(job.strOutputFile) << "\n";
        }
        if (job.bTracks) {
            // Only one pair is written, so a loaded job never mixes stream indexes with numbers
            // per kind.
            if (job.bStreamIndexes) {
                text << "audio stream=" << job.nAudioStream << "\n";
                text << "subtitle stream=" << job.nSubtitleStream << "\n";
            } else {
                text << "audio track=" << job.nAudioNumber << "\n";
                text << "subtitle track=" << job.nSubtitleNumber << "\n";
            }
            // Written even when empty: the line itself tells the loader that a choice of tracks
            // was saved.
            text << "subtitle file=" << Escape(job.strSubtitleFile) << "\n";
            if (!job.strSubtitleEncoding.empty())
                text << "subtitle encoding=" << Escape(job.strSubtitleEncoding) << "\n";
        }
        if (job.crop.mode != CropChoice::Mode::Auto) text << "crop=" << CropChoiceText(job.crop) << "\n";
    }
    // Lets the loader tell a complete list from one that was cut off between two lines.
    text << "\nend of list\n";
    const std::string bytes = text.str();

    auto fail = [&](int err) {
        if (error) *error = SystemError(err);
        return false;
    };
    const std::filesystem::path target(path);
    std::error_code ec;
    // The result in ec is not looked at; if the folder is still missing, mkstemp fails and gives
    // the reason.
    if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path(), ec);
    std::string scratch = path + ".XXXXXX";
    const int fd = ::mkstemp(scratch.data());
    if (fd < 0) return fail(errno);
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A write of 0 bytes sets no errno, so it is reported as EIO instead of being tried
        // forever.
        if (n <= 0) {
            const int err = n < 0 ? errno : EIO;
            ::close(fd);
            ::unlink(scratch.c_str());
            return fail(err);
        }
        done += size_t(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        const int err = errno;
        ::unlink(scratch.c_str());
        return fail(err);
    }
    if (::rename(scratch.c_str(), path.c_str()) != 0) {
        // Saved before unlink, which may change errno.
        const int err = errno;
        ::unlink(scratch.c_str());
        return fail(err);
    }
    return true;
}

LoadedJobList LoadJobList(const std::string& path) {
    LoadedJobList result;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        // A missing file is the normal first start. Any other failure to open is reported as
        // damage, but nothing is moved aside, so strDamagedCopy stays empty.
        if (errno != ENOENT) {
            result.bFound = true;
            result.bDamaged = true;
            result.strError = SystemError(errno);
        }
        return result;
    }
    result.bFound = true;

    std::string line;
    std::string problem;
    bool ended = false;
    const bool ours = std::getline(in, line) && line == kHeader;
    if (!ours) problem = "it does not start with the job list's first line";

    bool inJob = false;
    bool jobBad = false;
    SavedJob job;
    // Closes the current job: it is added only if all its lines were good. The state is cleared in
    // either case, so a bad line outside a job does not spoil the next one.
    auto finishJob = [&] {
        if (inJob && !jobBad) result.jobs.push_back(job);
        inJob = false;
        jobBad = false;
        job = SavedJob();
    };
    int lineNumber = 1;
    while (ours && std::getline(in, line)) {
        ++lineNumber;
        if (ended) {
            // Jobs read before the end marker stay; the extra text only marks the file as damaged.
            if (!line.empty() && problem.empty()) problem = "text follows the end of the list";
            continue;
        }
        if (line.empty()) continue;
        // Tested before the search for '=', which this line does not have.
        if (line == "end of list") {
            finishJob();
            ended = true;
            continue;
        }
        const size_t eq = line.find('=');
        auto bad = [&](const char* what) {
            if (problem.empty()) problem = std::string(what) + " in line " + std::to_string(lineNumber);
            jobBad = true;
        };
        if (eq == std::string::npos) {
            bad("a line without a value");
            continue;
        }
        // Only the first '=' separates, so file names and titles may contain more. Nothing is
        // trimmed, so blanks at either end of a name are kept.
        const std::string key = line.substr(0, eq);
        const std::string value = line.substr(eq + 1);
        if (key == "file") {
            // The job before must be stored first, since finishJob also resets the fields that
            // this line begins to fill.
            finishJob();
            inJob = true;
            if (!Unescape(value, &job.strFile) || job.strFile.empty()) bad("a file name that cannot be read");
            continue;
        }
        if (!inJob) {
            bad("a value outside a job");
            continue;
        }
        if (key == "start") {
            if (!ParseNumber(value, &job.dStartTime)) bad("a start time that is not a number");
        } else if (key == "end") {
            if (!ParseNumber(value, &job.dEndTime)) bad("an end time that is not a number");
        } else if (key == "title") {
            if (!Unescape(value, &job.strTitle)) bad("a title that cannot be read");
        } else if (key == "thumb") {
            if (!Unescape(value, &job.strGrabbedThumb)) bad("a thumbnail name that cannot be read");
        } else if (key == "outcome") {
            if (!ParseOutcome(value, &job.outcome)) bad("an unknown outcome");
        } else if (key == "outcome text") {
            if (!Unescape(value, &job.strOutcomeText)) bad("an outcome that cannot be read");
        } else if (key == "output") {
            if (!Unescape(value, &job.strOutputFile)) bad("an output name that cannot be read");
        } else if (key == "audio stream" || key == "subtitle stream") {
            int n = 0;
            const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
            // -1 is allowed here, as it stands for the first audio stream or no subtitles. The
            // numbers per kind below start at 0 instead.
            if (ec != std::errc() || end != value.data() + value.size() || n < -1 || n > 9999) {
                bad("a stream number that is not one");
                continue;
            }
            (key == "audio stream" ? job.nAudioStream : job.nSubtitleStream) = n;
            job.bTracks = true;
            job.bStreamIndexes = true;
        } else if (key == "audio track" || key == "subtitle track") {
            int n = 0;
            const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
            if (ec != std::errc() || end != value.data() + value.size() || n < 0 || n > 9999) {
                bad("a stream number that is not one");
                continue;
            }
            (key == "audio track" ? job.nAudioNumber : job.nSubtitleNumber) = n;
            job.bTracks = true;
        } else if (key == "subtitle file") {
            if (!Unescape(value, &job.strSubtitleFile)) bad("a subtitle file name that cannot be read");
            job.bTracks = true;
        } else if (key == "crop") {
            if (!ParseCropChoice(value, &job.crop)) bad("a crop that is not one");
        } else if (key == "subtitle encoding") {
            if (!Unescape(value, &job.strSubtitleEncoding)) bad("a subtitle encoding that cannot be read");
            job.bTracks = true;
        } else {
            // An unknown key costs the whole job, so a new field in SaveJobList needs its branch
            // here too.
            bad("an unknown key");
        }
    }
    // A job cut off by the end of the file is kept if the lines it has are good; fields not
    // reached keep their defaults.
    if (!ended) finishJob();  // what was read of the last job
    if (problem.empty() && ours && !ended) problem = "the file ends before the end of the list";
    if (problem.empty()) return result;
    // Kept for the user: the next save must not destroy what is left of it.
    result.bDamaged = true;
    result.strError = problem;
    const std::string copy = path + ".damaged";
    // Replaces a damaged copy from an earlier time. If the rename fails, strDamagedCopy stays
    // empty and the file remains at path.
    if (::rename(path.c_str(), copy.c_str()) == 0) result.strDamagedCopy = copy;
    return result;
}
