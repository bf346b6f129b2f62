#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vlm {

enum class DriveType { kRemovable, kFixed, kNetwork, kCdRom, kRamDisk };

// A mounted file system the user can browse. `path` ends with "/" ("/", "/media/usb/"), so a
// folder's path is the drive's path followed by the folder names.
struct Drive {
    std::string path;
    DriveType type = DriveType::kFixed;
};

// What the mount table alone cannot tell.
struct MountProbe {
    std::function<bool(const std::string& path)> isFolder;
    std::function<bool(const std::string& device)> isRemovableDevice;
};

// The drives of a mount table in the format of /proc/self/mounts: "/" first, then the other
// mount points in path order. Pseudo file systems and the system's own mounts (/proc, /sys,
// /dev, /run but /run/media, /snap) are left out, and so are mount points that are not
// folders. A path mounted twice counts once, with the type of the later mount.
std::vector<Drive> DrivesFromMountTable(std::string_view table, const MountProbe& probe);

// The drives of this process's mount table; just "/" when the table cannot be read.
std::vector<Drive> ListDrives();

}  // namespace vlm
