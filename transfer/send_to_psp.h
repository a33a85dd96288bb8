// Copying a finished batch's videos to the PSP that is plugged in, as the
// main window's "Copy to the PSP when done" and `tavelo-psp convert
// --transfer` do: the same detection, naming plan, checks and room count as
// the transfer window, and a summary of what went where. No window code.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/drives.h"
#include "transfer/psp_copier.h"

struct BatchJobResult;

// The converted pairs of a batch in job order: every converted MP4 and its
// THM when the job left one. Stopped, failed and refused jobs send nothing.
std::vector<std::string> ConvertedPairFiles(const std::vector<BatchJobResult>& results);

struct SendToPspPlan {
    enum class Status {
        Ready,          // plan holds what to copy
        NothingToCopy,  // no file was given, or none may go to the PSP
        NoPsp,          // no PSP is plugged in
        NoRoom,         // the files do not fit; nothing is copied
    };
    Status status = Status::NothingToCopy;
    std::string strPspFolder;  // the PSP's video folder; empty without a PSP
    TransferPlan plan;         // with plan.skipped: files refused and why
    uint64_t ullNeeded = 0;    // NoRoom: the space the plan takes
    uint64_t ullFree = 0;      // NoRoom: the space the PSP has
};

// The bytes the medium holding a folder can still take; nothing when unknown.
using FreeSpaceQuery = std::function<std::optional<uint64_t>(const std::string& folder)>;

// Finds the PSP (the last PSP medium among the removable drives), removes
// what an earlier stopped copy left there, plans the copy of `files` and
// counts the room. `freeSpace` is the system's free-space query unless
// given.
SendToPspPlan PrepareSendToPsp(const std::vector<std::string>& files, const platform::DriveEnvironment& env = {},
                               const FreeSpaceQuery& freeSpace = {});

// What the copy did, for the user, one line each: where the files went
// (renamed ones "M4V00001.MP4 as M4V00007.MP4"), what was already on the
// PSP, what was refused and why, or why nothing was copied. `outcome` is ignored unless the plan was Ready.
std::vector<std::string> SendToPspSummary(const SendToPspPlan& prepared, const CopyOutcome& outcome);
