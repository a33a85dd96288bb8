// Copying converted files into the PSP's video folder: the plan (which
// file goes under which name) and the copy itself. No window code here: the
// transfer dialog and `tavelo-psp transfer` both drive these.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// The PSP's video folder below a drive root.
inline constexpr const char kPspVideoSubfolder[] = "MP_ROOT/100MNV01";
std::string PspVideoFolder(const std::string& root);

// The PSP keeps H.264 videos (MAQnnnnn.MP4) in a folder of their own beside
// the MPEG-4 one: "MP_ROOT/100ANV01".
inline constexpr const char kPspAvcSubfolder[] = "MP_ROOT/100ANV01";
// The H.264 folder that goes with a PSP video folder ".../MP_ROOT/100MNV01".
std::string PspAvcFolderBeside(const std::string& pspFolder);
// The folder of the PSP a file goes to: the H.264 folder for a "MAQ" name,
// the given PSP video folder for every other file.
std::string PspFolderForFile(const std::string& pspFolder, const std::string& fileName);

// The number of a PSP-style name "M4Vnnnnn.MP4" / "M4Vnnnnn.THM" or
// "MAQnnnnn.MP4" / "MAQnnnnn.THM" (any letter case); nothing for any other
// name.
std::optional<int> PspFileNumber(const std::string& name);

struct PlannedCopy {
    std::string strSource;      // the file to copy
    std::string strTarget;      // full path in the PSP folder
    uint64_t ullSize = 0;
    bool bRenamed = false;      // its own name was taken in the PSP folder (or by its pair)
    bool bCompanion = false;    // not chosen: brought along to stay its renamed partner's pair
};

struct TransferPlan {
    std::vector<PlannedCopy> items;  // in the order given, companions right after their partner
    uint64_t ullTotalBytes = 0;
    // Chosen files that are not readable regular files, with the reason.
    std::vector<std::pair<std::string, std::string>> skipped;
    // Chosen files whose video is on the PSP already (the same bytes), with
    // the PSP's file: they are not copied again.
    std::vector<std::pair<std::string, std::string>> alreadyOnPsp;
};

// Decides every target name. Each file goes to its folder on the PSP
// (PspFolderForFile: "MAQ" files to the H.264 folder, all others to
// pspFolder). Existing files in that folder are never
// replaced: an MP4/THM whose number is taken there (either file of the pair
// exists) goes under the next free number of its own prefix ("M4Vnnnnn",
// "MAQnnnnn") after its own, and its
// partner of the same name with the other extension (chosen too, or lying
// beside it in its folder) goes under the same new number. Any other file
// whose name is taken gets " (2)", " (3)", ... before its extension.
// Names are compared without regard to letter case, as the PSP's FAT does.
// A chosen MP4 whose pair is on the PSP already (FindPspCopy: the same
// MP4 bytes, and the same THM bytes when it has a THM) goes to alreadyOnPsp
// instead, and so does its THM when that is chosen too.
TransferPlan PlanPspTransfer(const std::vector<std::string>& sources, const std::string& pspFolder);

// The space the plan takes on a medium that allocates in units of
// `cluster` bytes: every file rounded up to whole units, plus the entries of
// the new names in the video folder (32 bytes each, 64 for a long name) in
// whole units, plus one unit for each folder that must be made
// (`newFolders`). A cluster of 0 or 1 counts bytes.
uint64_t PlanAllocatedBytes(const TransferPlan& plan, uint64_t cluster, int newFolders = 0);

// How many more bytes the plan needs than `available` (PlanAllocatedBytes);
// nothing when it fits.
std::optional<uint64_t> MissingSpace(const TransferPlan& plan, uint64_t available, uint64_t cluster = 1,
                                     int newFolders = 0);

// Why a file may not go to the PSP, or "" when it may: its name must be a
// PSP name (M4Vnnnnn.MP4 / M4Vnnnnn.THM, as the PSP lists only those), an
// MP4 must be a whole PSP video (the output check: brand, MPEG-4 video, AAC
// sound at 24000 Hz, an index), a THM a 160 x 120 JPEG picture.
std::string PspTransferProblem(const std::string& path);

// Takes every planned file that PspTransferProblem refuses out of the plan
// (into `skipped`, with its reason); nothing else is held back.
void RefuseNonPspFiles(TransferPlan& plan);

// Removes the hidden copies of this program left in folder by a copy whose
// process no longer runs (and this process's own). Returns how many.
int RemoveCopyLeftovers(const std::string& folder);

// RemoveCopyLeftovers in both video folders of a PSP: pspFolder (MPEG-4)
// and the H.264 folder beside it.
int RemovePspCopyLeftovers(const std::string& pspFolder);

// How many folders the copy must make for the plan's targets (a missing
// H.264 folder, say): each missing folder on the way counted once.
int FoldersToMake(const TransferPlan& plan);

// "%.2f GB" / "%.2f MB" / "%.2f KB" by the same limits as the capacity chart.
std::string FormatByteSize(uint64_t bytes);

// Speed and time left of a copy so far: "5.00 MB/s" and "00:01:05"; both
// "--" until a rate can be told.
struct TransferRateText {
    std::string strSpeed;
    std::string strTimeLeft;
};
TransferRateText FormatTransferRate(uint64_t bytesDone, uint64_t bytesTotal, double elapsedSeconds);

// ---------------------------------------------------------------------------
// The copy.

struct CopyProgress {
    uint64_t ullBytesDone = 0;
    uint64_t ullBytesTotal = 0;
    int nFilesDone = 0;
    int nFileCount = 0;
    std::string strCurrent;  // file name being copied
};

enum class CopyError { None, MediumFull, MediumRemoved, ReadOnly, SourceUnreadable, NameTaken, Other };

struct CopyOutcome {
    enum class Status { Done, Cancelled, Failed } status = Status::Done;
    int nCopied = 0;                   // the first nCopied items of the plan are in place
    CopyError error = CopyError::None;
    int nErrno = 0;
    std::string strFailedSource;
    std::string strMessage;            // for the user; empty unless failed
};

// The message shown for a failed copy of `source`.
std::string CopyErrorText(CopyError error, const std::string& source, int err);

// The sort of failure an errno of a write into the PSP folder means.
CopyError ClassifyWriteError(int err);

struct CopyHooks {
    // Writes to the target file; ::write unless a test stands in for it.
    std::function<ssize_t(int fd, const void* data, size_t size)> write;
    size_t nChunkBytes = 1 << 20;
    // Flushes a file or folder to the medium; ::fsync unless a test stands in.
    std::function<int(int fd)> sync;
};

// Copies the plan's items in order; the H.264 folder is made when the PSP
// has none yet (its MP_ROOT being there). Each file is written under a hidden
// temporary name in the PSP folder, flushed to the medium and only then
// renamed to its final name, so no final name ever holds a partial file;
// the folder is flushed after the rename (and its parent after a folder is
// made), so a file counts as copied only once its data and its name are on
// the medium. A flush that fails fails the copy.
// `cancel` is checked between chunks; a cancel or a failure removes the
// file in progress and stops (files already copied stay). `progress` is
// called after every chunk and file, on the calling thread.
CopyOutcome CopyPlannedFiles(const TransferPlan& plan, const std::atomic<bool>& cancel,
                             const std::function<void(const CopyProgress&)>& progress = {},
                             const CopyHooks& hooks = {});
