/*
 * Opens a separate X display connection, looks up the three indicator names as atoms once, and on
 * each Read asks XKB whether each named indicator is lit. With no display, every lock reads as
 * off.
 */
#include "gui/app/keyboard_locks.h"

#include <X11/XKBlib.h>

namespace vlm {

// A connection of our own: the toolkit's may not be an X11 one.
KeyboardLockReader::KeyboardLockReader() : display_(XOpenDisplay(nullptr)) {
    if (!display_) return;
    capsName_ = XInternAtom(display_, "Caps Lock", False);
    numName_ = XInternAtom(display_, "Num Lock", False);
    scrollName_ = XInternAtom(display_, "Scroll Lock", False);
}

KeyboardLockReader::~KeyboardLockReader() {
    if (display_) XCloseDisplay(display_);
}

bool KeyboardLockReader::IndicatorOn(unsigned long name) const {
    Bool on = False;
    // A failed query counts as off, whatever on holds.
    return XkbGetNamedIndicator(display_, name, nullptr, &on, nullptr, nullptr) && on;
}

LockKeyStates KeyboardLockReader::Read() const {
    if (!display_) return {};
    return {IndicatorOn(capsName_), IndicatorOn(numName_), IndicatorOn(scrollName_)};
}

}  // namespace vlm
