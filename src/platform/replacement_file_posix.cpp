/*
 * Builds ReplacementFile on POSIX descriptors: a temporary is made with mkostemp beside the target
 * and appended to. It is then fsynced and renamed over the target, and the rename is made durable
 * by syncing the folder. Open checks the opened descriptor with fstat after O_NOFOLLOW, so the
 * type and owner checked are those of the file actually held, not of a name that could change.
 * Without replacement, RenameAside refuses a taken name in one step.
 */
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

#include "platform/file_reader.h"
#include "platform/path_util.h"
#include "platform/replacement_file.h"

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

int Rename(const std::string& from, const std::string& to) {
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// Renames `from` to `to` unless something is there already (EEXIST then), in one step.
int RenameAside(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    // EINVAL or ENOSYS means the kernel or file system lacks RENAME_NOREPLACE. Any other error,
    // EEXIST included, is the real answer.
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // A file system without the flag: a new link fails on a name that is taken.
    if (::link(from.c_str(), to.c_str()) != 0) return errno;
    ::unlink(from.c_str());
    return 0;
}

}  // namespace

const int kTargetTakenError = EEXIST;

bool PathTaken(const std::string& path) {
    struct stat info {};
    // Any lstat failure other than ENOENT, such as EACCES, counts as taken, so a name that cannot
    // be checked is not claimed.
    return ::lstat(path.c_str(), &info) == 0 || errno != ENOENT;
}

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
        error = kNotRegularFileError;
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
    // For target "/a/b.txt" the template is "/a/.b.txt.XXXXXX". mkostemp replaces the X's in place
    // in the string's buffer.
    std::string path = JoinPath(PathFolder(target), "." + PathLeaf(target) + ".XXXXXX");
    const int fd = ::mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return std::nullopt;
    }
    error = 0;
    return ReplacementFile(fd, std::move(path));
}

void ReplacementFile::Close() {
    if (file_ != kNoFile) ::close(static_cast<int>(file_));
    file_ = kNoFile;
}

int64_t ReplacementFile::Size() const {
    struct stat info {};
    return ::fstat(static_cast<int>(file_), &info) == 0 ? static_cast<int64_t>(info.st_size) : 0;
}

int ReplacementFile::KeepFirst(int64_t length) {
    // The lseek puts the write position at the cut, because Write writes at the current position.
    if (::ftruncate(static_cast<int>(file_), static_cast<off_t>(length)) != 0 ||
        ::lseek(static_cast<int>(file_), static_cast<off_t>(length), SEEK_SET) < 0)
        return errno;
    return 0;
}

int ReplacementFile::Write(const void* data, size_t length) {
    const auto* rest = static_cast<const char*>(data);
    while (length > 0) {
        const ssize_t written = ::write(static_cast<int>(file_), rest, length);
        if (written < 0) {
            // A write interrupted by a signal is retried, and a short write goes on with the
            // remaining bytes.
            if (errno == EINTR) continue;
            return errno;
        }
        rest += written;
        length -= static_cast<size_t>(written);
    }
    return 0;
}

int ReplacementFile::Replace(const std::string& target, bool replaceExisting) {
    struct stat old {};
    // Only the permission bits: a replaced program's set-id bits must not pass to new bytes.
    // The name itself is looked at: a link's target is not what is replaced.
    if (replaceExisting && ::lstat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode) &&
        ::fchmod(static_cast<int>(file_), old.st_mode & 0777) != 0)
        return errno;
    if (::fsync(static_cast<int>(file_)) != 0) return errno;
    if (const int error = replaceExisting ? Rename(path_, target) : RenameAside(path_, target);
        error != 0)
        return error;
    // Once renamed, the temporary name is gone, so Discard must not unlink it even if the folder
    // sync below fails.
    path_.clear();
    Close();
    return SyncFolder(PathFolder(target));
}

void ReplacementFile::Discard() {
    if (!path_.empty()) ::unlink(path_.c_str());
    path_.clear();
    Close();
}

}  // namespace vlm
