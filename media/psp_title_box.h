// The PSP's title box: the user-data box of the PSP's MP4 variant (a "uuid"
// box inside "moov" whose identifier starts with "USMT", holding an "MTDT"
// list of entries). The PSP shows entry 1 as the video's title and entry 3
// as its date ("YYYY/MM/DD hh:mm:ss"); both are UTF-16 (big-endian) text.
// Plain C++, no media libraries: the file is read box by box.
#pragma once

#include <string>

namespace media {

struct PspTitleBox {
    std::string title;  // UTF-8
    std::string date;   // as the box holds it, in UTF-8 ("2026/12/18 02:17:14")
    bool found = false; // the file has the title box (title or date may still be empty)
};

// Reads the title box of an MP4 file. found stays false when the file cannot
// be read, is not an MP4 file or has no title box; never throws.
PspTitleBox ReadPspTitleBox(const std::string& mp4_path);

}  // namespace media

// The same names outside the namespace, for callers that use them bare.
using media::PspTitleBox;
using media::ReadPspTitleBox;
