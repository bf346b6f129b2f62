#include "gui/explorer/text_compare.h"

#include <cstdint>

#include "platform/case_fold.h"

namespace vlm {
namespace {

// One unit of a name: a code point, or a byte that does not start a valid UTF-8 sequence.
struct Unit {
    uint32_t value;
    bool rawByte;
};

// Decodes the unit at `at` and moves past it. Overlong forms, surrogates and values past
// U+10FFFF are not valid UTF-8: their first byte stands for itself.
Unit NextUnit(std::string_view text, size_t& at) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) {
        ++at;
        return {FoldCase(lead), false};
    }
    size_t length = 0;
    uint32_t value = 0, minimum = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, value = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, value = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, value = lead & 0x07, minimum = 0x10000;
    }
    bool valid = length != 0 && at + length <= text.size();
    for (size_t i = 1; valid && i < length; ++i) {
        valid = (byte(at + i) & 0xC0) == 0x80;
        value = (value << 6) | (byte(at + i) & 0x3F);
    }
    valid = valid && value >= minimum && value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF);
    if (!valid) {
        ++at;
        return {lead, true};
    }
    at += length;
    return {FoldCase(value), false};
}

}  // namespace

int CompareNoCase(std::string_view a, std::string_view b) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const Unit x = NextUnit(a, i);
        const Unit y = NextUnit(b, j);
        if (x.value != y.value) return x.value < y.value ? -1 : 1;
        if (x.rawByte != y.rawByte) return x.rawByte ? 1 : -1;
    }
    if (i < a.size()) return 1;
    return j < b.size() ? -1 : 0;
}

std::string NoCaseSortKey(std::string_view text) {
    // Each unit in three bytes, most significant first: its value, then whether it is a raw
    // byte, as CompareNoCase weighs them (0x10FFFF doubled and one fits in 22 bits). A name
    // that is the beginning of another has the shorter key, which std::string orders first.
    std::string key;
    key.reserve(text.size() * 3);
    for (size_t at = 0; at < text.size();) {
        const Unit unit = NextUnit(text, at);
        const uint32_t weight = (unit.value << 1) | (unit.rawByte ? 1 : 0);
        key += static_cast<char>(weight >> 16);
        key += static_cast<char>((weight >> 8) & 0xFF);
        key += static_cast<char>(weight & 0xFF);
    }
    return key;
}

}  // namespace vlm
