#pragma once

#include <wx/bitmap.h>
#include <wx/imaglist.h>

#include <memory>

namespace vlm {

// Where the icons come from: the desktop theme where it has a fitting icon and our own drawing
// elsewhere, or (to see the program without a theme) our own drawing only.
enum class IconSource { kThemeThenDrawn, kDrawnOnly };

// The icon at position `index` (see IconIndex) at `size` x `size` pixels.
wxBitmap FileListIcon(int index, int size, IconSource source);

// The file list's image list: all 39 icons in position order.
std::unique_ptr<wxImageList> MakeFileListImages(int size, IconSource source);

// The folder tree's image list: icons 130 to 136, then the places and the drive types those
// icons do not tell apart (see TreeImage), 16 x 16; drives as the system shows them.
std::unique_ptr<wxImageList> MakeFolderTreeImages(IconSource source);

}  // namespace vlm
