// Rebuild of the per-job table from the job list.
#pragma once

#include <functional>
#include <string>

#include "app/model.h"

// What the rebuild needs of the media probe: status (negative = failure) and
// the four numbers. Production code passes the media probe (GetFileInfo);
// tests pass a fake.
using JobProbe = std::function<int(const std::string& path, double* dFramerate, double* dSourceLength,
                                   int* nWidth, int* nHeight)>;

// Builds the table afresh: one job per entry in list order, each file probed
// again (a failed probe gives 0 for duration, frame rate and size), output
// names numbered nVideoFileNumber + row in strOutputFolder. Logs each probe
// and pumps the engine's message queue after every file.
SourceTable GetSourceInformation(const VideoItemList& items, const ConversionSettings& settings,
                                 const JobProbe& probe);

// The same with the program's media probe (GetFileInfo of media/probe.h).
SourceTable GetSourceInformation(const VideoItemList& items, const ConversionSettings& settings);
