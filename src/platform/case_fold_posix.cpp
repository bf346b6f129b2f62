#include <locale.h>
#include <wctype.h>

#include "platform/case_fold.h"

namespace vlm {
namespace {

// The C library's Unicode case tables; null when even the built-in UTF-8 locale is missing, and
// then only ASCII letters fold.
locale_t UnicodeCaseTables() {
    static const locale_t tables = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(nullptr));
    return tables;
}

}  // namespace

uint32_t FoldCase(uint32_t c) {
    if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + 32 : c;
    const locale_t tables = UnicodeCaseTables();
    if (!tables) return c;
    // Upper then lower: both forms of a letter (and the final sigma) meet in one.
    const auto upper = ::towupper_l(static_cast<wint_t>(c), tables);
    return static_cast<uint32_t>(::towlower_l(upper, tables));
}

}  // namespace vlm
