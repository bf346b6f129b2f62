#include "platform/file_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace vlm {

std::optional<FileReader> FileReader::Open(const std::string& path, int& error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return std::nullopt;
    }
    struct stat info {};
    int failure = 0;
    if (::fstat(fd, &info) < 0) {
        failure = errno;
    } else if (S_ISDIR(info.st_mode)) {
        failure = EISDIR;
    } else if (!S_ISREG(info.st_mode)) {
        failure = EINVAL;
    }
    if (failure != 0) {
        ::close(fd);
        error = failure;
        return std::nullopt;
    }
    error = 0;
    return FileReader(fd, static_cast<int64_t>(info.st_size), info.st_mtim);
}

FileReader::FileReader(FileReader&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(other.size_), modified_(other.modified_) {}

FileReader& FileReader::operator=(FileReader&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        size_ = other.size_;
        modified_ = other.modified_;
    }
    return *this;
}

FileReader::~FileReader() {
    if (fd_ >= 0) ::close(fd_);
}

int ReadFileAt(int fd, int64_t offset, void* buffer, size_t length) {
    if (offset < 0) return EINVAL;
    auto* out = static_cast<char*>(buffer);
    while (length > 0) {
        const ssize_t got = ::pread(fd, out, length, static_cast<off_t>(offset));
        if (got < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (got == 0) return kContentShrunk;
        out += got;
        offset += got;
        length -= static_cast<size_t>(got);
    }
    return 0;
}

int FileReader::ReadAt(int64_t offset, void* buffer, size_t length) const {
    return ReadFileAt(fd_, offset, buffer, length);
}

bool FileReader::Changed() const {
    struct stat info {};
    // A file rewritten in place keeps its size; its modification time tells.
    return ::fstat(fd_, &info) != 0 || static_cast<int64_t>(info.st_size) != size_ ||
           info.st_mtim.tv_sec != modified_.tv_sec || info.st_mtim.tv_nsec != modified_.tv_nsec;
}

}  // namespace vlm
