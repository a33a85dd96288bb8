/*
 * Runs the transfer command from argument parsing to exit status. RunTransferCommand answers a
 * help request or parses the options, then hands over to TransferToPsp, which finds the target
 * folder, builds a plan, drops unfit files from it, checks the space, makes folders and copies.
 * The signal handler and the copier share g_cancel, the one way a signal reaches a running copy.
 * While a transfer runs, a LibraryLinesToLog object sends the media libraries' messages to a log
 * file. EjectPsp and PspRootFor have no transfer state of their own and can be called by
 * themselves.
 */
#include "cli/cli_transfer.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <optional>

extern "C" {
#include <libavutil/log.h>
}

#include "app/model.h"
#include "cli/cli_library.h"
#include "cli/stop_signals.h"
#include "platform/free_space.h"
#include "platform/safe_remove.h"
#include "platform/temp_folder.h"
#include "transfer/psp_copier.h"
#include "transfer/psp_detect.h"

namespace {

std::atomic<bool> g_cancel{false};
// A signal handler may touch an atomic only when it is lock-free; a lock held by the interrupted
// thread would hang the handler.
static_assert(std::atomic<bool>::is_always_lock_free);

// Does nothing but set the flag, since printing or removing files is not allowed in a signal
// handler. TransferToPsp does the cleaning up and reporting after the copier returns.
extern "C" void OnTransferInterrupt(int) { g_cancel.store(true); }

// The libraries' own lines (a check opening a damaged file, say) go to the
// log of this run, "transfer-<pid>.log" in the private temporary folder,
// never to the terminal, where only this command's lines belong.
FILE* g_libraryLog = nullptr;

extern "C" void OnLibraryLine(void* avcl, int level, const char* format, va_list args) {
    // libavutil passes lines of every level to a custom callback, so the level has to be filtered
    // here.
    if (level > av_log_get_level()) return;
    char line[1024];
    int prefix = 1;
    av_log_format_line(avcl, level, format, args, line, sizeof line, &prefix);
    // The log is opened at the first line that passes the filter, so a quiet run leaves no file.
    // When it can't be opened the line is dropped and the next one tries again.
    if (!g_libraryLog) {
        const std::string root = platform::PrivateTempRoot();
        if (root.empty()) return;
        const std::string path = root + "transfer-" + std::to_string(static_cast<long>(::getpid())) + ".log";
        // Appends, and closes the descriptor in any program started from here ("e").
        g_libraryLog = std::fopen(path.c_str(), "ae");
        if (!g_libraryLog) return;
    }
    std::fputs(line, g_libraryLog);
    // Flushed line by line, so the log is complete even when a signal ends the process.
    std::fflush(g_libraryLog);
}

}  // namespace

LibraryLinesToLog::LibraryLinesToLog() { av_log_set_callback(&OnLibraryLine); }

LibraryLinesToLog::~LibraryLinesToLog() {
    // The callback goes back before the file is closed; the other way round, a late line could be
    // written to a closed file.
    av_log_set_callback(&av_log_default_callback);
    if (g_libraryLog) std::fclose(g_libraryLog);
    g_libraryLog = nullptr;
}


