/*
 * Finds the system's drive and folder pictures in the desktop icon theme. Drive types map to theme
 * icon names and folders to the toolkit's folder art ids, and each is fetched through
 * wxArtProvider and squared to the requested size.
 */
#include <wx/artprov.h>

#include "gui/controls/drawn_bitmap.h"
#include "gui/explorer/system_icons.h"

// The desktop's icon theme, by the names of the freedesktop icon naming rules.

namespace vlm {
namespace {

// A network drive shares the hard disk name and a RAM disk the optical one. The return after the
// switch also covers any value the switch does not list.
const char* ThemeName(DriveType type) {
    switch (type) {
        case DriveType::kRemovable:
            return "drive-removable-media";
        case DriveType::kCdRom:
        case DriveType::kRamDisk:
            return "drive-optical";
        case DriveType::kFixed:
        case DriveType::kNetwork:
            break;
    }
    return "drive-harddisk";
}

wxBitmap ThemeIcon(const wxString& name, int size) {
    return SquareBitmap(wxArtProvider::GetBitmap(name, wxART_OTHER, wxSize(size, size)), size);
}

}  // namespace

wxBitmap SystemDriveIcon(DriveType type, int size) { return ThemeIcon(ThemeName(type), size); }

wxBitmap SystemFolderIcon(bool open, int size) {
    return ThemeIcon(open ? wxART_FOLDER_OPEN : wxART_FOLDER, size);
}

}  // namespace vlm
