/*
 * Turns the job list into the table of jobs, one row per entry and in the same order. Each file is
 * probed for its length, frame rate and size, and the user's choices are copied from the list
 * entry. Output names come from the settings and the row's position.
 */
#include "app/job_table.h"

#include "app/log.h"
#include "engine/engine.h"
#include "media/probe.h"

SourceTable GetSourceInformation(const VideoItemList& items, const ConversionSettings& settings,
                                 const JobProbe& probe) {
    SourceTable jobs;
    if (items.empty()) return jobs;
    jobs.reserve(items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        const VideoItemData& item = *items[i];
        SourceInformation job;
        job.filepath = item.filepath;
        const int hr = probe(item.filepath, &job.dFramerate, &job.dSourceLength, &job.nWidth, &job.nHeight);
        LogMessage(hr < 0 ? kLogWarn : kLogDebug, "HRESULT hr=%d, %s %s", hr, "GetFileInfo in GetSourceInformation",
                   item.filepath.c_str());
        // The probe may have filled in some values before it failed; a failed row must hold zeros
        // throughout.
        if (hr < 0) {
            job.dFramerate = 0.0;
            job.dSourceLength = 0.0;
            job.nWidth = 0;
            job.nHeight = 0;
        }
        // Widened before the addition so that a large start number cannot overflow int. Start
        // number 5 gives row 2 the number 7, and failed rows use up their number too.
        const int64_t number = int64_t{settings.nVideoFileNumber} + static_cast<int64_t>(i);
        job.strOutputFile = JoinPath(settings.strOutputFolder, OutputVideoName(number, OutputNamePrefix(settings)));
        job.strThmFile = JoinPath(settings.strOutputFolder, OutputThumbName(number, OutputNamePrefix(settings)));
        job.dStartTime = item.dStartTime;
        job.dEndTime = item.dEndTime;
        job.tracks = item.tracks;
        job.crop = item.crop;
        job.strTitle = VideoItemTitle(item);
        jobs.push_back(std::move(job));
        drain_message_queue();
    }
    return jobs;
}

SourceTable GetSourceInformation(const VideoItemList& items, const ConversionSettings& settings) {
    return GetSourceInformation(
        items, settings,
        [](const std::string& path, double* dFramerate, double* dSourceLength, int* nWidth, int* nHeight) {
            return media::GetFileInfo(path, dFramerate, dSourceLength, nullptr, nullptr, nWidth, nHeight,
                                      nullptr);
        });
}
