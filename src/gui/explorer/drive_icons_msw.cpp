#include <windows.h>
#include <shellapi.h>
#include <wx/icon.h>

#include "gui/controls/drawn_bitmap.h"
#include "gui/explorer/drive_icons.h"

// The shell's own drive icons, by their places in shell32.dll (the same places the shell's stock
// icons name for the drive types): what Explorer shows under This PC.

namespace vlm {
namespace {

int Shell32Index(DriveType type) {
    switch (type) {
        case DriveType::kRemovable:
            return 7;
        case DriveType::kNetwork:
            return 9;
        case DriveType::kCdRom:
            return 11;
        case DriveType::kRamDisk:
            return 12;
        case DriveType::kFixed:
            break;
    }
    return 8;
}

}  // namespace

wxBitmap SystemDriveIcon(DriveType type, int size) {
    HICON large = nullptr, small = nullptr;
    if (::ExtractIconExW(L"shell32.dll", Shell32Index(type), &large, &small, 1) == 0) return {};
    // The small icon at the tree's size, the large one for anything bigger.
    const bool useSmall = size <= 16 && small;
    if (HICON unused = useSmall ? large : small) ::DestroyIcon(unused);
    HICON chosen = useSmall ? small : large;
    wxIcon icon;  // owns the handle once made from it
    if (!chosen) return {};
    if (!icon.CreateFromHICON(chosen)) {
        ::DestroyIcon(chosen);
        return {};
    }
    return SquareBitmap(wxBitmap(icon), size);
}

}  // namespace vlm
