/*
 * Implements FileReader and positioned reads on POSIX. Open keeps the size and nanosecond
 * modification time of the opened descriptor, and Changed compares a later fstat against them.
 * ReadAt reads with pread, so no shared file offset moves.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "platform/file_reader.h"

namespace vlm {

const int kNotRegularFileError = EINVAL;

namespace {

int64_t ModifiedNs(const struct stat& info) {
    // Nanoseconds since the epoch: 1 second and 5 ns give 1000000005.
    return static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
}

}  // namespace

std::optional<FileReader> FileReader::Open(const std::string& path, int& error) {
    // O_NONBLOCK keeps a FIFO from blocking the open until a writer appears, and the type check
    // below then refuses it. O_CLOEXEC keeps the descriptor out of child processes.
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
        failure = kNotRegularFileError;
    }
    // The descriptor is closed on every refusal.
    if (failure != 0) {
        ::close(fd);
        error = failure;
        return std::nullopt;
    }
    error = 0;
    return FileReader(fd, static_cast<int64_t>(info.st_size), ModifiedNs(info));
}

void FileReader::Close() {
    if (file_ != kNoFile) ::close(static_cast<int>(file_));
    file_ = kNoFile;
}

int ReadFileAt(NativeFile file, int64_t offset, void* buffer, size_t length) {
    if (offset < 0) return EINVAL;
    auto* out = static_cast<char*>(buffer);
    // pread can return fewer bytes than asked, so the loop continues from where it stopped and
    // retries after a signal interruption. A read of 0 bytes before `length` is done means the
    // file is now shorter.
    while (length > 0) {
        const ssize_t got =
            ::pread(static_cast<int>(file), out, length, static_cast<off_t>(offset));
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

std::string FileVersionStamp(const std::string& path) {
    struct stat status {};
    if (path.empty() || ::stat(path.c_str(), &status) != 0) return {};
    // The stamp holds the modification time, the size and the inode number, one per line; a
    // replacement with the same size and time still differs by inode.
    return std::to_string(ModifiedNs(status)) + "\n" + std::to_string(status.st_size) + "\n" +
           std::to_string(status.st_ino);
}

int FileReader::ReadAt(int64_t offset, void* buffer, size_t length) const {
    return ReadFileAt(file_, offset, buffer, length);
}

bool FileReader::Changed() const {
    struct stat info {};
    // A file rewritten in place keeps its size; its modification time tells.
    return ::fstat(static_cast<int>(file_), &info) != 0 ||
           static_cast<int64_t>(info.st_size) != size_ || ModifiedNs(info) != modified_;
}

}  // namespace vlm
