#pragma once

#include <wx/bitmap.h>
#include <wx/brush.h>
#include <wx/graphics.h>
#include <wx/pen.h>

#include <functional>

namespace vlm {

// A bitmap of `width` x `height` with a transparent background, painted by `paint` through an
// anti-aliased graphics context.
wxBitmap DrawnBitmap(int width, int height, const std::function<void(wxGraphicsContext&)>& paint);

// `bitmap` at `size` x `size`: itself when it has that size (or is invalid), else scaled.
wxBitmap SquareBitmap(const wxBitmap& bitmap, int size);

}  // namespace vlm
