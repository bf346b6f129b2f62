/*
 * Reads the stored-file description at the start of a file header value into the caller's record,
 * one field after another, so a value cut short keeps the fields already read.
 */
#include "protocol/stored_file_fields.h"

#include <algorithm>
#include <cstdint>

#include "protocol/file_record.h"
#include "protocol/header_fields.h"
#include "protocol/wire_encoding.h"

namespace vlm {

size_t TakeStoredFileFields(std::string_view value, FileRecord& file) {
    const size_t firstComma = value.find(',');
    if (firstComma == std::string_view::npos) return std::string_view::npos;
    uint8_t decoded[128];
    if (Base64Decode(value.data(), firstComma, decoded, sizeof decoded) !=
        static_cast<int>(file.digest.size()))
        return std::string_view::npos;
    std::copy_n(decoded, file.digest.size(), file.digest.begin());

    const size_t secondComma = value.find(',', firstComma + 1);
    if (secondComma == std::string_view::npos) return std::string_view::npos;
    const int64_t size = ParseLeadingDecimal(value.substr(firstComma + 1));
    // A size beyond 32 bits is held at the int32 limit rather than wrapped.
    file.serverFileSize = static_cast<int32_t>(std::clamp<int64_t>(size, INT32_MIN, INT32_MAX));

    const size_t semicolon = value.find(';', secondComma + 1);
    if (semicolon == std::string_view::npos) return std::string_view::npos;
    file.serverFileId.assign(
        value.substr(secondComma + 1, semicolon - secondComma - 1).substr(0, kMaxServerFileId));
    // Example: a 24-character digest followed by ",1234,77;name" gives size 1234 and id "77", and
    // returns 33, where the name begins.
    return semicolon + 1;
}

}  // namespace vlm
