/*
 * Prepares the copy of a finished batch to the PSP and afterwards words its result for the user.
 * Preparing finds the PSP, plans the names, drops refused files and counts the room, stopping at
 * the first step that leaves nothing to do; the status tells where it stopped. The summary needs
 * the same plan that was copied, because it names the copied files by their place in it.
 */
#include "transfer/send_to_psp.h"

#include "convert/batch.h"
#include "platform/free_space.h"
#include "transfer/psp_detect.h"

namespace {

std::string FileName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::vector<std::string> ConvertedPairFiles(const std::vector<BatchJobResult>& results) {
    std::vector<std::string> files;
    for (const BatchJobResult& r : results) {
        // A job without a converted video is passed over first, so a THM never goes without its
        // MP4 and always follows it.
        if (r.outcome != BatchJobResult::Outcome::Converted || r.strOutputFile.empty()) continue;
        files.push_back(r.strOutputFile);
        if (r.bThumbnailExists && !r.strThmFile.empty()) files.push_back(r.strThmFile);
    }
    return files;
}

SendToPspPlan PrepareSendToPsp(const std::vector<std::string>& files, const platform::DriveEnvironment& env,
                               const FreeSpaceQuery& freeSpace) {
    SendToPspPlan out;
    if (files.empty()) return out;
    // Detection also writes: it makes missing video folders on the PSP media it finds, before it
    // is known whether the files fit.
    out.strPspFolder = ScanForPsp(PspScanMode::Detect, env).strPspFolder;
    if (out.strPspFolder.empty()) {
        out.status = SendToPspPlan::Status::NoPsp;
        return out;
    }
    // Leftovers go before the free space is asked for, so the room they held can count as free.
    RemovePspCopyLeftovers(out.strPspFolder);
    out.plan = PlanPspTransfer(files, out.strPspFolder);
    RefuseNonPspFiles(out.plan);
    // The status still has its default here, so only a plan with items goes on to the room count.
    if (out.plan.items.empty()) return out;  // NothingToCopy, with the reasons in skipped
    const std::optional<uint64_t> available =
        freeSpace ? freeSpace(out.strPspFolder) : platform::FreeSpaceBytes(out.strPspFolder);
    // When the free space is unknown the room check is skipped and the plan is still Ready; a full
    // medium then shows only as a failed copy.
    if (available) {
        // An unknown allocation unit becomes 1, which counts plain bytes without rounding up.
        const uint64_t cluster = platform::AllocationUnitBytes(out.strPspFolder).value_or(1);
        const int newFolders = FoldersToMake(out.plan);
        if (MissingSpace(out.plan, *available, cluster, newFolders)) {
            out.status = SendToPspPlan::Status::NoRoom;
            out.ullNeeded = PlanAllocatedBytes(out.plan, cluster, newFolders);
            out.ullFree = *available;
            return out;
        }
    }
    out.status = SendToPspPlan::Status::Ready;
    return out;
}

std::vector<std::string> SendToPspSummary(const SendToPspPlan& prepared, const CopyOutcome& outcome) {
    using Status = SendToPspPlan::Status;
    std::vector<std::string> lines;
    switch (prepared.status) {
        case Status::NoPsp:
            lines.push_back("Nothing was copied to the PSP: no PSP was found. Connect the PSP in USB mode and "
                            "click \"Transfer to PSP\".");
            return lines;
        case Status::NoRoom:
            lines.push_back("Nothing was copied to the PSP: the files need " + FormatByteSize(prepared.ullNeeded) +
                            ", the PSP has " + FormatByteSize(prepared.ullFree) + " free.");
            return lines;
        case Status::NothingToCopy:
            if (prepared.plan.skipped.empty() && prepared.plan.alreadyOnPsp.empty()) {
                lines.push_back("Nothing was copied to the PSP: no file was converted.");
                return lines;
            }
            lines.push_back("Nothing was copied to the PSP.");
            break;
        case Status::Ready: {
            // Items are copied in order, so the first nCopied are the ones in place; the limit
            // keeps the index inside the list.
            const int copied = std::min<int>(outcome.nCopied, static_cast<int>(prepared.plan.items.size()));
            std::string names;
            for (int i = 0; i < copied; ++i) {
                const PlannedCopy& item = prepared.plan.items[static_cast<size_t>(i)];
                if (!names.empty()) names += ", ";
                const std::string from = FileName(item.strSource), to = FileName(item.strTarget);
                names += from == to ? from : from + " as " + to;
            }
            // The part before the last "/MP_ROOT" is the mount point:
            // "/media/psp/MP_ROOT/100MNV01" gives "/media/psp". A path without it is shown whole.
            const std::string where = prepared.strPspFolder.substr(0, prepared.strPspFolder.rfind("/MP_ROOT"));
            if (outcome.status == CopyOutcome::Status::Done) {
                lines.push_back("Copied to the PSP at " + where + ": " + names + ".");
            } else {
                const std::string total = std::to_string(prepared.plan.items.size());
                std::string line = outcome.status == CopyOutcome::Status::Cancelled
                                       ? "The copy to the PSP was stopped: " + std::to_string(copied) + " of " +
                                             total + " files were copied"
                                       : "The copy to the PSP failed after " + std::to_string(copied) + " of " +
                                             total + " files: " + outcome.strMessage;
                if (copied > 0) line += " (" + names + ")";
                lines.push_back(line + ".");
            }
            break;
        }
    }
    // Reached for Ready, and for NothingToCopy when there are reasons to give; the other cases
    // have returned above.
    for (const auto& [file, onPsp] : prepared.plan.alreadyOnPsp)
        lines.push_back("Already on the PSP, not copied again: " + FileName(file) + " (as " + FileName(onPsp) + ")");
    for (const auto& [file, reason] : prepared.plan.skipped)
        lines.push_back("Not copied to the PSP: " + FileName(file) + ": " + reason);
    return lines;
}
