#pragma once

#include <wx/bitmap.h>

#include "platform/drives.h"

namespace vlm {

// The system's own picture of a drive of `type`, `size` pixels square, as its file manager shows
// one; an invalid bitmap where the system has none (the program draws its own then). Chosen
// from the type alone: the drive itself is never touched for it.
wxBitmap SystemDriveIcon(DriveType type, int size);

}  // namespace vlm
