/*
 * Parses and formats the comma-separated values of the protocol's header lines: Base64 digests,
 * decimal sizes and offsets, and ids closed by a semicolon. Parsing is strict: each number must be
 * digits only within a stated bound, a digest must decode to exactly 16 bytes, and any failure
 * gives nullopt for the whole value. The parsers build on one another, with ParseDownloadRestart
 * splitting off the digest and handing the rest to ParseOffsetAndId.
 */
#include "protocol/header_values.h"

#include <cstring>
#include <limits>

#include "protocol/file_digest.h"
#include "protocol/wire_encoding.h"

namespace vlm {
namespace {

constexpr int64_t kMaxId = std::numeric_limits<int64_t>::max();

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Splits "a,b" at the first comma.
bool SplitAt(std::string_view text, char separator, std::string_view& head,
             std::string_view& tail) {
    // Only the first separator splits, so "a,b,c;" gives "a" and "b,c;". This is how
    // ParseDownloadRestart passes "length,id;" on whole.
    const size_t at = text.find(separator);
    if (at == std::string_view::npos) return false;
    head = text.substr(0, at);
    tail = text.substr(at + 1);
    return true;
}

// "x;" → "x"; nullopt without the final semicolon.
std::optional<std::string_view> BeforeSemicolon(std::string_view text) {
    if (text.empty() || text.back() != ';') return std::nullopt;
    return text.substr(0, text.size() - 1);
}

}  // namespace

std::optional<std::string> UnescapeQuery(std::string_view query) {
    std::string out;
    out.reserve(query.size());
    for (size_t i = 0; i < query.size(); ++i) {
        const char c = query[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%') {
            // A "%" needs two more characters: "%4" at the end fails, and so does "%zz", because
            // HexValue gives -1 for it.
            if (i + 2 >= query.size()) return std::nullopt;
            const int high = HexValue(query[i + 1]), low = HexValue(query[i + 2]);
            if (high < 0 || low < 0) return std::nullopt;
            out += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

std::optional<int64_t> ParseDecimal(std::string_view text, int64_t max) {
    if (text.empty()) return std::nullopt;
    int64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const int digit = c - '0';
        // With max 2147483647, "2147483647" passes and "2147483648" fails. An empty text or a sign
        // has already failed before this check.
        if (value > (max - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::optional<Md5Digest> DecodeDigest(std::string_view base64) {
    uint8_t bytes[128];
    // The 128-byte scratch takes the decoder's output. Only a result of exactly 16 bytes is a
    // digest, so the 24-character form from EncodeDigest parses, while shorter or longer texts
    // fail.
    if (Base64Decode(base64.data(), base64.size(), bytes, sizeof bytes) != 16) return std::nullopt;
    Md5Digest digest;
    std::memcpy(digest.data(), bytes, digest.size());
    return digest;
}

std::optional<PresenceQuestion> ParsePresenceQuestion(std::string_view value) {
    std::string_view digestText, sizeText;
    if (!SplitAt(value, ',', digestText, sizeText)) return std::nullopt;
    const auto digest = DecodeDigest(digestText);
    // The size is bounded by int32_t's maximum, the range of FileRecord's sizes.
    const auto size = ParseDecimal(sizeText, std::numeric_limits<int32_t>::max());
    if (!digest || !size) return std::nullopt;
    return PresenceQuestion{*digest, *size};
}

std::optional<OffsetAndId> ParseOffsetAndId(std::string_view value) {
    std::string_view offsetText, rest;
    if (!SplitAt(value, ',', offsetText, rest)) return std::nullopt;
    const auto idText = BeforeSemicolon(rest);
    if (!idText) return std::nullopt;
    // The id must close with ";": "1000,42;" gives offset 1000 and id 42, while "1000,42" gives
    // nothing. The offset is bounded by int32_t and the id by int64_t.
    const auto offset = ParseDecimal(offsetText, std::numeric_limits<int32_t>::max());
    const auto id = ParseDecimal(*idText, kMaxId);
    if (!offset || !id) return std::nullopt;
    return OffsetAndId{*offset, *id};
}

std::optional<DownloadRestart> ParseDownloadRestart(std::string_view value) {
    std::string_view digestText, rest;
    if (!SplitAt(value, ',', digestText, rest)) return std::nullopt;
    const auto digest = DecodeDigest(digestText);
    const auto lengthAndId = ParseOffsetAndId(rest);
    if (!digest || !lengthAndId) return std::nullopt;
    return DownloadRestart{*digest, lengthAndId->offset, lengthAndId->id};
}

std::string FormatPresenceQuestion(const Md5Digest& digest, int64_t size) {
    return EncodeDigest(digest) + "," + std::to_string(size);
}

std::string FormatOffsetAndId(int64_t offset, std::string_view id) {
    return std::to_string(offset) + "," + std::string(id) + ";";
}

std::string FormatFileFields(const Md5Digest& digest, int64_t length, std::string_view id) {
    // Writes what ParseDownloadRestart reads. The id goes in as given, which is why the callers
    // shown pass it through HeaderSafe first.
    return EncodeDigest(digest) + "," + std::to_string(length) + "," + std::string(id) + ";";
}

std::string FormatQuota(int64_t limit, int64_t used) {
    return std::to_string(limit) + "," + std::to_string(used);
}

}  // namespace vlm
