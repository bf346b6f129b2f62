#include <windows.h>
#include <shellapi.h>
#include <wx/icon.h>

#include "gui/controls/drawn_bitmap.h"
#include "gui/explorer/system_icons.h"

// The shell's own icons, by their resource numbers in shell32.dll (those of the shell's stock
// icons for folders and drive types): what Explorer shows under This PC. By number, not by
// place: Wine's shell32 has other icons before them. (The stock icons themselves are a blank
// page under Wine.)

namespace vlm {
namespace {

constexpr int kClosedFolderIcon = 4, kOpenFolderIcon = 5;

int DriveIcon(DriveType type) {
    switch (type) {
        case DriveType::kRemovable:
            return 8;
        case DriveType::kCdRom:
        case DriveType::kRamDisk:
            return 12;
        case DriveType::kFixed:
        case DriveType::kNetwork:
            break;
    }
    return 9;
}

wxBitmap Shell32Icon(int number, int size) {
    HICON large = nullptr, small = nullptr;
    // A negative index names the icon by its resource number.
    if (::ExtractIconExW(L"shell32.dll", -number, &large, &small, 1) == 0) return {};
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

}  // namespace

wxBitmap SystemDriveIcon(DriveType type, int size) { return Shell32Icon(DriveIcon(type), size); }

wxBitmap SystemFolderIcon(bool open, int size) {
    return Shell32Icon(open ? kOpenFolderIcon : kClosedFolderIcon, size);
}

}  // namespace vlm
