/*
 * Lists this machine's drives from /proc/self/mounts and uses sysfs to tell whether a mount's
 * device is removable. When the table cannot be read, the empty table still yields "/".
 */
#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/drives.h"
#include "platform/folder_listing.h"

namespace vlm {
namespace {

// True only when the file's first byte is '1'; a missing or empty file gives false.
bool ReadsOne(const std::string& file) {
    std::ifstream in(file);
    char c = 0;
    return in.get(c) && c == '1';
}

// A block device's "removable" flag lives on the disk, one level above a partition.
bool IsRemovableBlockDevice(const std::string& device) {
    // Only "/dev/..." names have a sysfs node. Resolving /sys/class/block/<name> reaches the
    // device's folder, and for a partition the flag is read from the parent disk's folder.
    constexpr std::string_view kDev = "/dev/";
    if (device.compare(0, kDev.size(), kDev) != 0) return false;
    const std::string link = "/sys/class/block/" + device.substr(kDev.size());
    char real[PATH_MAX];
    if (!::realpath(link.c_str(), real)) return false;
    const std::string node = real;
    return ReadsOne(node + "/removable") || ReadsOne(node + "/../removable");
}

}  // namespace

std::vector<Drive> ListDrives() {
    std::ifstream in("/proc/self/mounts");
    std::ostringstream table;
    table << in.rdbuf();
    return DrivesFromMountTable(table.str(), {IsFolderPath, IsRemovableBlockDevice});
}

}  // namespace vlm
