#include "convert/thumb_grab.h"

#include "app/log.h"

int64_t ThumbGrabSecond(int64_t position) { return position / 10'000'000; }

bool GrabPspThumbImage(CVideoConverter& converter, const SourceTable& jobs, const PreviewSnapshot& preview) {
    if (preview.previewStatus != 1 && preview.previewStatus != 2) return false;
    if (!preview.position) return false;
    // The row came from the preview; the table was rebuilt since.
    if (preview.item < 0 || static_cast<size_t>(preview.item) >= jobs.size()) {
        LogMessage(kLogWarn, "Current preview item %d not in the job table in GrabPspThumbImage",
                   preview.item);
        return false;
    }
    const SourceInformation& job = jobs[static_cast<size_t>(preview.item)];
    const int64_t t = ThumbGrabSecond(*preview.position);
    converter.SetInputFile(job.filepath);
    converter.MakeThumbnail(job.strThmFile, static_cast<double>(t), kThmWidth, kThmHeight);
    return true;
}
