/*
 * Makes text from outside the program fit to print. EscapeForTerminal walks the text one UTF-8
 * character at a time through Utf8Character. A byte that is not valid UTF-8, and a control
 * character, become hex escapes for each of their bytes, except tab, line feed and carriage
 * return, which LineBreakEscape names. EscapeLineBreaks works byte by byte and changes only those
 * three characters. HoldsControlCharacter uses the same decoder but takes an invalid byte as its
 * own value.
 */
#include "platform/terminal_text.h"

namespace vlm {
namespace {

// The escape of a tab, a line feed or a carriage return; null for any other character.
const char* LineBreakEscape(char32_t c) {
    switch (c) {
        case '\t':
            return "\\t";
        case '\n':
            return "\\n";
        case '\r':
            return "\\r";
        default:
            return nullptr;
    }
}

void AppendHexEscapes(std::string& out, std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        out += "\\x";
        // High nibble, then low nibble: byte 0x1B gives "\x1b".
        out += kDigits[byte >> 4];
        out += kDigits[byte & 0xF];
    }
}

// The length of the valid UTF-8 character at the start of `text` (not empty), with its code
// point; 0 when the bytes there are not one (a stray byte, an overlong form, a surrogate).
size_t Utf8Character(std::string_view text, char32_t& codePoint) {
    const auto lead = static_cast<unsigned char>(text[0]);
    size_t length = 0;
    char32_t smallest = 0;
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, codePoint = lead & 0x1F, smallest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, codePoint = lead & 0x0F, smallest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, codePoint = lead & 0x07, smallest = 0x10000;
    } else {
        return 0;
    }
    // A character cut off at the end of the text counts as invalid.
    if (text.size() < length) return 0;
    for (size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[i]);
        if ((next & 0xC0) != 0x80) return 0;
        codePoint = (codePoint << 6) | (next & 0x3F);
    }
    const bool surrogate = codePoint >= 0xD800 && codePoint <= 0xDFFF;
    // For example, E0 80 80 decodes to 0, which is below 0x800, so it is overlong and gives 0. ED
    // A0 80 decodes to 0xD800, a surrogate, and also gives 0.
    return codePoint < smallest || codePoint > 0x10FFFF || surrogate ? 0 : length;
}

bool IsControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

}  // namespace

std::string EscapeForTerminal(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        char32_t c = 0;
        const size_t length = Utf8Character(text, c);
        // An invalid sequence gives up only its first byte, so the bytes after it are decoded
        // afresh.
        const std::string_view character = text.substr(0, length == 0 ? 1 : length);
        // For example, U+0085 (C2 85) is a C1 control with no name, so it becomes "\xc2\x85".
        if (length == 0 || (IsControl(c) && !LineBreakEscape(c))) {
            AppendHexEscapes(out, character);
        } else if (IsControl(c)) {
            out += LineBreakEscape(c);
        } else {
            out += character;
        }
        text.remove_prefix(character.size());
    }
    return out;
}

std::string EscapeLineBreaks(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (const char* escape = LineBreakEscape(static_cast<unsigned char>(c))) {
            out += escape;
        } else {
            out += c;
        }
    }
    return out;
}

std::string PrintableText(std::string_view text, bool toTerminal) {
    return toTerminal ? EscapeForTerminal(text) : EscapeLineBreaks(text);
}

bool HoldsControlCharacter(std::string_view text) {
    while (!text.empty()) {
        char32_t c = 0;
        const size_t length = Utf8Character(text, c);
        // A lone byte such as 0x9B is then tested as C1, the way an 8-bit terminal would read it.
        if (length == 0) c = static_cast<unsigned char>(text[0]);
        if (IsControl(c)) return true;
        text.remove_prefix(length == 0 ? 1 : length);
    }
    return false;
}

}  // namespace vlm
