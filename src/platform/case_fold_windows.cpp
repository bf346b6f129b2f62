#include <windows.h>

#include "platform/case_fold.h"

namespace vlm {

uint32_t FoldCase(uint32_t c) {
    if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + 32 : c;
    // The system's tables map the code points of one UTF-16 unit; the rest stand for themselves.
    if (c > 0xFFFF || (c >= 0xD800 && c <= 0xDFFF)) return c;
    // Upper then lower: both forms of a letter (and the final sigma) meet in one.
    wchar_t unit = static_cast<wchar_t>(c);
    if (::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, &unit, 1, &unit, 1, nullptr,
                        nullptr, 0) != 1 ||
        ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, &unit, 1, &unit, 1, nullptr,
                        nullptr, 0) != 1) {
        return c;
    }
    return unit;
}

}  // namespace vlm
