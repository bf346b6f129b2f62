/*
 * Lists the Windows logical drives from the system's drive mask and types each letter's root with
 * GetDriveTypeW.
 */
#include <windows.h>

#include "platform/drives.h"

namespace vlm {
namespace {

std::optional<DriveType> TypeOfDrive(char letter) {
    const wchar_t root[] = {static_cast<wchar_t>(letter), L':', L'\\', 0};
    switch (::GetDriveTypeW(root)) {
        case DRIVE_REMOVABLE: return DriveType::kRemovable;
        case DRIVE_FIXED: return DriveType::kFixed;
        case DRIVE_REMOTE: return DriveType::kNetwork;
        case DRIVE_CDROM: return DriveType::kCdRom;
        case DRIVE_RAMDISK: return DriveType::kRamDisk;
        // Unknown types and letters without a root directory give no type and are left out.
        default: return std::nullopt;
    }
}

}  // namespace

std::vector<Drive> ListDrives() {
    return DrivesFromDriveMask(static_cast<uint32_t>(::GetLogicalDrives()), TypeOfDrive);
}

}  // namespace vlm
