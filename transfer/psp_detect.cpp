/*
 * Looks through the removable drives for PSP media and picks the one a transfer goes to. Each
 * mount point is judged by its top-level folder names; one that passes gets its missing video
 * folders made, any other is only read. Nothing is kept between calls, so each scan reads the
 * drives afresh.
 */
#include "transfer/psp_detect.h"

#include <strings.h>

#include <filesystem>

#include "app/model.h"

std::string DriveDisplayText(const platform::RemovableDrive& drive) {
    return drive.strLabel.empty() ? drive.strRoot : drive.strRoot + " (" + drive.strLabel + ")";
}

bool IsPspMedium(const std::string& root) {
    // The PSP's FAT does not tell letter cases apart; the mount may.
    std::error_code ec;
    // A root that cannot be opened sets the error and ends the loop, so an unreadable drive counts
    // as no PSP.
    for (std::filesystem::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        for (const char* marker : kPspMarkerFolders)
            if (strcasecmp(name.c_str(), marker) == 0 && it->is_directory(ec)) return true;
    }
    return false;
}

std::vector<std::string> PspVideoFolders(const std::string& root) {
    std::string base = root;
    if (!base.empty() && base.back() != '/') base += '/';
    std::vector<std::string> folders;
    for (const char* sub : kPspVideoSubfolders) folders.push_back(base + sub);
    return folders;
}

bool MakePspVideoFolders(const std::string& root) {
    if (!IsPspMedium(root)) return false;
    bool all = true;
    for (const std::string& folder : PspVideoFolders(root)) {
        if (GetPathKind(folder) != 2) CreateFolderPath(folder);
        // The kind is asked again after the create call, so the result rests on what is there. One
        // failure keeps it false, but the remaining folders are still tried.
        all = all && GetPathKind(folder) == 2;
    }
    return all;
}

PspScanResult ScanForPsp(PspScanMode, const platform::DriveEnvironment& env) {
    PspScanResult result;
    int counter = 0;
    for (const platform::RemovableDrive& drive : platform::ScanRemovableDrives(env)) {
        ++counter;
        PspDriveEntry entry;
        entry.strRoot = drive.strRoot;
        entry.bPsp = IsPspMedium(drive.strRoot);
        if (entry.bPsp) {
            // The folder tested, created and used is always below the mount
            // point; the label only decorates the text. A failure to make it
            // shows later as a failed copy.
            MakePspVideoFolders(drive.strRoot);
            entry.strFolder = PspVideoFolders(drive.strRoot).front();
            entry.strText = drive.strLabel.empty() ? entry.strFolder : entry.strFolder + " (" + drive.strLabel + ")";
            // The counter includes drives that are no PSP, and a later PSP replaces an earlier
            // one: PSP, other, PSP gives nFound 3 and nSelected 2.
            result.nFound = counter;
        } else {
            entry.strText = DriveDisplayText(drive) + kNotPspSuffix;
        }
        result.entries.push_back(std::move(entry));
    }
    result.nSelected = result.nFound - 1;
    // Without a PSP nSelected is -1, so this test also guards the index.
    if (result.nFound) result.strPspFolder = result.entries[result.nSelected].strFolder;
    return result;
}
