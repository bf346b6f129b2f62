#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vlm {

// ---- Base64 (standard alphabet, "=" padding, no line breaks) ----

inline constexpr size_t kBase64MaxInput = 128;
inline constexpr int kBase64Ok = 0;
inline constexpr int kBase64OutputTooSmall = 3;
inline constexpr int kBase64InputTooLong = 4;

// Encodes at most 128 bytes into `out` with a terminator. Returns kBase64Ok, or
// kBase64OutputTooSmall / kBase64InputTooLong with nothing written.
int Base64Encode(const void* src, size_t srcLen, char* out, size_t outCap);

// The same as a string; nullopt when the input is longer than 128 bytes.
std::optional<std::string> Base64EncodeText(std::string_view bytes);

// Keeps an incomplete group of characters between calls.
class Base64Decoder {
public:
    // Decodes `src` into `out`. Characters outside the alphabet are skipped; decoding stops after
    // the first group that carries a pad. Returns the bytes written, or -1 once `out` is full
    // (the capacity must exceed the decoded length by one).
    int Decode(const char* src, size_t srcLen, uint8_t* out, size_t outCap);

private:
    char group_[4] = {};
    int count_ = 0;
};

// Decodes with a fresh decoder.
int Base64Decode(const char* src, size_t srcLen, uint8_t* out, size_t outCap);

// ---- Query escaping ----

inline constexpr size_t kMaxEscapedName = 511;

// Escapes a name for the query part of a request line: the reserved characters and control
// bytes become %XX, then spaces become "+". False (and `out` empty) when the result would be
// longer than 511 characters.
bool UrlEscape(std::string_view name, std::string& out);

// ---- Request token ----

// The per-request token of the authentication headers: base-9 digits derived from the second
// `nowSeconds` (truncated to 32 bits as the protocol defines it).
std::string MakeRequestToken(int64_t nowSeconds);
// The token for the current clock (see platform/clock.h).
std::string MakeRequestToken();

}  // namespace vlm