const char* TransferHelpText() {
    // Built once and kept for the life of the process, so the pointer returned below stays valid.
    static const std::string text = [] {
        const char* transfer = "transfer: copies the FILEs into the PSP's video folders on the detected PSP\n"
           "(the last removable drive holding MP_ROOT/100MNV01 or MP_ROOT/100ANV01) or on\n"
           "the drive mounted at MOUNTPOINT, which must hold a PSP folder (PSP or MP_ROOT):\n"
           "H.264 files (MAQnnnnn.MP4/.THM) into MP_ROOT/100ANV01, all others into\n"
           "MP_ROOT/100MNV01 (each created when a file goes into it). Files on the PSP are never replaced: a\n"
           "file whose number is taken in its folder is copied under the next free M4Vnnnnn\n"
           "or MAQnnnnn number, together with its MP4 or THM partner. Every file is checked\n"
           "first: a name other than M4Vnnnnn / MAQnnnnn with .MP4 or .THM, an MP4 that is\n"
           "not a whole PSP video (\"not a video file\", \"not playable on a PSP: the index box is\n"
           "missing\") or a THM that is not a 160 x 120 JPEG is not copied (with its reason),\n"
           "and the THM of a refused MP4 stays back with it; the others are. The libraries'\n"
           "own messages go to a log file. The free space is counted in the medium's\n"
           "allocation units. A video whose same bytes (MP4, and its THM) are on the PSP\n"
           "already is not copied again. Every file is flushed to the medium before it\n"
           "counts as copied.\n"
           "  --device MOUNTPOINT    the PSP's mount point\n"
           "  --force                with --device: copy even when it holds no PSP folder\n"
           "  --eject                after the copy, unmount the PSP's drive and power it off\n"
           "                         (through the UDisks2 disk service) and say when the\n"
           "                         cable can be pulled, or which program keeps it busy\n"
           "Ctrl-C, SIGTERM and SIGHUP stop the copy; the file being copied is removed.\n"
           "Hidden copies a stopped transfer left on the PSP are removed by the next one.\n"
           "Exit status: 0 all copied, 1 a file was refused or could not be copied (or the\n"
           "PSP could not be removed), 2 usage error, no PSP found, or a device without a\n"
           "PSP folder.\n"
           "\n";
        return std::string(transfer) + LibraryHelpText();
    }();
    return text.c_str();
}

// Looks at the direct entries only. A folder that is missing or can't be read gives false, because
// the iterator reports through ec instead of throwing.
bool LooksLikePspRoot(const std::string& folder) {
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        // The names are compared in upper case, so "psp" and "Mp_Root" match too. The cast to
        // unsigned char is needed because toupper is undefined for negative values.
        for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        std::error_code kind;
        if ((name == "PSP" || name == "MP_ROOT") && it->is_directory(kind)) return true;
    }
    return false;
}

// Fills *o as it goes, so after a false return it may hold part of the arguments. A repeated
// --device replaces the earlier one.
bool ParseTransferOptions(const std::vector<std::string>& args, TransferOptions* o, std::string* error) {
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // A lone "-" and an empty argument count as file names, as does everything after "--".
        if (optionsEnded || a.size() < 2 || a[0] != '-') {
            o->files.push_back(a);
        } else if (a == "--") {
            optionsEnded = true;
        } else if (a == "--device") {
            if (i + 1 >= args.size() || args[i + 1].empty()) {
                *error = "option --device needs a mount point";
                return false;
            }
            // Takes the next argument whatever it looks like, even one that begins with a dash.
            o->strDevice = args[++i];
        } else if (a.rfind("--device=", 0) == 0 && a.size() > 9) {
            // "--device=" is 9 characters long, so "--device=/mnt/psp" gives "/mnt/psp". With
            // nothing after the sign, it ends up as an unknown option.
            o->strDevice = a.substr(9);
        } else if (a == "--force") {
            o->bForce = true;
        } else if (a == "--eject") {
            o->bEject = true;
        } else {
            *error = "unknown option " + a;
            return false;
        }
    }
    if (o->files.empty()) {
        *error = "no files to copy";
        return false;
    }
    // Checked after the loop because --force may stand before --device.
    if (o->bForce && !o->strDevice) {
        *error = "--force is used with --device";
        return false;
    }
    return true;
}

std::string PspRootFor(const std::optional<std::string>& device, const platform::DriveEnvironment& env) {
    // A given device is returned as it is, without a look at whether it exists.
    if (device) return *device;
    const PspScanResult scan = ScanForPsp(PspScanMode::Detect, env);
    if (scan.strPspFolder.empty() || scan.nSelected < 0 || scan.nSelected >= static_cast<int>(scan.entries.size()))
        return {};
    return scan.entries[static_cast<size_t>(scan.nSelected)].strRoot;
}

bool EjectPsp(const std::string& root, const char* command) {
    std::printf("Removing the PSP at %s safely\n", root.c_str());
    std::fflush(stdout);
    const platform::SafeRemoveResult removed = platform::SafelyRemoveDrive(root);
    if (removed.bOk) {
        std::printf("%s\n", removed.strMessage.c_str());
        std::fflush(stdout);
        return true;
    }
    std::fprintf(stderr, "tavelo-psp %s: %s\n", command, removed.strMessage.c_str());
    return false;
}

