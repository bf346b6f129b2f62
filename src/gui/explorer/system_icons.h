#pragma once

#include <wx/bitmap.h>

#include "platform/drives.h"

namespace vlm {

// The system's own pictures, as its file manager shows them, `size` pixels square; an invalid
// bitmap where the system has none (the program draws its own then).

// A drive of `type`, chosen from the type alone: the drive itself is never touched for it. A
// network drive looks like a fixed one and a RAM disk like a CD-ROM, as in the folder tree.
wxBitmap SystemDriveIcon(DriveType type, int size);
// A folder, closed or `open`.
wxBitmap SystemFolderIcon(bool open, int size);

}  // namespace vlm
