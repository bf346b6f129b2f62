#pragma once

#include <string_view>

namespace vlm {

// Orders two names ignoring case, in any script: valid UTF-8 sequences compare as their
// case-folded code points, so "É" and "é" are equal and "é" sorts before "f"; bytes that are
// not valid UTF-8 compare by their value, after a code point of the same value. The order does
// not depend on the user's locale. Negative, zero or positive like strcmp.
int CompareNoCase(std::string_view a, std::string_view b);

}  // namespace vlm
