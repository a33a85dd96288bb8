// Which files count as video files, by their extension, and the folder walk
// behind "Add Folder" and `tavelo-psp convert DIR`.
#pragma once

#include <string>
#include <vector>

namespace media {

// Every extension (lower case, without the dot) of a container the FFmpeg
// libraries open as video, from the old kinds (avi, wmv, rm, swf) to the
// current ones (mp4, mkv, webm, 3gp).
const std::vector<std::string>& VideoExtensions();

// The file name ends in one of VideoExtensions(), whatever its case.
bool IsVideoFileName(const std::string& path);

// The video files under folder and its subfolders, sorted by their path
// below the folder (byte order of the names); other files, hidden entries
// (names starting with ".") and folders that cannot be read are left out.
// Symbolic links to folders are not followed.
std::vector<std::string> VideoFilesUnder(const std::string& folder);

}  // namespace media
