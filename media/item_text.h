// The multi-line text of a job list row: source description and the
// estimated size of the converted file.
#pragma once

#include <string>
#include <vector>

#include "app/model.h"

namespace media {

struct ItemTextInput {
    int nWidth = 0;
    int nHeight = 0;
    double dFileSizeMB = 0.0;    // file size / 1048576
    double dSourceLength = 0.0;  // seconds, whole file
    double dFramerate = 0.0;
    double dStartTime = 0.0;  // seconds, the job's range
    double dEndTime = 0.0;
    std::string filepath;
    int nVideoBitrate = 0;  // kbit/s
    int nAudioBitrate = 0;  // kbit/s
    int nChannels = 0;
    std::string strTracks;  // the job's audio and subtitle choice; a last line when not empty
};

// "Dimension:%d x %d   File size:%.1fM   Duration:hh:mm:ss\r\n"
// "Frame rate:%.3f   Frames:%.1f\r\n"
// "Start time:hh:mm:ss <-> End time:hh:mm:ss\r\n"
// path "\nOutput filesize: %.2fM"
// Times are truncated to whole seconds; the frame count covers the whole
// file, the size estimate the range:
// (end - start) * (video + channels * audio) / 8192 * 1.085.
std::string BuildItemText(const ItemTextInput& in);

// The "Output filesize" estimate, MB: (end - start) * (video + channels *
// audio) / 8192 * 1.085, bit rates in kbit/s.
double EstimatedOutputMB(double dStartTime, double dEndTime, int nVideoBitrate, int nAudioBitrate,
                         int nChannels);

// The input of a freshly added file (range 0 .. duration).
ItemTextInput ItemTextForNewFile(const std::string& path, double dFileSizeMB, double dSourceLength,
                                 double dFramerate, int nWidth, int nHeight,
                                 const ConversionSettings& settings);

// The input for a job of the table; the file size is read again from disk
// (0.0 when the file is gone).
ItemTextInput ItemTextForJob(const SourceInformation& job, const ConversionSettings& settings);

// The text of every row, in table order (row i = job i).
std::vector<std::string> RefreshItemTexts(const SourceTable& jobs, const ConversionSettings& settings);

}  // namespace media
