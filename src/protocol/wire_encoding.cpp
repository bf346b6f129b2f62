/*
 * Encodes and decodes base64, escapes names for URLs and builds a numeric request token from clock
 * seconds. Base64Encode writes NUL-terminated text into a caller's buffer and Base64EncodeText
 * wraps it in a string. Base64Decoder keeps an unfinished group of four characters between Decode
 * calls, so text may arrive in pieces; Base64Decode uses a fresh decoder for each call.
 */
#include "protocol/wire_encoding.h"

#include <cstring>

#include "platform/clock.h"

namespace vlm {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kReserved[] = ";/?:@&=+!*'(),\"#%<>";
constexpr int kPad = -1;
constexpr int kNotBase64 = -2;

// '=' gets its own value so that Decode keeps padding inside a group and skips only characters
// that are not base64.
int Base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    if (c == '=') return kPad;
    return kNotBase64;
}

bool NeedsEscape(unsigned char c) {
    // The c != 0 test matters because strchr also finds the terminating NUL of kReserved.
    return c < 0x20 || c == 0x7F || (c != 0 && std::strchr(kReserved, c) != nullptr);
}

// The token's generator: a linear congruential generator yielding 0..32767 per draw, fixed here
// so that every build produces the same tokens for the same second.
int FirstDraw(uint32_t seed) {
    const uint32_t state = seed * 214013u + 2531011u;
    return static_cast<int>((state >> 16) & 0x7FFF);
}

}  // namespace

int Base64Encode(const void* src, size_t srcLen, char* out, size_t outCap) {
    if (srcLen > kBase64MaxInput) return kBase64InputTooLong;
    // Four characters per started group of three, plus the NUL: 5 bytes need (5+2)/3*4+1 = 9.
    if (outCap < (srcLen + 2) / 3 * 4 + 1) return kBase64OutputTooSmall;
    // Zero padding lets the last group read b1 and b2 past srcLen without touching the caller's
    // memory.
    uint8_t in[kBase64MaxInput + 3] = {};
    if (srcLen > 0) std::memcpy(in, src, srcLen);
    char* o = out;
    for (size_t i = 0; i < srcLen; i += 3) {
        const uint8_t b0 = in[i], b1 = in[i + 1], b2 = in[i + 2];
        *o++ = kAlphabet[b0 >> 2];
        *o++ = kAlphabet[((b0 & 3) << 4) | (b1 >> 4)];
        *o++ = i + 1 < srcLen ? kAlphabet[((b1 & 15) << 2) | (b2 >> 6)] : '=';
        *o++ = i + 2 < srcLen ? kAlphabet[b2 & 63] : '=';
    }
    *o = '\0';
    return kBase64Ok;
}

std::optional<std::string> Base64EncodeText(std::string_view bytes) {
    char out[(kBase64MaxInput + 2) / 3 * 4 + 1];
    if (Base64Encode(bytes.data(), bytes.size(), out, sizeof out) != kBase64Ok) return std::nullopt;
    return std::string(out);
}

int Base64Decoder::Decode(const char* src, size_t srcLen, uint8_t* out, size_t outCap) {
    size_t written = 0;
    for (size_t i = 0; i < srcLen; ++i) {
        // Line breaks and other stray characters are skipped, so wrapped base64 decodes the same.
        if (Base64Value(src[i]) == kNotBase64) continue;
        group_[count_++] = src[i];
        if (count_ < 4) continue;
        count_ = 0;
        const int a = Base64Value(group_[0]), b = Base64Value(group_[1]);
        const int c = Base64Value(group_[2]), d = Base64Value(group_[3]);
        if (written == outCap) return -1;
        out[written++] = static_cast<uint8_t>((a << 2) | (b >> 4));
        if (written == outCap) return -1;
        // A '=' in the third or fourth place ends decoding at once, and later input is ignored.
        if (group_[2] == '=') return static_cast<int>(written);
        out[written++] = static_cast<uint8_t>(((b & 15) << 4) | (c >> 2));
        if (written == outCap) return -1;
        if (group_[3] == '=') return static_cast<int>(written);
        out[written++] = static_cast<uint8_t>(((c & 3) << 6) | d);
    }
    return static_cast<int>(written);
}

int Base64Decode(const char* src, size_t srcLen, uint8_t* out, size_t outCap) {
    Base64Decoder decoder;
    return decoder.Decode(src, srcLen, out, outCap);
}

bool UrlEscape(std::string_view name, std::string& out) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    out.clear();
    for (const char ch : name) {
        const auto c = static_cast<unsigned char>(ch);
        if (NeedsEscape(c)) {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            // A space passes NeedsEscape and becomes '+', so "a b;" gives "a+b%3B".
            out += c == ' ' ? '+' : ch;
        }
        // On overflow, out is left empty rather than holding a cut name.
        if (out.size() > kMaxEscapedName) {
            out.clear();
            return false;
        }
    }
    return true;
}

std::string MakeRequestToken(int64_t nowSeconds) {
    const auto t = static_cast<int32_t>(static_cast<uint32_t>(nowSeconds));
    const auto seed = static_cast<int32_t>(static_cast<uint32_t>(t) - 1728000u);
    const int r = FirstDraw(static_cast<uint32_t>(seed));
    // seed % 2 is -1 for a negative odd seed, so that seed also takes the subtracting branch.
    const uint32_t value = (seed % 2 != 0) ? static_cast<uint32_t>(seed) - static_cast<uint32_t>(r)
                                           : static_cast<uint32_t>(seed) + static_cast<uint32_t>(r);
    // A 32-bit value needs at most 11 base-9 digits.
    char digits[12];
    int n = 0;
    uint32_t rest = value;
    do {
        // Digits are collected least significant first and reversed below: 100 gives 1, 2, 1,
        // which is "121".
        digits[n++] = static_cast<char>('0' + rest % 9);
        rest /= 9;
    } while (rest != 0);
    std::string token;
    while (n > 0) token += digits[--n];
    return token;
}

std::string MakeRequestToken() { return MakeRequestToken(CurrentClock().NowSeconds()); }

}  // namespace vlm
