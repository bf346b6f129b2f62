#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vlm {

enum class DriveType { kRemovable, kFixed, kNetwork, kCdRom, kRamDisk };

// A drive the user can browse: a mounted file system on POSIX, a logical drive on Windows. `path`
// ends with the separator ("/", "/media/usb/", "C:\\"), so a folder's path is the drive's path
// followed by the folder names.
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

// The logical drives of a Windows drive mask (bit 0 for A:) in letter order, as "C:\\", with the
// type `typeOf` gives each letter; a letter without a type (undetermined, no root) is left out.
std::vector<Drive> DrivesFromDriveMask(uint32_t mask,
                                       const std::function<std::optional<DriveType>(char)>& typeOf);

// This machine's drives: the mount table's on POSIX (just "/" when it cannot be read), the
// logical drives on Windows.
std::vector<Drive> ListDrives();

}  // namespace vlm
