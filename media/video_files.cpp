#include "media/video_files.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

namespace media {

const std::vector<std::string>& VideoExtensions() {
    static const std::vector<std::string> kExtensions = {
        // the kinds the program has always listed
        "avi", "divx", "div", "xvid", "mpeg", "mpg", "wmv", "asf", "rm", "rmvb", "dat", "mov", "swf",
        // MPEG files and streams
        "mpe", "m1v", "m2v", "vob", "ts", "m2ts", "mts", "m2t",
        // MP4 and QuickTime relatives
        "mp4", "m4v", "qt", "3gp", "3g2",
        // Matroska, WebM, Flash, Ogg and others
        "mkv", "webm", "flv", "f4v", "ogv", "ogm", "ogg", "nut", "dv", "mxf", "y4m", "wtv", "nsv", "amv", "mjpeg",
        "mjpg", "h264", "264", "hevc", "h265", "265"};
    return kExtensions;
}

bool IsVideoFileName(const std::string& path) {
    const std::string name = std::filesystem::path(path).filename().string();
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 >= name.size()) return false;
    std::string ext = name.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    const auto& all = VideoExtensions();
    return std::find(all.begin(), all.end(), ext) != all.end();
}

std::vector<std::string> VideoFilesUnder(const std::string& folder) {
    namespace fs = std::filesystem;
    std::vector<std::string> found;
    std::error_code ec;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    const fs::recursive_directory_iterator end;
    while (!ec && it != end) {
        const fs::directory_entry& entry = *it;
        const std::string name = entry.path().filename().string();
        std::error_code typeError;
        if (!name.empty() && name[0] == '.') {
            if (entry.is_directory(typeError)) it.disable_recursion_pending();
        } else if (entry.is_regular_file(typeError) && IsVideoFileName(name)) {
            found.push_back(entry.path().string());
        }
        // Unreadable folders are skipped by the iterator; any other error ends the walk.
        it.increment(ec);
    }
    // Sorted by the path below the folder, so "a/2.avi" comes before "b/1.avi".
    std::sort(found.begin(), found.end());
    return found;
}

}  // namespace media
