// Base64 decoding of untrusted text, whole and in pieces, into buffers of every size; and the
// encoder's round trip.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "fuzz/replying_peer.h"
#include "protocol/wire_encoding.h"

namespace {

using vlm::fuzz::Require;

// Decodes `text` into a heap block of exactly `capacity` bytes, so that a write past it shows.
std::vector<uint8_t> DecodeInto(std::string_view text, size_t capacity, size_t pieceSize,
                                int& result) {
    const auto out = std::make_unique<uint8_t[]>(capacity);
    vlm::Base64Decoder decoder;
    size_t written = 0;
    result = 0;
    for (size_t at = 0; at < text.size() && result >= 0; at += pieceSize) {
        const std::string_view piece = text.substr(at, pieceSize);
        result =
            decoder.Decode(piece.data(), piece.size(), out.get() + written, capacity - written);
        if (result >= 0) written += static_cast<size_t>(result);
    }
    return {out.get(), out.get() + written};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const size_t capacity = data[0];
    const size_t pieceSize = data[1] % 16 + 1;
    const std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);

    int whole = 0;
    const std::vector<uint8_t> once = DecodeInto(text, capacity, text.size() + 1, whole);
    Require(whole < 0 || static_cast<size_t>(whole) <= capacity, "the count fits the capacity");
    // Without a pad the decoder never stops early, so pieces decode to the same bytes.
    if (text.find('=') == std::string_view::npos) {
        int pieces = 0;
        const std::vector<uint8_t> inPieces = DecodeInto(text, capacity, pieceSize, pieces);
        Require((whole < 0) == (pieces < 0), "pieces overflow where the whole text does");
        if (whole >= 0) Require(once == inPieces, "pieces decode to the same bytes");
    }

    // Up to 128 bytes encode, and decode back to themselves.
    if (text.size() <= vlm::kBase64MaxInput) {
        const auto encoded = vlm::Base64EncodeText(text);
        Require(encoded.has_value(), "128 bytes or fewer always encode");
        int back = 0;
        const std::vector<uint8_t> decoded =
            DecodeInto(*encoded, text.size() + 1, encoded->size() + 1, back);
        Require(back == static_cast<int>(text.size()) &&
                    std::string_view(reinterpret_cast<const char*>(decoded.data()),
                                     decoded.size()) == text,
                "the round trip gives the bytes back");
    }
    return 0;
}
