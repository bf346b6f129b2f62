#pragma once

#include <time.h>

#include <cstdint>
#include <optional>
#include <string>

#include "platform/file_content.h"

namespace vlm {

// Reads exactly `length` bytes at `offset` of the open file `fd`, through pread. Returns 0,
// kContentShrunk when the file ends first, or the errno of a failed read.
int ReadFileAt(int fd, int64_t offset, void* buffer, size_t length);

// A regular file opened for reading by position. Reads go through pread, never through a
// memory mapping, so a file truncated under us gives a failed read instead of a fault.
class FileReader final : public FileContent {
public:
    // Opens `path`. On failure returns nothing and sets `error` to the errno; anything but a
    // regular file is refused (EISDIR for a folder, EINVAL otherwise) and a FIFO never blocks
    // the open.
    static std::optional<FileReader> Open(const std::string& path, int& error);

    FileReader(FileReader&& other) noexcept;
    FileReader& operator=(FileReader&& other) noexcept;
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;
    ~FileReader() override;

    int64_t Size() const override { return size_; }
    int ReadAt(int64_t offset, void* buffer, size_t length) const override;
    bool Changed() const override;
    int Descriptor() const { return fd_; }

private:
    FileReader(int fd, int64_t size, timespec modified)
        : fd_(fd), size_(size), modified_(modified) {}

    int fd_ = -1;
    int64_t size_ = 0;
    timespec modified_{};
};

}  // namespace vlm
