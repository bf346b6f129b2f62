/*
 * Copies a screen rectangle from the X root window into a wxImage. It first syncs so pending
 * drawing has reached the server, then grabs the area with XGetImage. Each pixel is split into
 * red, green and blue by the grabbed image's channel masks, and the XImage is freed once the copy
 * is done.
 */
#include "screen_image.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <wx/utils.h>

namespace vlm::test {
namespace {

// One 8-bit channel of a true-colour pixel.
unsigned char Channel(unsigned long pixel, unsigned long mask) {
    // Masks the pixel and shifts it down by the mask's lowest set bit, e.g. mask 0xFF0000 on pixel
    // 0x123456 gives 0x120000 >> 16 = 0x12; a zero mask returns 0 without calling __builtin_ctzl,
    // which is undefined for zero.
    return mask ? static_cast<unsigned char>((pixel & mask) >> __builtin_ctzl(mask)) : 0;
}

}  // namespace

wxImage ScreenImage(const wxRect& rect) {
    Display* display = wxGetX11Display();
    // Everything the toolkit has drawn reaches the server first.
    XSync(display, False);
    XImage* shot = XGetImage(display, DefaultRootWindow(display), rect.x, rect.y, rect.width,
                             rect.height, AllPlanes, ZPixmap);
    // A failed grab returns a default wxImage, which is not OK, so callers can tell it apart from
    // a black area.
    if (!shot) return {};
    wxImage image(rect.width, rect.height);
    for (int y = 0; y < rect.height; ++y) {
        for (int x = 0; x < rect.width; ++x) {
            const unsigned long pixel = XGetPixel(shot, x, y);
            image.SetRGB(x, y, Channel(pixel, shot->red_mask), Channel(pixel, shot->green_mask),
                         Channel(pixel, shot->blue_mask));
        }
    }
    // The XImage is freed only after every pixel has been copied into the wxImage.
    XDestroyImage(shot);
    return image;
}

}  // namespace vlm::test
