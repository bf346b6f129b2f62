#include "platform/replacement_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

#include "platform/file_reader.h"
#include "platform/path_util.h"

namespace vlm {
namespace {

// Makes a rename in `folder` survive a crash.
int SyncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    const int error = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return error;
}

}  // namespace

std::optional<ReplacementFile> ReplacementFile::Open(const std::string& path, int& error) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = errno;
        return std::nullopt;
    }
    struct stat info {};
    error = 0;
    if (::fstat(fd, &info) != 0) {
        error = errno;
    } else if (!S_ISREG(info.st_mode)) {
        error = EINVAL;
    } else if (info.st_uid != ::geteuid()) {
        error = EPERM;
    }
    if (error != 0) {
        ::close(fd);
        return std::nullopt;
    }
    return ReplacementFile(fd, path);
}

std::optional<ReplacementFile> ReplacementFile::CreateBeside(const std::string& target,
                                                             int& error) {
    std::string path = JoinPath(PathFolder(target), "." + PathLeaf(target) + ".XXXXXX");
    const int fd = ::mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return std::nullopt;
    }
    error = 0;
    return ReplacementFile(fd, std::move(path));
}

ReplacementFile::ReplacementFile(ReplacementFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

ReplacementFile& ReplacementFile::operator=(ReplacementFile&& other) noexcept {
    if (this != &other) {
        Close();
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
    }
    return *this;
}

ReplacementFile::~ReplacementFile() { Close(); }

void ReplacementFile::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

int64_t ReplacementFile::Size() const {
    struct stat info {};
    return ::fstat(fd_, &info) == 0 ? static_cast<int64_t>(info.st_size) : 0;
}

int ReplacementFile::ReadAt(int64_t offset, void* buffer, size_t length) const {
    return ReadFileAt(fd_, offset, buffer, length);
}

int ReplacementFile::KeepFirst(int64_t length) {
    if (::ftruncate(fd_, static_cast<off_t>(length)) != 0 ||
        ::lseek(fd_, static_cast<off_t>(length), SEEK_SET) < 0)
        return errno;
    return 0;
}

int ReplacementFile::Write(const void* data, size_t length) {
    const auto* rest = static_cast<const char*>(data);
    while (length > 0) {
        const ssize_t written = ::write(fd_, rest, length);
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        rest += written;
        length -= static_cast<size_t>(written);
    }
    return 0;
}

int ReplacementFile::Replace(const std::string& target) {
    struct stat old {};
    // Only the permission bits: a replaced program's set-id bits must not pass to new bytes.
    if (::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode) &&
        ::fchmod(fd_, old.st_mode & 0777) != 0)
        return errno;
    if (::fsync(fd_) != 0 || ::rename(path_.c_str(), target.c_str()) != 0) return errno;
    path_.clear();
    Close();
    return SyncFolder(PathFolder(target));
}

void ReplacementFile::Discard() {
    if (!path_.empty()) ::unlink(path_.c_str());
    path_.clear();
    Close();
}

int WriteWholeFile(const std::string& path, std::string_view bytes) {
    int error = 0;
    auto file = ReplacementFile::CreateBeside(path, error);
    if (!file) return error;
    error = file->Write(bytes.data(), bytes.size());
    if (error == 0) error = file->Replace(path);
    if (error != 0) file->Discard();
    return error;
}

}  // namespace vlm
