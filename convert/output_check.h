// Checks that a converted file is what a PSP plays, without decoding it:
// the container is opened with libavformat and its header read.
#pragma once

#include <string>

struct PspOutputExpectation {
    int nWidth = 0;            // picture size asked for; 0 = any size
    int nHeight = 0;
    double dFramerate = 0.0;   // frames per second asked for; 0 = not checked
    int nChannels = 0;         // 1 or 2; 0 = either
    double dLength = 0.0;      // seconds the file should hold (the job's range); 0 = not checked
};

struct PspOutputReport {
    bool bOk = false;
    std::string strReason;  // the first thing wrong, when !bOk
    double dLength = 0.0;   // what the file holds, seconds (0 when it could not be read)
};

// The MP4: the "MSNV" brand, exactly one MPEG-4 Part 2 video stream at the
// asked size and frame rate, exactly one AAC stream at 24000 Hz with the
// asked channels, and a length within one second of the asked one. A file
// shorter than that fails with "the file ends at hh:mm:ss of hh:mm:ss".
PspOutputReport CheckPspVideoFile(const std::string& path, const PspOutputExpectation& expected);

// The thumbnail: a 160 x 120 JPEG picture. Empty when good, else the reason.
std::string CheckPspThumbnail(const std::string& path);
