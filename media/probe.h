// Media information probe: can a file be played, what does it contain, how
// large is it. Built on libavformat/libavcodec; everything runs on the
// caller's thread and never throws. Every library call and branch is logged
// at level 3.
#pragma once

#include <cstdint>
#include <string>

namespace media {

// Status values of the probe: 0 (or positive) is success, negative failure.
// Failures of the media libraries are passed on as their AVERROR codes.
inline constexpr int kStatusOk = 0;
// The file is missing, empty, not a regular file or cannot be opened
// (the same value as the classic E_FAIL, 0x80004005).
inline constexpr int kStatusFail = static_cast<int>(0x80004005u);

// Size of the file in bytes; 0 when it cannot be opened, is not a regular
// file, or is empty.
uint64_t GetFileSize(const std::string& path);

// Probes the file. Every output pointer may be null (not wanted). All given
// outputs except nBitrate are cleared first.
//   dFramerate     frames per second of the (last) video stream
//   dSourceLength  seconds: the longer of the video and the audio stream
//   bVideo, bAudio 1 when the file has such a stream
//   nWidth/nHeight picture size of the last video stream that reports one
//   nBitrate       whole-file rate: trunc(size / duration) * 8 bits/s
// Returns kStatusFail for a missing or empty file (nothing else is
// touched), a negative AVERROR when the file cannot be opened or its
// streams cannot be read, else kStatusOk.
int GetFileInfo(const std::string& path, double* dFramerate, double* dSourceLength, int32_t* bVideo,
                int32_t* bAudio, int32_t* nWidth, int32_t* nHeight, int32_t* nBitrate);

// All outputs of GetFileInfo in one value.
struct MediaInfo {
    int status = kStatusFail;
    double dFramerate = 0.0;
    double dSourceLength = 0.0;
    int32_t bVideo = 0;
    int32_t bAudio = 0;
    int32_t nWidth = 0;
    int32_t nHeight = 0;
    int32_t nBitrate = 0;
};
MediaInfo ProbeMediaFile(const std::string& path);

// The source's own tags a converted video takes over.
struct SourceTags {
    std::string strTitle;           // the container's title tag, UTF-8; empty: none
    int64_t nCreationTime = 0;      // its creation time, seconds since 1970 (UTC); 0: none
};
// The tags of the file; empty when it has none or cannot be opened.
SourceTags ProbeSourceTags(const std::string& path);

// True when the file is a non-empty regular file, opens, its streams can be read, it has at least one
// audio or video stream, and every audio and video stream has a decoder.
// Logs "Video Render false in isPlayBackAble" / "Aideo Render false in
// isPlayBackAble" for a video / audio stream without a decoder.
bool isPlayBackAble(const std::string& path);
// The same as a status: 0 when playable, else kStatusFail (missing, empty or
// not a regular file), the library's error code from opening the file, or
// AVERROR_DECODER_NOT_FOUND / AVERROR_STREAM_NOT_FOUND.
int CheckPlayBack(const std::string& path);

}  // namespace media
