#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/md5.h"

namespace vlm {

// Undoes the client's escaping of a file name in the query: "+" is a space, "%XX" a byte.
// nullopt when a "%" isn't followed by two hex digits.
std::optional<std::string> UnescapeQuery(std::string_view query);

// A decimal number made of digits only, at most `max`.
std::optional<int64_t> ParseDecimal(std::string_view text, int64_t max);

// A digest in Base64 that decodes to exactly 16 bytes.
std::optional<Md5Digest> DecodeDigest(std::string_view base64);

// The presence test's "X-VLM-LUPIN: " value: the local file's digest and size, "digest,size".
struct PresenceQuestion {
    Md5Digest digest;
    int64_t size;
};
std::optional<PresenceQuestion> ParsePresenceQuestion(std::string_view value);

// "offset,id;": the upload restart line, and, with offset 0, the line naming a stored file.
struct OffsetAndId {
    int64_t offset;
    int64_t id;
};
std::optional<OffsetAndId> ParseOffsetAndId(std::string_view value);

// The download restart line "digest,length,id;": the client's partial copy.
struct DownloadRestart {
    Md5Digest digest;
    int64_t length;
    int64_t id;
};
std::optional<DownloadRestart> ParseDownloadRestart(std::string_view value);

}  // namespace vlm
