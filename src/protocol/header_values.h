#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/md5.h"

namespace vlm {

// The grammar of the values the protocol's header lines carry, for both ends: each value is
// written by one Format function and read by one Parse function (the client's reading of a
// stored file's fields is TakeStoredFileFields). Ids are the decimal text each end holds.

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
std::string FormatPresenceQuestion(const Md5Digest& digest, int64_t size);

// "offset,id;": the upload restart line, and, with offset 0, the line naming a stored file.
struct OffsetAndId {
    int64_t offset;
    int64_t id;
};
std::optional<OffsetAndId> ParseOffsetAndId(std::string_view value);
std::string FormatOffsetAndId(int64_t offset, std::string_view id);

// "digest,length,id;": the download restart line, the client's partial copy; the same fields
// begin the server's description of a stored file or a partial copy.
struct DownloadRestart {
    Md5Digest digest;
    int64_t length;
    int64_t id;
};
std::optional<DownloadRestart> ParseDownloadRestart(std::string_view value);
std::string FormatFileFields(const Md5Digest& digest, int64_t length, std::string_view id);

// The quota line "limit,used" of a reply, in bytes.
std::string FormatQuota(int64_t limit, int64_t used);

}  // namespace vlm
