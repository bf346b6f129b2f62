#pragma once

#include <string>
#include <string_view>

namespace vlm {

// Orders two names ignoring case, in any script: valid UTF-8 sequences compare as their
// case-folded code points, so "É" and "é" are equal and "é" sorts before "f"; bytes that are
// not valid UTF-8 compare by their value, after a code point of the same value. The order does
// not depend on the user's locale. Negative, zero or positive like strcmp.
int CompareNoCase(std::string_view a, std::string_view b);

// The same order as plain bytes: the keys of two names compare (as std::string, by unsigned
// byte) as CompareNoCase compares the names. Made once per name for a sort of many names, it
// spares each comparison the decoding and folding.
std::string NoCaseSortKey(std::string_view text);

}  // namespace vlm
