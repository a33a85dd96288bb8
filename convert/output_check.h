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
    int nVideoFormat = 0;      // row of VideoFormatTable: 0 MPEG-4, 1 H.264 AVC
};

struct PspOutputReport {
    bool bOk = false;
    std::string strReason;  // the first thing wrong, when !bOk
    double dLength = 0.0;   // what the file holds, seconds (0 when it could not be read)
};

// The MP4: the "MSNV" brand, exactly one video stream of the asked format
// at the asked size and frame rate, exactly one AAC stream at 24000 Hz with
// the asked channels, and a length within one second of the asked one. A
// file shorter than that fails with "the file ends at hh:mm:ss of hh:mm:ss".
// MPEG-4 files hold MPEG-4 Part 2 video. H.264 files hold what a PSP plays:
// Main profile, level 3.0 at most, at most 3 reference pictures, frames only
// (no fields), 4:2:0 8-bit pictures, no weighted prediction and no B-pyramid
// (no B picture is used as a reference, as far as the first pictures show).
// The file's top-level box structure as a PSP reads it: an "ftyp" box
// first, then a complete "moov" (the index) and an "mdat" box at the top
// level. Empty when it holds, else "not a video file" (no box structure),
// "not playable on a PSP: the index box is missing" (a file cut short, or
// one whose index only the libraries' recovery would find), or "not playable
// on a PSP: the media data box is missing". CheckPspVideoFile starts with it.
std::string CheckTopLevelBoxes(const std::string& path);

PspOutputReport CheckPspVideoFile(const std::string& path, const PspOutputExpectation& expected);

// What the H.264 stream's parameter sets and first pictures say, read from
// the file (no decoding).
struct AvcStreamFacts {
    bool bRead = false;          // parameter sets found and read
    int nProfileIdc = 0;         // 77 Main
    int nLevelIdc = 0;           // 21 for level 2.1
    int nMaxRefFrames = 0;
    bool bFramesOnly = false;    // frame_mbs_only_flag
    bool bWeightedPrediction = false;
    int nBPictures = 0;          // B slices seen
    int nReferenceBPictures = 0; // of them used as references (B-pyramid)
    int nCabac = 0;              // entropy_coding_mode_flag
};
AvcStreamFacts ReadAvcStreamFacts(const std::string& path);

// The thumbnail: a 160 x 120 JPEG picture. Empty when good, else the reason.
std::string CheckPspThumbnail(const std::string& path);
