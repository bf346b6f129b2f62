#pragma once

#include <memory>

namespace vlm {

struct LockKeyStates {
    bool capsLock = false;
    bool numLock = false;
    bool scrollLock = false;

    bool operator==(const LockKeyStates&) const = default;
};

// Reads the keyboard's lock indicators (the lights of Caps Lock, Num Lock and Scroll Lock): from
// the X server on Linux (without one every lock reads as off), from the keyboard's state on
// Windows.
class KeyboardLockReader {
public:
    KeyboardLockReader();
    ~KeyboardLockReader();
    KeyboardLockReader(const KeyboardLockReader&) = delete;
    KeyboardLockReader& operator=(const KeyboardLockReader&) = delete;

    LockKeyStates Read() const;

private:
    struct Indicators;  // what the system needs to read them
    std::unique_ptr<Indicators> indicators_;
};

}  // namespace vlm
