#pragma once

#include <cstddef>
#include <cstdint>

namespace vlm {

// ReadAt's result when the content ended before the bytes asked for: the file was truncated
// after it was opened.
inline constexpr int kContentShrunk = -1;

// The bytes of one file under upload, read by position. Another program may truncate or
// rewrite the file at any moment, so every read reports failure instead of assuming the size
// seen at open still holds.
class FileContent {
public:
    virtual ~FileContent() = default;

    // The size when the content was opened.
    virtual int64_t Size() const = 0;

    // Reads exactly `length` bytes starting at `offset`. Returns 0, kContentShrunk, or the errno
    // of a failed read.
    virtual int ReadAt(int64_t offset, void* buffer, size_t length) const = 0;

    // True when the content is no longer what was opened: its size or its modification time
    // differs (another program is writing it). Reads cannot see a file that grew or was
    // rewritten in place; this can.
    virtual bool Changed() const { return false; }
};

}  // namespace vlm
