// What a batch that was killed left in an output folder, put right at the
// next start: a video that had passed every check and only waited for its
// final name gets it (after its thumbnail), unfinished hidden files of
// processes that no longer run are removed, and a video of the folder
// without its thumbnail gets one made from the video itself.
#pragma once

#include <functional>
#include <string>
#include <vector>

struct OutputRecovery {
    int nRemoved = 0;                 // unfinished hidden files removed
    std::vector<std::string> lines;   // what was done, one line each, for the user
};

// Writes a 160 x 120 thumbnail of the video at videoPath into target (a
// path of an open file); true when the engine ran.
using RecoveryThumbnailMaker = std::function<bool(const std::string& videoPath, const std::string& target)>;

// Puts folder right (see above). Only names this program gives its files
// are touched (M4Vnnnnn/MAQnnnnn and the hidden names with a process id),
// only regular files, never through a link, and nothing of a process that
// still runs. makeThumbnail may be empty: then no thumbnail is made.
OutputRecovery RecoverOutputFolder(const std::string& folder, const RecoveryThumbnailMaker& makeThumbnail);
