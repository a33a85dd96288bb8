// The "Grab PSP Thumb Image" command: the job's THM picture made from the
// frame the preview shows, so that the batch, which keeps existing THM
// files, uses that picture instead of its own choice.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/model.h"
#include "convert/video_converter.h"

inline constexpr int kThmWidth = 160;
inline constexpr int kThmHeight = 120;

// What the command needs of the preview.
struct PreviewSnapshot {
    int32_t previewStatus = 0;        // 0 stopped, 1 paused, 2 playing
    int item = -1;                    // row of the previewed job
    std::optional<int64_t> position;  // 100-ns units; nothing when it cannot be read
};

// The second the picture is taken at: the position truncated to whole seconds.
int64_t ThumbGrabSecond(int64_t position);

// Writes the picture at ThumbGrabSecond of the previewed job's source into
// that job's strThmFile (160 x 120); a missing output folder is made first.
// The picture is written under a hidden name, checked, and then renamed: it
// replaces only a picture grabbed in this process from the same source. A
// name of another video (its MP4, or a THM not grabbed here for this source)
// is left alone and nothing is written. `jobs` is the table just rebuilt by
// the caller. Does nothing (returns false) unless the preview is playing or
// paused, its position is known and its row is a job of the table;
// otherwise returns true once the engine has run (whether it made a picture
// is only logged).
bool GrabPspThumbImage(CVideoConverter& converter, const SourceTable& jobs, const PreviewSnapshot& preview);

// The pictures the grab wrote in this process, each with the source it was
// taken from: the batch keeps such a picture for the job of that source
// instead of taking the number as used by another video.
void NoteGrabbedThumbnail(const std::string& thmPath, const std::string& source);
std::optional<std::string> GrabbedThumbnailSource(const std::string& thmPath);
void ForgetGrabbedThumbnails();

// Puts a copy of a grabbed picture (held outside the output folder until
// its job runs) at thmPath, the job's THM name: written under a hidden name
// that is created new (never through a link), flushed, and renamed to a
// name that must still be free. Noted as grabbed for source, so that the
// batch keeps it for that job. False with the reason in *error otherwise;
// nothing is left behind then.
bool PlaceGrabbedThumbnail(const std::string& heldPath, const std::string& thmPath, const std::string& source,
                           std::string* error);
