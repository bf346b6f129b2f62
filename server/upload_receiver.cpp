#include "server/upload_receiver.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vlm::server {
namespace {

[[noreturn]] void FailErrno(const std::string& what) {
    throw StorageError(what + ": " + std::strerror(errno));
}

}  // namespace

UploadReceiver::UploadReceiver(ServerStore& store, SpaceReservation reservation, int64_t folderId,
                               std::string name)
    : store_(store),
      reservation_(std::move(reservation)),
      folderId_(folderId),
      name_(std::move(name)),
      fresh_(true) {
    auto created = store_.Blobs().Create();
    blob_ = std::move(created.name);
    fd_ = std::move(created.fd);
    MD5Init(md5_);
}

UploadReceiver::UploadReceiver(ServerStore& store, SpaceReservation reservation,
                               const StoredFile& partial)
    : store_(store),
      reservation_(std::move(reservation)),
      folderId_(partial.folderId),
      name_(partial.name),
      blob_(partial.blob),
      size_(partial.size),
      fresh_(false) {
    MD5Init(md5_);
    store_.Blobs().Digest(blob_, partial.size, md5_);
    fd_ = store_.Blobs().OpenForAppend(blob_, partial.size);
    // A copy being resumed is not old, whatever its age.
    store_.TouchFile(partial.id);
}

UploadReceiver::~UploadReceiver() {
    if (!settled_ && fresh_) {
        fd_.Reset();
        store_.Blobs().Remove(blob_);
    }
}

void UploadReceiver::Append(const char* data, size_t length) {
    while (length > 0) {
        const ssize_t written = ::write(fd_.Get(), data, length);
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) FailErrno("write blob " + blob_);
        MD5Update(md5_, data, static_cast<size_t>(written));
        data += written;
        length -= static_cast<size_t>(written);
        size_ += written;
    }
}

Md5Digest UploadReceiver::DigestSoFar() const {
    MD5Context copy = md5_;
    Md5Digest digest;
    MD5Final(digest, copy);
    return digest;
}

void UploadReceiver::Seal() {
    SyncBlob(fd_.Get());
    struct stat facts {};
    if (::fstat(fd_.Get(), &facts) != 0) FailErrno("stat blob " + blob_);
    if (facts.st_nlink == 0) throw StorageError("blob " + blob_ + " was removed during the upload");
    // A new blob's name must be durable before the database refers to it.
    if (fresh_) store_.Blobs().SyncFolder();
    fd_.Reset();
}

StoredFile UploadReceiver::Complete() {
    Seal();
    StoredFile file =
        store_.CommitFile(folderId_, name_, blob_, size_, DigestSoFar(), reservation_);
    settled_ = true;
    return file;
}

bool UploadReceiver::StoredFileBeginsWithThis() const {
    const auto stored = store_.FindFile(folderId_, name_, FileState::kStored);
    if (!stored || stored->size < size_) return false;
    MD5Context md5;
    MD5Init(md5);
    store_.Blobs().Digest(stored->blob, size_, md5);
    Md5Digest prefix;
    MD5Final(prefix, md5);
    return prefix == DigestSoFar();
}

void UploadReceiver::KeepPartial() {
    if (size_ == 0) return;  // nothing arrived; the destructor removes a fresh blob
    // A client that lost this connection may have sent the same upload again on another one,
    // and that one may have completed first: then these bytes add nothing.
    if (fresh_ && StoredFileBeginsWithThis()) return;
    Seal();
    store_.KeepPartialCopy(folderId_, name_, blob_, size_, DigestSoFar(), reservation_);
    settled_ = true;
}

}  // namespace vlm::server
