#pragma once

// Windows only: the program keeps its text in UTF-8 and turns it into UTF-16 at each Win32 call.

#include <string>
#include <string_view>

namespace vlm {

// UTF-8 to UTF-16; an invalid byte becomes U+FFFD.
std::wstring Widen(std::string_view utf8);
// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD.
std::string Narrow(std::wstring_view utf16);

// A local path for the wide file functions: separators made backslashes, and a full path longer
// than the classic limit given the "\\?\" prefix, so that long paths work wherever the system
// allows them.
std::wstring WidePath(std::string_view path);

}  // namespace vlm
