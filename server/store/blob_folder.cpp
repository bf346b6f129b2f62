/*
 * Implements the blob folder with POSIX calls: blobs are created under fresh random names,
 * reopened for appending or reading, digested, listed, aged and removed, and each system failure
 * becomes a StorageError carrying the errno text. Create records the server's prefix through the
 * callback before its first blob. Ageing compares change times with a probe file's change time, so
 * both come from the file server's clock.
 */
#include "server/store/blob_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "platform/path_util.h"
#include "server/base/server_log.h"
#include "server/store/private_files.h"
#include "server/store/sql_database.h"

namespace vlm::server {
namespace {

constexpr char kBlobSuffix[] = ".blob";
// Not a blob: written by each sweep to read the file server's clock, and removed.
constexpr char kClockProbe[] = ".clock-probe";
// Only a name collision (EEXIST) leads to another try with a fresh random name; after eight
// collisions Create fails with EEXIST.
constexpr int kCreateAttempts = 8;
constexpr size_t kReadChunk = 64 * 1024;

[[noreturn]] void FailErrno(const std::string& what, int error) {
    throw StorageError(what + ": " + std::strerror(error));
}

// Prefix, then 16 zero-padded lowercase hex digits from a per-thread generator, then ".blob": a
// draw of 0x2a gives "000000000000002a.blob" after the prefix.
std::string RandomBlobName(const std::string& prefix) {
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    char name[32];
    std::snprintf(name, sizeof name, "%016llx%s", static_cast<unsigned long long>(generator()),
                  kBlobSuffix);
    return prefix + name;
}

bool IsBlobName(const std::string& name) {
    // sizeof counts the terminating null; a name of exactly ".blob" is not a blob, since it must
    // be longer than the suffix.
    const size_t suffix = sizeof kBlobSuffix - 1;
    return name.size() > suffix && name.compare(name.size() - suffix, suffix, kBlobSuffix) == 0;
}

}  // namespace

BlobFolder::BlobFolder(std::string path, std::string prefix, std::function<void()> beforeFirstBlob)
    : path_(std::move(path)),
      prefix_(std::move(prefix)),
      beforeFirstBlob_(std::move(beforeFirstBlob)) {
    EnsurePrivateFolder(path_);
}

std::string BlobFolder::PathOf(const std::string& name) const { return JoinPath(path_, name); }

BlobFolder::NewBlob BlobFolder::Create() {
    {
        const std::lock_guard<std::mutex> hold(prefixMutex_);
        // The flag is set only after the callback returns, so a callback that throws is called
        // again by the next Create.
        if (!prefixRecorded_) beforeFirstBlob_();
        prefixRecorded_ = true;
    }
    for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
        std::string name = RandomBlobName(prefix_);
        // O_EXCL fails on an existing name instead of opening someone else's blob; 0600 keeps it
        // closed to other users.
        const int fd = ::open(PathOf(name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) return NewBlob{std::move(name), UniqueFd(fd)};
        if (errno != EEXIST) FailErrno("create blob in " + path_, errno);
    }
    FailErrno("create blob in " + path_, EEXIST);
}

UniqueFd BlobFolder::OpenForAppend(const std::string& name, int64_t keepBytes) {
    UniqueFd fd(::open(PathOf(name).c_str(), O_WRONLY | O_CLOEXEC));
    if (!fd.Valid()) FailErrno("open blob " + name, errno);
    // Cuts the file back to the recorded length, then seeks to that end: keepBytes 4096 on a
    // 6000-byte blob drops 1904 bytes and the next write lands at offset 4096.
    if (::ftruncate(fd.Get(), keepBytes) != 0) FailErrno("truncate blob " + name, errno);
    if (::lseek(fd.Get(), 0, SEEK_END) < 0) FailErrno("seek blob " + name, errno);
    return fd;
}

UniqueFd BlobFolder::OpenForReading(const std::string& name) {
    UniqueFd fd(::open(PathOf(name).c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.Valid()) FailErrno("open blob " + name, errno);
    return fd;
}

void BlobFolder::Digest(const std::string& name, int64_t length, MD5Context& md5) {
    UniqueFd fd = OpenForReading(name);
    std::vector<char> buffer(kReadChunk);
    int64_t left = length;
    while (left > 0) {
        // Never asks for more than what is left, so bytes past `length` stay out of the digest.
        const size_t want = static_cast<size_t>(std::min<int64_t>(left, kReadChunk));
        const ssize_t got = ::read(fd.Get(), buffer.data(), want);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) FailErrno("read blob " + name, errno);
        if (got == 0) throw StorageError("blob " + name + " is shorter than its file");
        MD5Update(md5, buffer.data(), static_cast<size_t>(got));
        left -= got;
    }
}

void BlobFolder::Remove(const std::string& name) {
    // ENOENT counts as done, so removing a blob twice is silent.
    if (::unlink(PathOf(name).c_str()) != 0 && errno != ENOENT) {
        LogLine("cannot remove blob " + name + ": " + std::strerror(errno));
    }
}

std::vector<std::string> BlobFolder::BlobsUnchangedFor(std::chrono::seconds age) {
    // With age 0 the probe is skipped, so listing every blob writes nothing in the folder.
    const time_t changedBefore =
        age.count() == 0 ? 0 : FolderNow() - static_cast<time_t>(age.count());
    std::vector<std::string> blobs;
    for (auto& blob : ListBlobs(path_)) {
        // Strictly older only: a blob changed exactly at the cutoff stays.
        if (age.count() == 0 || blob.changed < changedBefore) blobs.push_back(std::move(blob.name));
    }
    return blobs;
}

time_t BlobFolder::FolderNow() {
    const std::string path = PathOf(kClockProbe);
    // O_TRUNC reuses a probe that an earlier sweep failed to remove.
    const UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    struct stat facts {};
    // Synced, so that the change time is the file server's, not one this machine has cached.
    const bool read = fd.Valid() && ::write(fd.Get(), "\n", 1) == 1 && ::fsync(fd.Get()) == 0 &&
                      ::fstat(fd.Get(), &facts) == 0;
    // Saved before unlink, which may change errno.
    const int error = errno;
    ::unlink(path.c_str());
    if (!read) FailErrno("write the clock probe " + path, error);
    return facts.st_mtime;
}

std::vector<BlobEntry> ListBlobs(const std::string& path) {
    DIR* dir = ::opendir(path.c_str());
    if (!dir) {
        // A missing folder holds no blobs; any other failure to open it throws.
        if (errno == ENOENT) return {};
        FailErrno("list " + path, errno);
    }
    std::vector<BlobEntry> blobs;
    while (const dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        struct stat facts {};
        // A blob removed meanwhile is gone already.
        if (IsBlobName(name) && ::fstatat(::dirfd(dir), name.c_str(), &facts, 0) == 0) {
            blobs.push_back(BlobEntry{std::move(name), facts.st_mtime});
        }
    }
    ::closedir(dir);
    return blobs;
}

void BlobFolder::SyncFolder() {
    // Syncing the folder itself makes a new name durable; the blob's bytes need SyncBlob on its
    // own descriptor.
    const UniqueFd folder(::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.Valid()) FailErrno("open " + path_, errno);
    if (::fsync(folder.Get()) != 0) FailErrno("sync " + path_, errno);
}

void SyncBlob(int fd) {
    if (::fsync(fd) != 0) FailErrno("sync blob", errno);
}

}  // namespace vlm::server
