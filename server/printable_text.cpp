/*
 * Copies `text` one byte at a time. Each C0 control, DEL, and each C1 control in its UTF-8 form (a
 * 0xC2 lead byte followed by 0x80 to 0x9F) becomes a four-character \xHH escape. Any other byte,
 * including invalid UTF-8, is copied unchanged, so the output is never shorter than the input.
 */
#include "server/printable_text.h"

#include <cstdio>

namespace vlm::server {
namespace {

constexpr unsigned char kC1Lead = 0xC2;  // U+0080 to U+009F are 0xC2 0x80 to 0xC2 0x9F

bool IsC0OrDelete(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }

bool IsC1Tail(unsigned char byte) { return byte >= 0x80 && byte <= 0x9F; }

void AppendEscaped(std::string& out, unsigned char byte) {
    char escaped[5];
    // Five bytes hold the four characters plus the terminator; %02X gives uppercase hex, e.g. byte
    // 0x1B becomes "\x1B".
    std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
    out += escaped;
}

}  // namespace

std::string PrintableText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // A 0xC2 that is the last byte, or is not followed by a C1 tail, falls through to the
        // later branches and is copied as it is, since it is not below 0x20.
        if (byte == kC1Lead && i + 1 < text.size() &&
            IsC1Tail(static_cast<unsigned char>(text[i + 1]))) {
            AppendEscaped(out, byte);
            AppendEscaped(out, static_cast<unsigned char>(text[++i]));
        } else if (IsC0OrDelete(byte)) {
            AppendEscaped(out, byte);
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace vlm::server
