#include "app/output_folder.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "app/model.h"

std::string PrepareOutputFolder(const std::string& typed, std::string* stored) {
    std::string folder = typed;
    // "~/" is the user's home, as in a shell.
    if (folder == "~" || folder.rfind("~/", 0) == 0) folder = HomeFolder() + folder.substr(1);
    if (folder.empty()) return "no folder was given";
    if (folder[0] != '/') return "the folder must be given from the root (starting with /)";
    if (folder.back() != '/') folder += '/';

    // A file where the folder should be: the system's own words for it.
    if (GetPathKind(folder.substr(0, folder.size() - 1)) == 1) return std::strerror(ENOTDIR);
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return ec.message();
    if (GetPathKind(folder) != 2) return std::strerror(ENOTDIR);
    // A scratch file made and removed: the folder takes files.
    std::string probe = folder + ".tavelo-XXXXXX";
    const int fd = ::mkstemp(probe.data());
    if (fd < 0) return std::strerror(errno);
    ::close(fd);
    ::unlink(probe.c_str());
    if (stored) *stored = folder;
    return {};
}