int TransferToPsp(const std::vector<std::string>& files, const std::optional<std::string>& device,
                  const platform::DriveEnvironment& env, bool force, bool eject) {
    // Must live until the function returns: the file checks as well as the copy may make the
    // libraries print.
    const LibraryLinesToLog libraryLines;
    std::string folder;
    std::string root = device.value_or(std::string());
    int newFolders = 0;
    if (device) {
        // Kind 2 is an existing folder.
        if (GetPathKind(*device) != 2) {
            std::fprintf(stderr, "tavelo-psp transfer: %s is not a folder\n", device->c_str());
            return 2;
        }
        if (!force && !LooksLikePspRoot(*device)) {
            std::fprintf(stderr,
                         "tavelo-psp transfer: %s does not look like a PSP: it holds no PSP or MP_ROOT folder.\n"
                         "Name the PSP's mount point, or give --force to copy there all the same.\n",
                         device->c_str());
            return 2;
        }
        // Its folders are made when a file goes into them.
        folder = PspVideoFolder(*device);
    } else {
        const PspScanResult scan = ScanForPsp(PspScanMode::Detect, env);
        folder = scan.strPspFolder;
        // The root serves only the eject; the copy itself works with the folder.
        if (scan.nSelected >= 0 && scan.nSelected < static_cast<int>(scan.entries.size()))
            root = scan.entries[static_cast<size_t>(scan.nSelected)].strRoot;
        if (folder.empty()) {
            std::fprintf(stderr,
                         "tavelo-psp transfer: no PSP found: no removable drive holds %s.\n"
                         "Connect the PSP in USB mode, or name its mount point with --device.\n",
                         kPspVideoSubfolder);
            return 2;
        }
    }

    // What a stopped or cut-off copy left on the medium goes first.
    RemovePspCopyLeftovers(folder);
    TransferPlan plan = PlanPspTransfer(files, folder);
    RefuseNonPspFiles(plan);
    // Counted after the refusals, so that the space check matches what is left to copy.
    newFolders += FoldersToMake(plan);
    for (const auto& [file, reason] : plan.skipped)
        std::fprintf(stderr, "tavelo-psp transfer: not copied: %s: %s\n", file.c_str(), reason.c_str());
    for (const auto& [file, there] : plan.alreadyOnPsp)
        std::printf("%s is on the PSP already as %s: not copied again\n", file.c_str(), there.c_str());
    // With --device the video folder may not exist yet; the mount point then stands in for it, as
    // free space can't be read from a missing path.
    const std::string medium = GetPathKind(folder) == 2 ? folder : device.value_or(folder);
    // When the free space can't be read the check is skipped, and a full medium shows up as a
    // failed copy. An unknown allocation unit becomes 1, which means plain byte counts.
    if (std::optional<uint64_t> available = platform::FreeSpaceBytes(medium)) {
        const uint64_t cluster = platform::AllocationUnitBytes(medium).value_or(1);
        if (std::optional<uint64_t> missing = MissingSpace(plan, *available, cluster, newFolders)) {
            std::fprintf(stderr,
                         "tavelo-psp transfer: the files do not fit on the PSP: they need %s, %s is free "
                         "(%s more is needed). Nothing was copied.\n",
                         FormatByteSize(PlanAllocatedBytes(plan, cluster, newFolders)).c_str(),
                         FormatByteSize(*available).c_str(), FormatByteSize(*missing).c_str());
            return 1;
        }
    }

    // Each folder a file goes to, in the order of the files.
    std::vector<std::string> used;
    for (const PlannedCopy& item : plan.items) {
        // Cuts the file name off: "/mnt/psp/MP_ROOT/100MNV01/M4V00001.MP4" gives
        // "/mnt/psp/MP_ROOT/100MNV01".
        const std::string target = item.strTarget.substr(0, item.strTarget.rfind('/'));
        if (std::find(used.begin(), used.end(), target) == used.end()) used.push_back(target);
    }
    std::string heading = used.empty() ? folder : used[0];
    // Joins the names for reading: a, b and c become "a, b and c", two become "a and b".
    for (size_t i = 1; i < used.size(); ++i) heading += (i + 1 == used.size() ? " and " : ", ") + used[i];
    // The folders named with --device are made now, and only those a file
    // goes into.
    for (const std::string& f : used) {
        // A detected PSP is left as found; only a device named by the user gets missing folders.
        if (!device || GetPathKind(f) == 2) continue;
        if (std::string reason = CreateFolderPathReason(f); !reason.empty()) {
            std::fprintf(stderr, "tavelo-psp transfer: the folder %s could not be created: %s\n", f.c_str(),
                         reason.c_str());
            return 1;
        }
    }
    std::printf("Copying to %s\n", heading.c_str());
    std::fflush(stdout);
    // Cleared before the handlers go in; afterwards it could wipe out a signal that had just
    // arrived.
    g_cancel = false;
    // Held in an optional so that the handlers can be taken out right after the copy, not at the
    // end of the function.
    std::optional<StopSignals> signals(std::in_place, &OnTransferInterrupt);

    int printed = 0;
    // Prints the items finished since the last call. Reports of 0, 1, 1 and 3 files done print
    // nothing, item 0, nothing, then items 1 and 2, so repeated reports do no harm.
    auto printDone = [&](int upTo) {
        for (; printed < upTo; ++printed) {
            const PlannedCopy& item = plan.items[printed];
            std::printf("%s -> %s%s\n", item.strSource.c_str(), item.strTarget.c_str(),
                        item.bCompanion ? "  (its partner, to keep the pair)"
                        : item.bRenamed ? "  (its name was taken on the PSP)"
                                        : "");
        }
        std::fflush(stdout);
    };
    const CopyOutcome outcome =
        CopyPlannedFiles(plan, g_cancel, [&](const CopyProgress& p) { printDone(p.nFilesDone); });
    // From here nothing reads g_cancel, so Ctrl-C must have its former effect again.
    signals.reset();
    // Catches files that finished after the last progress report, also when the copy was stopped
    // or failed.
    printDone(outcome.nCopied);
    // A hidden copy the copier could not remove (the medium went away) is
    // tried again now; the next transfer tries once more.
    RemovePspCopyLeftovers(folder);

    switch (outcome.status) {
        case CopyOutcome::Status::Done:
            // Every file is flushed to the medium by now; removing the drive
            // also unmounts it, so nothing is left in the system's buffers.
            if (eject && !EjectPsp(root, "transfer")) return 1;
            // Refused files make the status 1 although the rest were copied; files already on the
            // PSP do not.
            return plan.skipped.empty() ? 0 : 1;
        // A stopped or failed copy leaves the drive mounted, even with --eject.
        case CopyOutcome::Status::Cancelled:
            std::fprintf(stderr, "tavelo-psp transfer: stopped; %d of %zu files were copied\n", outcome.nCopied,
                         plan.items.size());
            return 1;
        case CopyOutcome::Status::Failed:
            std::fprintf(stderr, "tavelo-psp transfer: %s\n", outcome.strMessage.c_str());
            return 1;
    }
    return 1;
}

int RunTransferCommand(const std::vector<std::string>& args, const platform::DriveEnvironment& env) {
    // Help is looked for before parsing, so it works beside wrong or missing arguments. The search
    // ends at "--", after which "-h" is a file name.
    for (const std::string& a : args) {
        if (a == "--") break;
        if (a == "--help" || a == "-h") {
            std::printf("usage: tavelo-psp transfer [--device MOUNTPOINT [--force]] [--eject] FILE...\n\n%s", TransferHelpText());
            return 0;
        }
    }
    TransferOptions options;
    std::string error;
    if (!ParseTransferOptions(args, &options, &error)) {
        std::fprintf(stderr, "tavelo-psp transfer: %s\nusage: tavelo-psp transfer [--device MOUNTPOINT [--force]] [--eject] FILE...\n",
                     error.c_str());
        return 2;
    }
    return TransferToPsp(options.files, options.strDevice, env, options.bForce, options.bEject);
}
