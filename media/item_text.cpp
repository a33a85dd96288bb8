/*
 * Produces the text of job list rows in two steps: the facts of a file or job and the bit rates
 * are gathered into an ItemTextInput, which BuildItemText then formats. Texts are built anew on
 * each call and nothing is cached, so changed settings show only once the caller asks for the
 * texts again.
 */
#include "media/item_text.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "media/probe.h"

namespace media {
namespace {

// Seconds truncated toward zero; anything not a sane number counts as 0.
int64_t WholeSeconds(double s) {
    // The limit lies well inside the int64_t range; converting NaN, an infinity or an out-of-range
    // double would be undefined behaviour.
    if (!std::isfinite(s) || std::fabs(s) > 9.0e15) return 0;
    return static_cast<int64_t>(s);
}

std::string TimeText(double s) { return FormatTimeText(WholeSeconds(s)); }

// Lets the compiler check the arguments against the format string; 2 and 3 are the positions of
// the format and of the first value.
void Append(std::string& out, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void Append(std::string& out, const char* fmt, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    const int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    // vsnprintf returns the length the whole text would have had, so the count is limited to what
    // the buffer really holds, at most 511 characters. The path and the track text are added
    // straight to the string and escape this limit.
    if (n > 0) out.append(buf, static_cast<size_t>(n) < sizeof buf ? static_cast<size_t>(n) : sizeof buf - 1);
}

}  // namespace

double EstimatedOutputMB(double dStartTime, double dEndTime, int nVideoBitrate, int nAudioBitrate,
                         int nChannels) {
    // The audio rate is counted once per channel. A 60 s range with 1000 kbit/s video and 2
    // channels of 64 gives 60 * 1128 / 8192 * 1.085, about 8.96 MB.
    return (dEndTime - dStartTime) * (nVideoBitrate + nChannels * nAudioBitrate) / 8192.0 * 1.085;
}

std::string BuildItemText(const ItemTextInput& in) {
    std::string text;
    Append(text, "Dimension:%d x %d   ", in.nWidth, in.nHeight);
    Append(text, "File size:%.1fM   ", in.dFileSizeMB);
    text += "Duration:";
    text += TimeText(in.dSourceLength);
    Append(text, "\r\nFrame rate:%.3f   ", in.dFramerate);
    // A product, not a count of real frames, hence the decimal: 25 frames per second over 10.5 s
    // shows 262.5.
    Append(text, "Frames:%.1f\r\n", in.dFramerate * in.dSourceLength);
    text += "Start time:" + TimeText(in.dStartTime) + " <-> ";
    text += "End time:" + TimeText(in.dEndTime) + "\r\n";
    text += in.filepath;
    const double estimate =
        EstimatedOutputMB(in.dStartTime, in.dEndTime, in.nVideoBitrate, in.nAudioBitrate, in.nChannels);
    Append(text, "\nOutput filesize: %.2fM", estimate);
    if (!in.strTracks.empty()) text += "\n" + in.strTracks;
    return text;
}

// Leaves strTracks empty, so BuildItemText adds no track line.
ItemTextInput ItemTextForNewFile(const std::string& path, double dFileSizeMB, double dSourceLength,
                                 double dFramerate, int nWidth, int nHeight,
                                 const ConversionSettings& settings) {
    ItemTextInput in;
    in.nWidth = nWidth;
    in.nHeight = nHeight;
    in.dFileSizeMB = dFileSizeMB;
    in.dSourceLength = dSourceLength;
    in.dFramerate = dFramerate;
    in.dStartTime = 0.0;
    in.dEndTime = dSourceLength;
    in.filepath = path;
    in.nVideoBitrate = settings.nVideoBitrate;
    in.nAudioBitrate = settings.nAudioBitrate;
    in.nChannels = settings.nChannels;
    return in;
}

ItemTextInput ItemTextForJob(const SourceInformation& job, const ConversionSettings& settings) {
    ItemTextInput in;
    in.nWidth = job.nWidth;
    in.nHeight = job.nHeight;
    // Asks the disk on every call, so refreshing the table costs one size look-up per job.
    in.dFileSizeMB = static_cast<double>(GetFileSize(job.filepath)) / 1048576.0;
    in.dSourceLength = job.dSourceLength;
    in.dFramerate = job.dFramerate;
    in.dStartTime = job.dStartTime;
    in.dEndTime = job.dEndTime;
    in.filepath = job.filepath;
    in.nVideoBitrate = settings.nVideoBitrate;
    in.nAudioBitrate = settings.nAudioBitrate;
    in.nChannels = settings.nChannels;
    in.strTracks = job.tracks.strText;
    return in;
}

std::vector<std::string> RefreshItemTexts(const SourceTable& jobs, const ConversionSettings& settings) {
    std::vector<std::string> texts;
    texts.reserve(jobs.size());
    for (const SourceInformation& job : jobs) texts.push_back(BuildItemText(ItemTextForJob(job, settings)));
    return texts;
}

}  // namespace media
