#pragma once

#include <cstddef>
#include <string_view>

namespace vlm {

struct FileRecord;

// Takes digest "," size "," id ";" from the start of an "X-VLM-LUPIN: " value, the way the server
// describes a stored file or a partial copy, into `digest`, `serverFileSize` and `serverFileId`
// (at most 15 characters). Returns the position just after the ";", or npos at the first field
// that does not split; fields taken before the fault keep their new values. A digest that does
// not decode to exactly 16 bytes is a fault: it could never be compared with ours.
size_t TakeStoredFileFields(std::string_view value, FileRecord& file);

}  // namespace vlm
