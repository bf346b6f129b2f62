/*
 * Builds the list of browsable drives from raw system data: a table in /proc/self/mounts format on
 * POSIX, or a drive-letter mask on Windows. The table is parsed line by line and its octal escapes
 * are decoded. Pseudo and system mounts are dropped, and each remaining mount is typed by file
 * system name, path and the MountProbe's device check. A map keyed by path removes duplicates and
 * sorts. The caller's probe also decides which mount points are folders, so the parsing itself
 * never touches the file system.
 */
#include "platform/drives.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <map>
#include <sstream>

namespace vlm {
namespace {

// File system types that hold no user files; their mounts are left out whatever their path.
constexpr std::array kPseudoTypes = {
    "proc",       "sysfs",   "cgroup",    "cgroup2",         "devpts",      "devtmpfs",
    "mqueue",     "debugfs", "tracefs",   "securityfs",      "pstore",      "bpf",
    "configfs",   "fusectl", "hugetlbfs", "autofs",          "binfmt_misc", "efivarfs",
    "rpc_pipefs", "nsfs",    "selinuxfs", "fuse.gvfsd-fuse", "fuse.portal"};
constexpr std::array kNetworkTypes = {"nfs",   "nfs4",  "cifs",      "smb3",
                                      "smbfs", "sshfs", "fuse.sshfs"};
constexpr std::array kCdRomTypes = {"iso9660", "udf"};
constexpr std::array kRamDiskTypes = {"tmpfs", "ramfs"};
// Each folder ends with "/", and mount paths get a trailing "/" before the test, so "/sys/" does
// not catch "/sysroot/" while "/run" itself is caught.
constexpr std::array kSystemFolders = {"/proc/", "/sys/", "/dev/", "/run/", "/snap/"};
constexpr std::array kRemovableFolders = {"/media/", "/run/media/"};

template <size_t N>
bool IsOneOf(std::string_view text, const std::array<const char*, N>& set) {
    return std::find(set.begin(), set.end(), text) != set.end();
}

template <size_t N>
bool IsUnderOneOf(std::string_view path, const std::array<const char*, N>& folders) {
    return std::any_of(folders.begin(), folders.end(), [&](std::string_view folder) {
        // This is a prefix test: cutting the path to the folder's length makes a shorter path
        // compare unequal.
        return path.substr(0, folder.size()) == folder;
    });
}

// The mount table writes blanks, tabs, newlines and backslashes in names as "\ooo".
std::string DecodeMountField(std::string_view field) {
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        // Only a backslash followed by three octal digits is an escape, and anything else is
        // copied as it stands. Example: "\040" gives 0*64 + 4*8 + 0 = 32, a blank, so
        // "/media/my\040disk" becomes "/media/my disk".
        const bool octal = field[i] == '\\' && i + 3 < field.size() &&
                           std::all_of(field.begin() + i + 1, field.begin() + i + 4,
                                       [](char c) { return c >= '0' && c <= '7'; });
        if (octal) {
            out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                     (field[i + 3] - '0'));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

DriveType TypeOf(const std::string& device, const std::string& path, const std::string& fsType,
                 const MountProbe& probe) {
    // The file system type is checked first, so an NFS mount under /media/ is still kNetwork; only
    // afterwards do the removable folders and the device check apply.
    if (IsOneOf(fsType, kNetworkTypes)) return DriveType::kNetwork;
    if (IsOneOf(fsType, kCdRomTypes)) return DriveType::kCdRom;
    if (IsOneOf(fsType, kRamDiskTypes)) return DriveType::kRamDisk;
    if (IsUnderOneOf(path, kRemovableFolders) || probe.isRemovableDevice(device))
        return DriveType::kRemovable;
    return DriveType::kFixed;
}

}  // namespace

std::vector<Drive> DrivesFromMountTable(std::string_view table, const MountProbe& probe) {
    std::map<std::string, DriveType> mounts;  // ordered by path; a later mount replaces
    std::istringstream lines{std::string(table)};
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string device, mountPoint, fsType;
        if (!(fields >> device >> mountPoint >> fsType)) continue;
        std::string path = DecodeMountField(mountPoint);
        // Relative paths and the root itself are skipped here, because the root is always added
        // first below.
        if (path.empty() || path.front() != '/' || path == "/") continue;
        if (path.back() != '/') path += '/';
        if (IsOneOf(fsType, kPseudoTypes)) continue;
        // Mounts under /run/media/ survive the /run/ exclusion.
        if (IsUnderOneOf(path, kSystemFolders) && !IsUnderOneOf(path, kRemovableFolders)) continue;
        // A later line for the same path overwrites the earlier type.
        mounts[path] = TypeOf(DecodeMountField(device), path, fsType, probe);
    }
    std::vector<Drive> drives{{"/", DriveType::kFixed}};
    for (const auto& [path, type] : mounts) {
        // The map yields paths in lexical order, e.g. "/home/" before "/media/usb/"; the probe
        // then drops any mount point that is not a folder.
        if (probe.isFolder(path)) drives.push_back({path, type});
    }
    return drives;
}

std::vector<Drive> DrivesFromDriveMask(uint32_t mask,
                                       const std::function<std::optional<DriveType>(char)>& typeOf) {
    std::vector<Drive> drives;
    // Bit i stands for the letter 'A' + i, so a mask of 0b100 gives only "C:\\".
    for (int i = 0; i < 26; ++i) {
        if (!(mask & (1u << i))) continue;
        const char letter = static_cast<char>('A' + i);
        if (const auto type = typeOf(letter)) drives.push_back({std::string(1, letter) + ":\\", *type});
    }
    return drives;
}

}  // namespace vlm
