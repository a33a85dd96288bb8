#include "convert/thumb_grab.h"

#include "app/log.h"
#include "app/model.h"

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
    // Before the first batch the output folder may not be there yet; the
    // picture is meant to wait in it for that batch.
    const size_t slash = job.strThmFile.find_last_of('/');
    if (slash != std::string::npos && slash > 0) CreateFolderPath(job.strThmFile.substr(0, slash));
    converter.SetInputFile(job.filepath);
    converter.MakeThumbnail(job.strThmFile, static_cast<double>(t), kThmWidth, kThmHeight);
    return true;
}
