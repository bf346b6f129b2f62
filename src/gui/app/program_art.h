#pragma once

#include <wx/bitmap.h>
#include <wx/iconbndl.h>

namespace vlm {

// The program's own pictures, drawn rather than loaded so that they need no files.

// The 150 x 36 banner at the top of the program's dialogs.
wxBitmap BannerBitmap();
// The 40 x 40 tool bar images.
wxBitmap StartUploadToolBitmap();
wxBitmap AboutToolBitmap();
// The application icon in the usual sizes.
wxIconBundle ApplicationIcons();

}  // namespace vlm
