#include "transfer/video_library.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "app/job_list_file.h"
#include "convert/stopped_record.h"
#include "engine/av_ptr.h"
#include "media/psp_title_box.h"
#include "platform/temp_folder.h"
#include "transfer/psp_copier.h"

namespace fs = std::filesystem;

namespace {

std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

std::string Upper(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
    return s;
}

std::string WithoutTrailingSlash(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

// A file's identity for matching the job list's records: its absolute,
// normalised path with links resolved where they exist.
std::string PathKey(const std::string& path) {
    std::error_code ec;
    fs::path p = fs::weakly_canonical(fs::path(path), ec);
    if (ec) p = fs::absolute(fs::path(path), ec).lexically_normal();
    return p.string();
}

// Length and video format of an MP4, from its header (nothing is decoded).
void ReadVideoFacts(const std::string& path, LibraryRow& row) {
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) return;
    const av::InputFormatPtr input(raw);
    int64_t longest = 0;  // microseconds
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVStream* st = input->streams[i];
        if (st->duration != AV_NOPTS_VALUE && st->duration > 0)
            longest = std::max(longest, av_rescale_q(st->duration, st->time_base, AV_TIME_BASE_Q));
        if (st->codecpar->codec_type != AVMEDIA_TYPE_VIDEO || row.format != LibraryVideoFormat::Unknown) continue;
        if (st->codecpar->codec_id == AV_CODEC_ID_MPEG4) row.format = LibraryVideoFormat::Mpeg4;
        if (st->codecpar->codec_id == AV_CODEC_ID_H264) row.format = LibraryVideoFormat::Avc;
    }
    if (input->duration != AV_NOPTS_VALUE && input->duration > 0) longest = std::max(longest, input->duration);
    row.dLength = static_cast<double>(longest) / AV_TIME_BASE;
}

// The saved job list read without touching it (the loader moves a damaged
// list aside, which a look at the library must never do): a copy of it is
// read from this process's temporary folder.
std::vector<SavedJob> ReadJobListCopy(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::ostringstream text;
    text << in.rdbuf();
    const std::string copy = platform::TempFilePath("library-job-list.txt");
    if (copy.empty()) return {};
    {
        std::ofstream out(copy, std::ios::binary | std::ios::trunc);
        if (!out) return {};
        out << text.str();
    }
    LoadedJobList loaded = LoadJobList(copy);
    std::remove(copy.c_str());
    if (!loaded.strDamagedCopy.empty()) std::remove(loaded.strDamagedCopy.c_str());
    return std::move(loaded.jobs);
}

// The MP4 files the saved job list records as stopped: path key -> the time
// the job's outcome names.
struct StoppedOutputs {
    std::map<std::string, std::string> byPath;
};

StoppedOutputs ReadStoppedOutputs(const LibraryContext& context) {
    StoppedOutputs stopped;
    if (context.strJobList == "-") return stopped;
    const std::string path = context.strJobList.empty() ? JobListFilePath() : context.strJobList;
    for (const SavedJob& job : ReadJobListCopy(path)) {
        if (job.outcome != JobOutcome::Stopped || job.strOutputFile.empty()) continue;
        stopped.byPath[PathKey(job.strOutputFile)] = job.strOutcomeText;
    }
    return stopped;
}

