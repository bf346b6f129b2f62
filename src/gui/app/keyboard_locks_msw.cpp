#include <windows.h>

#include "gui/app/keyboard_locks.h"

namespace vlm {

// The system keeps the locks' states itself: nothing to hold.
struct KeyboardLockReader::Indicators {};

KeyboardLockReader::KeyboardLockReader() = default;

KeyboardLockReader::~KeyboardLockReader() = default;

LockKeyStates KeyboardLockReader::Read() const {
    // The low bit of a toggle key's state is its light.
    const auto on = [](int key) { return (::GetKeyState(key) & 1) != 0; };
    return {on(VK_CAPITAL), on(VK_NUMLOCK), on(VK_SCROLL)};
}

}  // namespace vlm
