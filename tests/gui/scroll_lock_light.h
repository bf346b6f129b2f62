#pragma once

namespace vlm::test {

// Sets or clears the keyboard's Scroll Lock light on the X server. X servers keep the light
// without a key for it, so tests set it directly. False without an X server.
bool SetScrollLockLight(bool on);

}  // namespace vlm::test
