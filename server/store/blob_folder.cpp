#include "server/store/blob_folder.h"

#include <dirent.h>
#include <fcntl.h>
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
#include "server/store/sqlite_database.h"

namespace vlm::server {
namespace {

constexpr char kBlobSuffix[] = ".blob";
constexpr int kCreateAttempts = 8;
constexpr size_t kReadChunk = 64 * 1024;

[[noreturn]] void FailErrno(const std::string& what, int error) {
    throw StorageError(what + ": " + std::strerror(error));
}

std::string RandomBlobName() {
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    char name[32];
    std::snprintf(name, sizeof name, "%016llx%s", static_cast<unsigned long long>(generator()),
                  kBlobSuffix);
    return name;
}

bool IsBlobName(const std::string& name) {
    const size_t suffix = sizeof kBlobSuffix - 1;
    return name.size() > suffix && name.compare(name.size() - suffix, suffix, kBlobSuffix) == 0;
}

}  // namespace

BlobFolder::BlobFolder(std::string path) : path_(std::move(path)) { EnsurePrivateFolder(path_); }

std::string BlobFolder::PathOf(const std::string& name) const { return JoinPath(path_, name); }

BlobFolder::NewBlob BlobFolder::Create() {
    for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
        std::string name = RandomBlobName();
        const int fd = ::open(PathOf(name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) return NewBlob{std::move(name), UniqueFd(fd)};
        if (errno != EEXIST) FailErrno("create blob in " + path_, errno);
    }
    FailErrno("create blob in " + path_, EEXIST);
}

UniqueFd BlobFolder::OpenForAppend(const std::string& name, int64_t keepBytes) {
    UniqueFd fd(::open(PathOf(name).c_str(), O_WRONLY | O_CLOEXEC));
    if (!fd.Valid()) FailErrno("open blob " + name, errno);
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
    if (::unlink(PathOf(name).c_str()) != 0 && errno != ENOENT) {
        LogLine("cannot remove blob " + name + ": " + std::strerror(errno));
    }
}

int BlobFolder::RemoveUnreferenced(const std::set<std::string>& referenced) {
    DIR* dir = ::opendir(path_.c_str());
    if (!dir) FailErrno("list " + path_, errno);
    std::vector<std::string> orphans;
    while (const dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (IsBlobName(name) && !referenced.count(name)) orphans.push_back(std::move(name));
    }
    ::closedir(dir);
    for (const auto& name : orphans) Remove(name);
    return static_cast<int>(orphans.size());
}

void BlobFolder::SyncFolder() {
    const UniqueFd folder(::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.Valid()) FailErrno("open " + path_, errno);
    if (::fsync(folder.Get()) != 0) FailErrno("sync " + path_, errno);
}

void SyncBlob(int fd) {
    if (::fsync(fd) != 0) FailErrno("sync blob", errno);
}

}  // namespace vlm::server
