// Turning one source path into a job list entry: playability test, probe,
// rejection rules, thumbnail and row text. The window and the batch command
// both call AddMediaFile and show its message themselves.
#pragma once

#include <memory>
#include <string>

#include "app/model.h"

namespace media {

enum class AddMediaStatus {
    kAdded,        // item and strItemText are filled
    kNotPlayable,  // a stream has no decoder or the file cannot be opened (the "no decoder" window)
    kInvalidFile,  // probe failed, or duration, width or height is 0
};

// First line of the window shown for a file that cannot be played.
inline constexpr const char* kNoDecoderText = "No decoder to decode this video file.";

struct AddMediaResult {
    AddMediaStatus status = AddMediaStatus::kInvalidFile;
    // What the user must be told: kNoDecoderText, or "<path> is invalid
    // video file!"; empty when the file was added.
    std::string strMessage;
    // Library status behind a failure (negative), 0 when added.
    int nStatus = 0;
    // A note from the thumbnail grab ("<path> is not a video media file."),
    // normally empty; the file is added all the same.
    std::string strGrabMessage;
    // The new entry (the caller appends it to its list) and its row text.
    std::unique_ptr<VideoItemData> item;
    std::string strItemText;

    bool added() const { return status == AddMediaStatus::kAdded; }
};

// Tests, probes and builds the entry for path with the row text estimated
// under settings. The thumbnail is grabbed through grab_path and falls back
// to default_path, then to a plain picture.
AddMediaResult AddMediaFile(const std::string& path, const ConversionSettings& settings,
                            const std::string& grab_path, const std::string& default_path);
// The same with the private temporary "grabImage.bmp" and the program
// folder's "DefaulImage.bmp".
AddMediaResult AddMediaFile(const std::string& path, const ConversionSettings& settings);

}  // namespace media
