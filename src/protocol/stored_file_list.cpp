/*
 * Splits a folder file list body into lines and keeps each line whose four fields all check out,
 * counting the rest. Every field's form is checked before any is stored, so a rejected line adds
 * nothing to the list.
 */
#include "protocol/stored_file_list.h"

#include <cstdint>

#include "protocol/file_record.h"
#include "protocol/wire_encoding.h"

namespace vlm {
namespace {

constexpr int kDigestBytes = 16;
// Up to a petabyte: more digits than any file size needs, fewer than overflow a 64-bit number.
constexpr size_t kMaxSizeDigits = 15;

// Whole decimal digits, from 1 to `maxDigits` of them.
bool IsNumber(std::string_view text, size_t maxDigits) {
    return !text.empty() && text.size() <= maxDigits &&
           text.find_first_not_of("0123456789") == std::string_view::npos;
}

// The entry of one line, when every field reads.
bool ParseLine(std::string_view line, StoredFileEntry& entry) {
    const size_t firstComma = line.find(',');
    const size_t secondComma = line.find(',', firstComma + 1);
    const size_t semicolon = line.find(';', secondComma + 1);
    if (firstComma == std::string_view::npos || secondComma == std::string_view::npos ||
        semicolon == std::string_view::npos)
        return false;
    const std::string_view digest = line.substr(0, firstComma);
    const std::string_view size = line.substr(firstComma + 1, secondComma - firstComma - 1);
    const std::string_view id = line.substr(secondComma + 1, semicolon - secondComma - 1);
    const std::string_view name = line.substr(semicolon + 1);
    uint8_t decoded[64];
    if (digest.size() > 2 * sizeof decoded ||
        Base64Decode(digest.data(), digest.size(), decoded, sizeof decoded) != kDigestBytes)
        return false;
    // The digit limit means stoll below cannot overflow, and the id keeps to the length a file
    // record's id is cut to.
    if (!IsNumber(size, kMaxSizeDigits) || !IsNumber(id, kMaxServerFileId)) return false;
    if (name.empty() || name.find('\0') != std::string_view::npos) return false;
    entry.name.assign(name);
    entry.size = std::stoll(std::string(size));
    entry.id.assign(id);
    entry.digest.assign(digest);
    return true;
}

}  // namespace

StoredFileList ParseStoredFileList(std::string_view body) {
    StoredFileList list;
    while (!body.empty()) {
        const size_t end = body.find('\n');
        std::string_view line = body.substr(0, end);
        // Drops the line and its LF, or the whole rest of the body when the last line has no LF.
        body.remove_prefix(end == std::string_view::npos ? body.size() : end + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (line.empty()) continue;
        StoredFileEntry entry;
        // Once the list is full, every further non-blank line is counted as unreadable without
        // being parsed.
        if (list.files.size() < kMaxStoredFileEntries && ParseLine(line, entry)) {
            list.files.push_back(std::move(entry));
        } else {
            // Example: "D,10,7;a.txt\r\n\r\nbad", with D a valid digest, gives one entry, skips
            // the blank line and counts "bad" as one unreadable line.
            ++list.unreadable;
        }
    }
    return list;
}

}  // namespace vlm
