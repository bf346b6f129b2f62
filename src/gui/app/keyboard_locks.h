#pragma once

struct _XDisplay;

namespace vlm {

struct LockKeyStates {
    bool capsLock = false;
    bool numLock = false;
    bool scrollLock = false;

    bool operator==(const LockKeyStates&) const = default;
};

// Reads the keyboard's lock indicators (the lights of Caps Lock, Num Lock and Scroll Lock) from
// the X server. Without an X server every lock reads as off.
class KeyboardLockReader {
public:
    KeyboardLockReader();
    ~KeyboardLockReader();
    KeyboardLockReader(const KeyboardLockReader&) = delete;
    KeyboardLockReader& operator=(const KeyboardLockReader&) = delete;

    LockKeyStates Read() const;

private:
    bool IndicatorOn(unsigned long name) const;

    _XDisplay* display_;
    unsigned long capsName_ = 0;  // the indicators' names as X atoms
    unsigned long numName_ = 0;
    unsigned long scrollName_ = 0;
};

}  // namespace vlm
