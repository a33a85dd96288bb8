#include "cli/cli_transfer.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>

#include "app/model.h"
#include "platform/free_space.h"
#include "transfer/psp_copier.h"
#include "transfer/psp_detect.h"

namespace {

std::atomic<bool> g_cancel{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void OnTransferInterrupt(int) { g_cancel.store(true); }

std::string FileName(const std::string& path) { return std::filesystem::path(path).filename().string(); }

}  // namespace


const char* TransferHelpText() {
    return "transfer: copies the FILEs into the PSP's video folders on the detected PSP\n"
           "(the last removable drive holding MP_ROOT/100MNV01 or MP_ROOT/100ANV01) or on\n"
           "the drive mounted at MOUNTPOINT: H.264 files (MAQnnnnn.MP4/.THM) into\n"
           "MP_ROOT/100ANV01, all others into MP_ROOT/100MNV01 (created when missing).\n"
           "Files on the PSP are never replaced: a file whose number is taken in its folder\n"
           "is copied under the next free M4Vnnnnn or MAQnnnnn number, together with its\n"
           "MP4 or THM partner.\n"
           "  --device MOUNTPOINT    the PSP's mount point\n"
           "Ctrl-C stops the copy; the file being copied is removed.\n"
           "Exit status: 0 all copied, 1 a file could not be copied, 2 usage error or no PSP found.\n";
}

bool ParseTransferOptions(const std::vector<std::string>& args, TransferOptions* o, std::string* error) {
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (optionsEnded || a.size() < 2 || a[0] != '-') {
            o->files.push_back(a);
        } else if (a == "--") {
            optionsEnded = true;
        } else if (a == "--device") {
            if (i + 1 >= args.size() || args[i + 1].empty()) {
                *error = "option --device needs a mount point";
                return false;
            }
            o->strDevice = args[++i];
        } else if (a.rfind("--device=", 0) == 0 && a.size() > 9) {
            o->strDevice = a.substr(9);
        } else {
            *error = "unknown option " + a;
            return false;
        }
    }
    if (o->files.empty()) {
        *error = "no files to copy";
        return false;
    }
    return true;
}

int TransferToPsp(const std::vector<std::string>& files, const std::optional<std::string>& device,
                  const platform::DriveEnvironment& env) {
    std::string folder;
    if (device) {
        if (GetPathKind(*device) != 2) {
            std::fprintf(stderr, "tavelo-psp transfer: %s is not a folder\n", device->c_str());
            return 2;
        }
        folder = PspVideoFolder(*device);
        if (GetPathKind(folder) != 2) CreateFolderPath(folder);
        if (GetPathKind(folder) != 2) {
            std::fprintf(stderr, "tavelo-psp transfer: the folder %s could not be created\n", folder.c_str());
            return 1;
        }
    } else {
        folder = ScanForPsp(PspScanMode::Detect, env).strPspFolder;
        if (folder.empty()) {
            std::fprintf(stderr,
                         "tavelo-psp transfer: no PSP found: no removable drive holds %s.\n"
                         "Connect the PSP in USB mode, or name its mount point with --device.\n",
                         kPspVideoSubfolder);
            return 2;
        }
    }

    const TransferPlan plan = PlanPspTransfer(files, folder);
    for (const auto& [file, reason] : plan.skipped)
        std::fprintf(stderr, "tavelo-psp transfer: not copied: %s: %s\n", file.c_str(), reason.c_str());
    if (std::optional<uint64_t> available = platform::FreeSpaceBytes(folder)) {
        if (std::optional<uint64_t> missing = MissingSpace(plan, *available)) {
            std::fprintf(stderr,
                         "tavelo-psp transfer: the files do not fit on the PSP: they need %s, %s is free "
                         "(%s more is needed). Nothing was copied.\n",
                         FormatByteSize(plan.ullTotalBytes).c_str(), FormatByteSize(*available).c_str(),
                         FormatByteSize(*missing).c_str());
            return 1;
        }
    }

    std::printf("Copying to %s\n", folder.c_str());
    std::fflush(stdout);
    g_cancel = false;
    struct sigaction sa = {}, oldInt = {};
    sa.sa_handler = &OnTransferInterrupt;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESETHAND;  // a second Ctrl-C ends the program at once
    sigaction(SIGINT, &sa, &oldInt);

    int printed = 0;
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
    sigaction(SIGINT, &oldInt, nullptr);
    printDone(outcome.nCopied);

    switch (outcome.status) {
        case CopyOutcome::Status::Done:
            return plan.skipped.empty() ? 0 : 1;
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
    for (const std::string& a : args) {
        if (a == "--") break;
        if (a == "--help" || a == "-h") {
            std::printf("usage: tavelo-psp transfer [--device MOUNTPOINT] FILE...\n\n%s", TransferHelpText());
            return 0;
        }
    }
    TransferOptions options;
    std::string error;
    if (!ParseTransferOptions(args, &options, &error)) {
        std::fprintf(stderr, "tavelo-psp transfer: %s\nusage: tavelo-psp transfer [--device MOUNTPOINT] FILE...\n",
                     error.c_str());
        return 2;
    }
    return TransferToPsp(options.files, options.strDevice, env);
}
