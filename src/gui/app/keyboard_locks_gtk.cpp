#include <X11/XKBlib.h>

#include "gui/app/keyboard_locks.h"

namespace vlm {

// A connection of our own: the toolkit's may not be an X11 one.
struct KeyboardLockReader::Indicators {
    Indicators() : display(XOpenDisplay(nullptr)) {
        if (!display) return;
        caps = XInternAtom(display, "Caps Lock", False);
        num = XInternAtom(display, "Num Lock", False);
        scroll = XInternAtom(display, "Scroll Lock", False);
    }
    ~Indicators() {
        if (display) XCloseDisplay(display);
    }
    bool On(Atom name) const {
        Bool on = False;
        return XkbGetNamedIndicator(display, name, nullptr, &on, nullptr, nullptr) && on;
    }

    Display* display;
    Atom caps = 0;  // the indicators' names as X atoms
    Atom num = 0;
    Atom scroll = 0;
};

KeyboardLockReader::KeyboardLockReader() : indicators_(std::make_unique<Indicators>()) {}

KeyboardLockReader::~KeyboardLockReader() = default;

LockKeyStates KeyboardLockReader::Read() const {
    const Indicators& lights = *indicators_;
    if (!lights.display) return {};
    return {lights.On(lights.caps), lights.On(lights.num), lights.On(lights.scroll)};
}

}  // namespace vlm
