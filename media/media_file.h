// Opening a local media file for the probe and the frame grab, and the stream
// facts both read the same way.
#pragma once

#include <string>

#include "engine/av_ptr.h"

namespace media {

// Opens the file through the "file" protocol only (a path is always a local
// file name, never a URL or another protocol) and reads its stream
// parameters. Logs both calls with `where` ("GetFileInfo", ...). On success
// *out owns the context and 0 is returned; else a negative AVERROR.
int OpenMediaFile(const std::string& path, const char* where, av::InputFormatPtr* out);

// A video stream in the sense of the probe: a picture stream that is not an
// attached picture (cover art).
bool IsVideoStream(const AVStream* st);
bool IsAudioStream(const AVStream* st);

// Length of the stream in seconds; when the stream carries no duration, the
// container's duration stands in for it. 0 when neither is known.
double StreamLengthSeconds(const AVFormatContext* fmt, const AVStream* st);

// Frames per second of a video stream (average rate, else the base rate);
// 0 when unknown.
double StreamFrameRate(const AVStream* st);

// First timestamp of the stream in its time base (0 when unknown).
int64_t StreamStartPts(const AVFormatContext* fmt, const AVStream* st);

}  // namespace media
