/*
 * Paints pictures through a graphics context onto a transparent 32-bit bitmap, and rescales
 * bitmaps to a square of a given size.
 */
#include "gui/controls/drawn_bitmap.h"

#include <wx/dcmemory.h>
#include <wx/image.h>

#include <memory>

namespace vlm {

wxBitmap DrawnBitmap(int width, int height, const std::function<void(wxGraphicsContext&)>& paint) {
    wxImage image(width, height);
    image.InitAlpha();
    // Every pixel starts fully transparent, so only what paint draws shows.
    std::fill_n(image.GetAlpha(), width * height, 0);
    wxBitmap bitmap(image, 32);
    {
        // Kept in its own scope so the context and the memory DC let go of the bitmap before it is
        // returned.
        wxMemoryDC dc(bitmap);
        const std::unique_ptr<wxGraphicsContext> gc(wxGraphicsContext::Create(dc));
        // With no context the bitmap comes back blank instead of failing.
        if (gc) {
            gc->SetAntialiasMode(wxANTIALIAS_DEFAULT);
            paint(*gc);
        }
    }
    return bitmap;
}

wxBitmap SquareBitmap(const wxBitmap& bitmap, int size) {
    // A bitmap that is not valid, or already the right size, is returned as it is.
    if (!bitmap.IsOk() || bitmap.GetSize() == wxSize(size, size)) return bitmap;
    return wxBitmap(bitmap.ConvertToImage().Rescale(size, size, wxIMAGE_QUALITY_HIGH));
}

}  // namespace vlm
