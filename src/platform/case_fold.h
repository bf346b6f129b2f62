#pragma once

#include <cstdint>

namespace vlm {

// The one form both cases of a letter fold to, by the system's Unicode case tables whatever the
// user's locale (the final sigma meets the other sigmas too); any other code point as it is.
uint32_t FoldCase(uint32_t codePoint);

}  // namespace vlm