// The rows of one folder without the marks that need other folders; with
// `facts` false only names and sizes (no file is opened).
std::vector<LibraryRow> ReadFolder(const std::string& folderIn, bool facts = true) {
    const std::string folder = WithoutTrailingSlash(folderIn);
    std::vector<LibraryRow> rows;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return rows;
    const int fd = ::dirfd(dir);
    // Upper-case stem -> the row (names differing only in case count once,
    // as on the PSP's own file system).
    std::map<std::string, LibraryRow> byStem;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (!PspFileNumber(name)) continue;
        struct stat st;
        if (::fstatat(fd, name.c_str(), &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
        LibraryRow& row = byStem[Upper(name.substr(0, 8))];
        row.strFolder = folder;
        const bool video = Lower(name.substr(8)) == ".mp4";
        std::string& slot = video ? row.strMp4Name : row.strThmName;
        if (!slot.empty() && slot < name) continue;  // the same name twice in other cases: the first in order
        slot = name;
        (video ? row.ullMp4Size : row.ullThmSize) = static_cast<uint64_t>(st.st_size);
    }
    ::closedir(dir);
    for (auto& [stem, row] : byStem) {
        row.bThumbnailWithoutVideo = row.strMp4Name.empty();
        row.bVideoWithoutThumbnail = row.strThmName.empty();
        if (facts && !row.strMp4Name.empty()) {
            const std::string mp4 = row.Mp4Path();
            ReadVideoFacts(mp4, row);
            // The file's own record of a stop (where its file system keeps one).
            if (ReadStoppedAt(mp4)) row.bStopped = true;
            const PspTitleBox box = ReadPspTitleBox(mp4);
            if (box.found) {
                row.strTitle = box.title;
                row.strDate = box.date;
            }
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

void MarkStopped(std::vector<LibraryRow>& rows, const StoppedOutputs& stopped) {
    if (stopped.byPath.empty()) return;
    for (LibraryRow& row : rows)
        if (!row.strMp4Name.empty() && stopped.byPath.count(PathKey(row.Mp4Path()))) row.bStopped = true;
}

// Rows elsewhere (on the PSP) holding the same bytes as a stopped output
// are stopped too: the job list's stopped outputs and the videos of the
// output folder that carry their own record of a stop.
void MarkStoppedCopies(std::vector<LibraryRow>& rows, StoppedOutputs stopped, const std::string& outputFolder) {
    if (!outputFolder.empty())
        for (const LibraryRow& row : ReadFolder(outputFolder, false))
            if (!row.strMp4Name.empty() && ReadStoppedAt(row.Mp4Path())) stopped.byPath[PathKey(row.Mp4Path())];
    for (const auto& [path, text] : stopped.byPath) {
        struct stat st;
        if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        for (LibraryRow& row : rows)
            if (!row.bStopped && !row.strMp4Name.empty() && row.ullMp4Size == static_cast<uint64_t>(st.st_size) &&
                SameFileBytes(row.Mp4Path(), path))
                row.bStopped = true;
    }
}

uint64_t RoundUp(uint64_t bytes, uint64_t cluster) {
    if (cluster <= 1) return bytes;
    return (bytes + cluster - 1) / cluster * cluster;
}

}  // namespace

const char* LibraryFormatText(LibraryVideoFormat format) {
    switch (format) {
        case LibraryVideoFormat::Mpeg4:
            return "MPEG-4";
        case LibraryVideoFormat::Avc:
            return "H.264";
        case LibraryVideoFormat::Unknown:
            break;
    }
    return "";
}

bool LibraryRow::SelectedByDefault() const { return !strMp4Name.empty() && !bStopped && !bOnPsp; }
std::string LibraryRow::Mp4Path() const { return strMp4Name.empty() ? std::string() : strFolder + "/" + strMp4Name; }
std::string LibraryRow::ThmPath() const { return strThmName.empty() ? std::string() : strFolder + "/" + strThmName; }
const std::string& LibraryRow::Name() const { return strMp4Name.empty() ? strThmName : strMp4Name; }

std::string FormatLibraryLength(double seconds) {
    if (!(seconds > 0)) seconds = 0;
    const int64_t whole = static_cast<int64_t>(seconds);
    char text[32];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", static_cast<long long>(whole / 3600),
                  static_cast<long long>(whole / 60 % 60), static_cast<long long>(whole % 60));
    return text;
}

std::vector<std::string> LibraryMarks(const LibraryRow& row) {
    std::vector<std::string> marks;
    if (row.bThumbnailWithoutVideo) marks.emplace_back(kMarkNoVideo);
    if (row.bVideoWithoutThumbnail) marks.emplace_back(kMarkNoThumbnail);
    if (row.bStopped) {
        char text[64];
        std::snprintf(text, sizeof text, kMarkStoppedFormat, FormatLibraryLength(row.dLength).c_str());
        marks.emplace_back(text);
    }
    if (row.bOnPsp) marks.emplace_back(kMarkOnPsp);
    return marks;
}

std::string LibraryMarksText(const LibraryRow& row) {
    std::string text;
    for (const std::string& mark : LibraryMarks(row)) text += (text.empty() ? "" : ", ") + mark;
    return text;
}

bool SameFileBytes(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0 || !S_ISREG(sa.st_mode) || !S_ISREG(sb.st_mode))
        return false;
    if (sa.st_size != sb.st_size) return false;
    if (sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino) return true;
    std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
    if (!fa || !fb) return false;
    std::vector<char> ba(1 << 16), bb(1 << 16);
    for (;;) {
        fa.read(ba.data(), static_cast<std::streamsize>(ba.size()));
        fb.read(bb.data(), static_cast<std::streamsize>(bb.size()));
        const std::streamsize na = fa.gcount(), nb = fb.gcount();
        if (na != nb || std::memcmp(ba.data(), bb.data(), static_cast<size_t>(na)) != 0) return false;
        if (na == 0 || fa.eof() || fb.eof()) return fa.eof() == fb.eof();
    }
}

namespace {

// Whether two paths name the very same file.
bool SameFile(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

}  // namespace

const LibraryRow* FindOnPsp(const LibraryRow& row, const std::vector<LibraryRow>& pspRows) {
    if (row.strMp4Name.empty()) return nullptr;
    for (const LibraryRow& psp : pspRows) {
        if (psp.strMp4Name.empty() || psp.ullMp4Size != row.ullMp4Size) continue;
        // The PSP's own folder listed as a folder: a file is not its own copy.
        if (SameFile(row.Mp4Path(), psp.Mp4Path())) continue;
        // A pair is on the PSP with its thumbnail: one that is missing there
        // or differs still has to go.
        if (!row.strThmName.empty() && (psp.strThmName.empty() || psp.ullThmSize != row.ullThmSize)) continue;
        if (!SameFileBytes(row.Mp4Path(), psp.Mp4Path())) continue;
        if (!row.strThmName.empty() && !SameFileBytes(row.ThmPath(), psp.ThmPath())) continue;
        return &psp;
    }
    return nullptr;
}

std::string FindPspCopy(const std::string& mp4Path, const std::string& pspFolder) {
    const fs::path source(mp4Path);
    const std::string name = source.filename().string();
    if (!PspFileNumber(name) || Lower(source.extension().string()) != ".mp4") return {};
    // The source as a row of its own folder (its THM found in any case).
    LibraryRow row;
    for (LibraryRow& r : ReadFolder(source.parent_path().empty() ? "." : source.parent_path().string(), false))
        if (r.strMp4Name == name) row = std::move(r);
    if (row.strMp4Name.empty()) return {};
    const std::vector<LibraryRow> there = ReadFolder(PspFolderForFile(pspFolder, name), false);
    const LibraryRow* copy = FindOnPsp(row, there);
    return copy ? copy->Mp4Path() : std::string();
}

std::vector<LibraryRow> ListVideoFolder(const std::string& folder, const LibraryContext& context) {
    std::vector<LibraryRow> rows = ReadFolder(folder);
    MarkStopped(rows, ReadStoppedOutputs(context));
    if (!context.strPspRoot.empty()) {
        // Only names and sizes of the PSP's files: a file is read only when
        // its size matches.
        const std::vector<LibraryRow> psp = ReadFolder(PspVideoFolder(context.strPspRoot), false);
        std::vector<LibraryRow> avc = ReadFolder(PspAvcFolderBeside(PspVideoFolder(context.strPspRoot)), false);
        std::vector<LibraryRow> all = psp;
        all.insert(all.end(), avc.begin(), avc.end());
        for (LibraryRow& row : rows) {
            if (const LibraryRow* there = FindOnPsp(row, all)) {
                row.bOnPsp = true;
                row.strOnPspName = there->strMp4Name;
            }
        }
    }
    return rows;
}

std::vector<LibraryRow> ListPspVideos(const std::string& pspRoot, const LibraryContext& context) {
    const std::string mpeg4 = PspVideoFolder(pspRoot);
    std::vector<LibraryRow> rows = ReadFolder(mpeg4);
    std::vector<LibraryRow> avc = ReadFolder(PspAvcFolderBeside(mpeg4));
    rows.insert(rows.end(), std::make_move_iterator(avc.begin()), std::make_move_iterator(avc.end()));
    const StoppedOutputs stopped = ReadStoppedOutputs(context);
    MarkStopped(rows, stopped);
    MarkStoppedCopies(rows, stopped, context.strOutputFolder);
    return rows;
}

uint64_t LibraryFreedBytes(const std::vector<LibraryRow>& rows, uint64_t cluster) {
    uint64_t freed = 0;
    for (const LibraryRow& row : rows) {
        if (!row.strMp4Name.empty()) freed += RoundUp(row.ullMp4Size, cluster);
        if (!row.strThmName.empty()) freed += RoundUp(row.ullThmSize, cluster);
    }
    return freed;
}

namespace {

// A folder below `parentFd` opened without following a link.
int OpenFolderAt(int parentFd, const char* name) {
    return ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Opens MP_ROOT/<folder> below the root, each step without following a
// link and in any letter case (the PSP's file system ignores case, a copy
// of it on another file system may not).
int OpenPspSubfolder(const std::string& root, const std::string& subfolder) {
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    for (const std::string& part : {std::string("MP_ROOT"), subfolder}) {
        int next = OpenFolderAt(fd, part.c_str());
        if (next < 0 && errno == ENOENT) {
            // Look for the name in another case.
            const int listFd = ::dup(fd);
            DIR* dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
            if (!dir && listFd >= 0) ::close(listFd);
            if (dir) {
                while (const dirent* entry = ::readdir(dir))
                    if (Upper(entry->d_name) == part) {
                        next = OpenFolderAt(fd, entry->d_name);
                        break;
                    }
                ::closedir(dir);
            }
        }
        ::close(fd);
        if (next < 0) return -1;
        fd = next;
    }
    return fd;
}

}  // namespace

LibraryDeleteOutcome DeleteFromPsp(const std::string& pspRoot, const std::vector<std::string>& names,
                                   uint64_t cluster) {
    LibraryDeleteOutcome outcome;
    // Folder -> (upper-case stem -> the name the user gave), in the order given.
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> wanted;
    std::set<std::string> seen;
    for (const std::string& given : names) {
        std::string name = given;
        if (name.size() == 8) name += ".MP4";  // a bare stem names its pair
        if (name.find('/') != std::string::npos || !PspFileNumber(name)) {
            outcome.failed.emplace_back(given, "not a PSP video name (M4Vnnnnn or MAQnnnnn with .MP4 or .THM)");
            continue;
        }
        const std::string stem = Upper(name.substr(0, 8));
        if (!seen.insert(stem).second) continue;
        const std::string folder = fs::path(stem.rfind("MAQ", 0) == 0 ? kPspAvcSubfolder : kPspVideoSubfolder)
                                       .filename()
                                       .string();
        wanted[folder].emplace_back(stem, given);
    }
    for (const auto& [folder, stems] : wanted) {
        const int fd = OpenPspSubfolder(pspRoot, folder);
        if (fd < 0) {
            const std::string reason = errno == ENOENT ? "not on the PSP" : std::strerror(errno);
            for (const auto& [stem, given] : stems) outcome.failed.emplace_back(given, reason);
            continue;
        }
        // The folder's names per upper-case stem.
        std::map<std::string, std::vector<std::string>> present;
        if (const int listFd = ::dup(fd); listFd >= 0) {
            if (DIR* dir = ::fdopendir(listFd)) {
                while (const dirent* entry = ::readdir(dir)) {
                    const std::string name = entry->d_name;
                    if (PspFileNumber(name)) present[Upper(name.substr(0, 8))].push_back(name);
                }
                ::closedir(dir);
            } else {
                ::close(listFd);
            }
        }
        bool removedAny = false;
        for (const auto& [stem, given] : stems) {
            auto found = present.find(stem);
            if (found == present.end()) {
                outcome.failed.emplace_back(given, "not on the PSP");
                continue;
            }
            std::string problem;
            for (const std::string& name : found->second) {
                struct stat st;
                if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
                if (!S_ISREG(st.st_mode)) {
                    if (problem.empty()) problem = name + " is not a file";
                    continue;
                }
                if (::unlinkat(fd, name.c_str(), 0) != 0) {
                    if (problem.empty()) problem = name + ": " + std::strerror(errno);
                    continue;
                }
                removedAny = true;
                outcome.deleted.push_back(WithoutTrailingSlash(pspRoot) + "/MP_ROOT/" + folder + "/" + name);
                outcome.ullFreedBytes += RoundUp(static_cast<uint64_t>(st.st_size), cluster);
            }
            if (problem.empty())
                ++outcome.nDeleted;
            else
                outcome.failed.emplace_back(given, problem);
        }
        // The removals reach the medium before the caller says they are done.
        if (removedAny) ::fsync(fd);
        ::close(fd);
    }
    return outcome;
}
