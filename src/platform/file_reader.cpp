/*
 * Holds the platform-neutral parts of FileReader: moves that hand the native file over and leave
 * kNoFile in the source, so only one object closes it, and reading a whole file.
 */
#include "platform/file_reader.h"

#include <utility>

namespace vlm {

FileReader::FileReader(FileReader&& other) noexcept
    : file_(std::exchange(other.file_, kNoFile)), size_(other.size_), modified_(other.modified_) {}

FileReader& FileReader::operator=(FileReader&& other) noexcept {
    if (this != &other) {
        Close();
        file_ = std::exchange(other.file_, kNoFile);
        size_ = other.size_;
        modified_ = other.modified_;
    }
    return *this;
}

FileReader::~FileReader() { Close(); }

std::optional<std::string> ReadWholeFile(const std::string& path, size_t limit) {
    int error = 0;
    auto file = FileReader::Open(path, error);
    // The size is checked before anything is allocated, so a file over `limit` is refused without
    // being read; a short read or a change during the read is also refused.
    if (!file || static_cast<uint64_t>(file->Size()) > limit) return std::nullopt;
    std::string bytes(static_cast<size_t>(file->Size()), '\0');
    if (file->ReadAt(0, bytes.data(), bytes.size()) != 0 || file->Changed()) return std::nullopt;
    return bytes;
}

}  // namespace vlm
