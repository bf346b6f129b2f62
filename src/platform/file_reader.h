#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/file_content.h"

namespace vlm {

// An open file of the system: a descriptor on POSIX, a HANDLE on Windows.
using NativeFile = intptr_t;
inline constexpr NativeFile kNoFile = -1;

// Reads exactly `length` bytes at `offset` of the open `file`, by position. Returns 0,
// kContentShrunk when the file ends first, or the system error code of a failed read.
int ReadFileAt(NativeFile file, int64_t offset, void* buffer, size_t length);

// The code FileReader::Open gives for anything but a regular file or a folder (a FIFO, a device).
extern const int kNotRegularFileError;

// A text that changes whenever the file at `path` is rewritten or replaced (its size,
// modification time and identity); empty when it cannot be looked up.
std::string FileVersionStamp(const std::string& path);

// The whole content of the regular file at `path`; nullopt when it cannot be read, changes while
// it is read, or holds more than `limit` bytes.
std::optional<std::string> ReadWholeFile(const std::string& path, size_t limit);

// A regular file opened for reading by position. Reads go through positioned reads, never
// through a memory mapping, so a file truncated under us gives a failed read instead of a fault.
class FileReader final : public FileContent {
public:
    // Opens `path`. On failure returns nothing and sets `error` to the system error code;
    // anything but a regular file is refused (EISDIR or ERROR_DIRECTORY for a folder,
    // kNotRegularFileError otherwise) and a FIFO never blocks the open.
    static std::optional<FileReader> Open(const std::string& path, int& error);

    FileReader(FileReader&& other) noexcept;
    FileReader& operator=(FileReader&& other) noexcept;
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;
    ~FileReader() override;

    int64_t Size() const override { return size_; }
    int ReadAt(int64_t offset, void* buffer, size_t length) const override;
    bool Changed() const override;
    NativeFile Native() const { return file_; }

private:
    FileReader(NativeFile file, int64_t size, int64_t modified)
        : file_(file), size_(size), modified_(modified) {}
    void Close();

    NativeFile file_ = kNoFile;
    int64_t size_ = 0;
    int64_t modified_ = 0;  // the system's modification time, in its finest unit
};

}  // namespace vlm
