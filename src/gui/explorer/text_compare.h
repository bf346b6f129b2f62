#pragma once

#include <string_view>

namespace vlm {

// Orders two texts ignoring the case of ASCII letters; other bytes compare by value, which keeps
// UTF-8 names in code point order. Negative, zero or positive like strcmp.
int CompareNoCase(std::string_view a, std::string_view b);

}  // namespace vlm
