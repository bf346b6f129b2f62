/*
 * Opens its own X connection, sets the named Scroll Lock indicator through XKB, closes the
 * connection and returns whether the indicator was set.
 */
#include "scroll_lock_light.h"

#include <X11/XKBlib.h>

namespace vlm::test {

bool SetScrollLockLight(bool on) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    const Bool set = XkbSetNamedIndicator(display, XInternAtom(display, "Scroll Lock", False),
                                          True, on ? True : False, False, nullptr);
    XCloseDisplay(display);
    return set;
}

}  // namespace vlm::test
