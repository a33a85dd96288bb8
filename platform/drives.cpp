#include "platform/drives.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace fs = std::filesystem;

namespace platform {
namespace {

// The mount table writes space, tab, newline and backslash as \ooo.
std::string UnescapeOctal(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size()) {
            const std::string digits = text.substr(i + 1, 3);
            if (digits.size() == 3 && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '7'; })) {
                out += static_cast<char>(std::stoi(digits, nullptr, 8));
                i += 3;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// udev writes unsafe characters of a label as \xHH in the link name.
std::string UnescapeHex(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x' &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 3]))) {
            out += static_cast<char>(std::stoi(text.substr(i + 2, 2), nullptr, 16));
            i += 3;
            continue;
        }
        out += text[i];
    }
    return out;
}

std::string ReadFirstLine(const fs::path& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// "sdb1" for "/dev/sdb1" or for a /dev/disk/... link that leads to it.
std::string DeviceName(const std::string& source) {
    if (source.rfind("/dev/", 0) != 0) return {};
    std::error_code ec;
    fs::path resolved = fs::canonical(source, ec);
    return (ec ? fs::path(source) : resolved).filename().string();
}

// Device name -> label, from the label folder's links.
std::map<std::string, std::string> ReadLabels(const std::string& folder) {
    std::map<std::string, std::string> labels;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code linkEc;
        fs::path target = fs::read_symlink(it->path(), linkEc);
        if (linkEc) continue;
        labels[target.filename().string()] = UnescapeHex(it->path().filename().string());
    }
    return labels;
}

}  // namespace

std::vector<MountEntry> ParseMountInfo(const std::string& text) {
    // id parent major:minor root mount-point options [optional...] - type source super-options
    std::vector<MountEntry> entries;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string word; words >> word;) w.push_back(word);
        auto dash = std::find(w.begin(), w.end(), "-");
        if (w.size() < 6 || dash == w.end() || dash - w.begin() < 6 || w.end() - dash < 3) continue;
        MountEntry e;
        e.strRoot = UnescapeOctal(w[3]);
        e.strMountPoint = UnescapeOctal(w[4]);
        e.strFsType = *(dash + 1);
        e.strSource = UnescapeOctal(*(dash + 2));
        entries.push_back(std::move(e));
    }
    return entries;
}

bool IsRemovableBlockDevice(const std::string& sysfsRoot, const std::string& device) {
    if (device.empty() || device.find('/') != std::string::npos) return false;
    std::error_code ec;
    fs::path node = fs::canonical(fs::path(sysfsRoot) / "class" / "block" / device, ec);
    if (ec) return false;
    // A partition's disk is the folder above it.
    fs::path disk = fs::exists(node / "partition", ec) ? node.parent_path() : node;
    if (ReadFirstLine(disk / "removable") == "1") return true;
    // USB sticks and card readers often call themselves fixed; their place
    // in the device tree tells.
    const std::string devicePath = disk.string();
    return devicePath.find("/usb") != std::string::npos;
}

std::vector<RemovableDrive> ScanRemovableDrives(const DriveEnvironment& env) {
    std::ifstream in(env.strMountTable);
    std::stringstream text;
    text << in.rdbuf();

    // A later mount over the same point hides the earlier one.
    std::map<std::string, MountEntry> byMountPoint;
    for (MountEntry& e : ParseMountInfo(text.str())) byMountPoint[e.strMountPoint] = std::move(e);

    const std::map<std::string, std::string> labels = ReadLabels(env.strLabelFolder);
    std::vector<RemovableDrive> drives;
    for (const auto& [mountPoint, e] : byMountPoint) {
        // Only whole file systems: a bind mount of a sub-folder is not a drive.
        if (e.strRoot != "/") continue;
        const std::string device = DeviceName(e.strSource);
        if (!IsRemovableBlockDevice(env.strSysfsRoot, device)) continue;
        struct statvfs st;
        if (statvfs(mountPoint.c_str(), &st) != 0) continue;
        RemovableDrive d;
        d.strRoot = mountPoint.size() > 1 && mountPoint.back() == '/' ? mountPoint.substr(0, mountPoint.size() - 1)
                                                                     : mountPoint;
        d.strDevice = device;
        if (auto it = labels.find(device); it != labels.end()) d.strLabel = it->second;
        drives.push_back(std::move(d));
    }
    return drives;  // the map kept them ordered by mount point
}

VolumeSpace QueryVolumeSpace(const std::string& path) {
    VolumeSpace space;
    struct statvfs st;
    if (path.empty() || statvfs(path.c_str(), &st) != 0) return space;
    const uint64_t unit = st.f_frsize ? st.f_frsize : st.f_bsize;
    space.ullTotal = static_cast<uint64_t>(st.f_blocks) * unit;
    space.ullFree = static_cast<uint64_t>(st.f_bfree) * unit;
    space.ullAvailable = static_cast<uint64_t>(st.f_bavail) * unit;
    return space;
}

}  // namespace platform
