// The videos of a folder as a library: each MP4 with its THM, its title,
// length, size and format, and what is worth knowing about it (a thumbnail
// without its video, a video stopped before its end, a video already on the
// PSP). The transfer window and `tavelo-psp list` show these rows; deleting
// from the PSP goes through here too. No window code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The formats a PSP video can have.
enum class LibraryVideoFormat {
    Unknown,  // not read (a THM without its video, a damaged file)
    Mpeg4,    // MPEG-4 Part 2 (M4Vnnnnn.MP4)
    Avc,      // H.264 (MAQnnnnn.MP4)
};

// "MPEG-4", "H.264", "" for Unknown.
const char* LibraryFormatText(LibraryVideoFormat format);

// One video (or a thumbnail left without its video).
struct LibraryRow {
    std::string strFolder;   // the folder holding the files, no trailing "/"
    std::string strMp4Name;  // "M4V00001.MP4"; empty: a THM without its video
    std::string strThmName;  // "M4V00001.THM"; empty: a video without its THM
    std::string strTitle;    // from the video's title box (UTF-8); empty when it has none
    std::string strDate;     // the title box's date as written there; empty when none
    double dLength = 0.0;    // seconds; 0 when unknown
    uint64_t ullMp4Size = 0;
    uint64_t ullThmSize = 0;
    LibraryVideoFormat format = LibraryVideoFormat::Unknown;

    // Marks.
    bool bThumbnailWithoutVideo = false;  // strMp4Name is empty
    bool bVideoWithoutThumbnail = false;  // strThmName is empty
    // Shorter than its source: a stop ended its conversion at dLength. Known
    // from the file's own record (convert/stopped_record.h) or the saved job
    // list's stopped jobs.
    bool bStopped = false;
    // The same bytes (MP4, and THM when there is one) are already on the
    // PSP; a copy leaves it out. Only for rows of a folder other than the PSP's.
    bool bOnPsp = false;
    std::string strOnPspName;  // the MP4's name on the PSP when bOnPsp

    // Whether a transfer list picks it at first: a whole video not yet on the
    // PSP (not stopped, not a lone thumbnail, not on the PSP).
    bool SelectedByDefault() const;
    // The full paths; empty when that file is missing.
    std::string Mp4Path() const;
    std::string ThmPath() const;
    // The name shown for the row: the MP4's, else the THM's.
    const std::string& Name() const;
    // MP4 and THM together.
    uint64_t TotalSize() const { return ullMp4Size + ullThmSize; }
};

// The marks as the lists show them, in this order, joined by ", ":
// kMarkNoVideo / kMarkNoThumbnail, "stopped at hh:mm:ss", kMarkOnPsp.
inline constexpr const char kMarkNoVideo[] = "thumbnail without its video";
inline constexpr const char kMarkNoThumbnail[] = "video without its thumbnail";
inline constexpr const char kMarkStoppedFormat[] = "stopped at %s";
inline constexpr const char kMarkOnPsp[] = "on the PSP";
std::vector<std::string> LibraryMarks(const LibraryRow& row);
std::string LibraryMarksText(const LibraryRow& row);

// "hh:mm:ss" of a length in seconds (whole seconds, rounded down).
std::string FormatLibraryLength(double seconds);

// What a listing compares each video with.
struct LibraryContext {
    // The saved job list (JobList.txt); empty: JobListFilePath(); "-": none.
    // Its records of stopped jobs and of each job's range tell a video that
    // is shorter than its source.
    std::string strJobList;
    // The PSP's drive root (the folder holding MP_ROOT); empty: none. Rows
    // whose MP4 (and THM) are there with the same bytes get bOnPsp.
    std::string strPspRoot;
    // For the PSP's rows: the output folder, whose stopped videos (by their
    // own record) mark their copies on the PSP as stopped too; empty: none.
    std::string strOutputFolder;
};

// The videos of one folder: every PSP-named MP4 and THM (M4Vnnnnn / MAQnnnnn,
// any letter case), paired by name, sorted by name. Other files are not
// listed. A folder that cannot be read gives no rows.
std::vector<LibraryRow> ListVideoFolder(const std::string& folder, const LibraryContext& context = {});

// The videos on a PSP: MP_ROOT/100MNV01 and MP_ROOT/100ANV01 below the
// drive root together (the MPEG-4 folder's rows first). No "on the PSP"
// marks; a video is stopped when it has the same bytes as a stopped output
// of the saved job list or of context.strOutputFolder.
std::vector<LibraryRow> ListPspVideos(const std::string& pspRoot, const LibraryContext& context = {});

// Whether two files hold the same bytes (size first, then content).
bool SameFileBytes(const std::string& a, const std::string& b);

// The row of the PSP holding the same video as `row` (same MP4 bytes, and
// the same THM bytes when both have one), or nullptr.
const LibraryRow* FindOnPsp(const LibraryRow& row, const std::vector<LibraryRow>& pspRows);

// The MP4 on the PSP that holds the same video as the MP4 at mp4Path: in
// the PSP folder its name goes to (PspFolderForFile of pspFolder, the
// MPEG-4 video folder), a PSP-named MP4 with the same bytes whose THM has
// the same bytes as the one beside mp4Path, when that one has a THM. Its
// full path, or "" when there is none. Only files of the same size are read.
std::string FindPspCopy(const std::string& mp4Path, const std::string& pspFolder);

// ---------------------------------------------------------------------------
// Deleting from the PSP.

struct LibraryDeleteOutcome {
    int nDeleted = 0;                 // names whose files are all gone
    std::vector<std::string> deleted; // the files removed (full paths)
    uint64_t ullFreedBytes = 0;       // their sizes in whole allocation units
    // Names refused or not (wholly) deleted, with the reason.
    std::vector<std::pair<std::string, std::string>> failed;
};

// Deletes videos from the PSP below `pspRoot`: each name (an MP4 or THM
// name of the PSP's form, M4Vnnnnn/MAQnnnnn with .MP4 or .THM, any case;
// no folder part) takes the MP4 and the THM of that number out of its video
// folder (MAQ: 100ANV01, M4V: 100MNV01). Any other name is refused; nothing
// outside the two video folders is ever touched, and links are not followed.
// The folders are flushed to the medium afterwards. `cluster`: the medium's
// allocation unit for ullFreedBytes (0 or 1: bytes).
LibraryDeleteOutcome DeleteFromPsp(const std::string& pspRoot, const std::vector<std::string>& names,
                                   uint64_t cluster = 0);

// What deleting these rows frees on a medium that allocates in `cluster`
// bytes (each file rounded up to whole units; 0 or 1: bytes), for the
// capacity chart before and after.
uint64_t LibraryFreedBytes(const std::vector<LibraryRow>& rows, uint64_t cluster = 0);
