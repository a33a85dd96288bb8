#include "transfer/psp_detect.h"

#include "app/model.h"
#include "transfer/psp_copier.h"

std::string DriveDisplayText(const platform::RemovableDrive& drive) {
    return drive.strLabel.empty() ? drive.strRoot : drive.strRoot + " (" + drive.strLabel + ")";
}

PspScanResult ScanForPsp(PspScanMode mode, const platform::DriveEnvironment& env) {
    PspScanResult result;
    int counter = 0;
    for (const platform::RemovableDrive& drive : platform::ScanRemovableDrives(env)) {
        // The folder tested, created and used is always below the mount
        // point; the label only decorates the text.
        const std::string folder = PspVideoFolder(drive.strRoot);
        // A PSP that holds only H.264 videos may have only their folder.
        const bool hasFolder = GetPathKind(folder) == 2;
        const bool exists = hasFolder || GetPathKind(PspAvcFolderBeside(folder)) == 2;
        ++counter;
        if (exists) result.nFound = counter;
        PspDriveEntry entry;
        if (mode == PspScanMode::StartUp || exists) {
            entry.strFolder = folder;
            entry.strText = drive.strLabel.empty() ? folder : folder + " (" + drive.strLabel + ")";
            if (!hasFolder) CreateFolderPath(folder);  // a failure shows later as a failed copy
        } else {
            entry.strText = DriveDisplayText(drive);
        }
        result.entries.push_back(std::move(entry));
    }
    if (mode == PspScanMode::StartUp) {
        result.nSelected = (result.nFound ? result.nFound : 1) - 1;
        if (!result.entries.empty()) result.strPspFolder = result.entries[result.nSelected].strFolder;
        else result.nSelected = -1;
    } else {
        result.nSelected = result.nFound - 1;
        if (result.nFound) result.strPspFolder = result.entries[result.nSelected].strFolder;
    }
    return result;
}
