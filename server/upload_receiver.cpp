#include "server/upload_receiver.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vlm::server {
namespace {

[[noreturn]] void FailErrno(const std::string& what) {
    throw StorageError(what + ": " + std::strerror(errno));
}

}  // namespace

UploadReceiver::UploadReceiver(ServerStore& store, int64_t folderId, std::string name)
    : store_(store), folderId_(folderId), name_(std::move(name)), fresh_(true) {
    auto created = store_.Blobs().Create();
    blob_ = std::move(created.name);
    fd_ = std::move(created.fd);
    MD5Init(md5_);
}

UploadReceiver::UploadReceiver(ServerStore& store, const StoredFile& partial)
    : store_(store),
      folderId_(partial.folderId),
      name_(partial.name),
      blob_(partial.blob),
      size_(partial.size),
      fresh_(false) {
    MD5Init(md5_);
    store_.Blobs().Digest(blob_, partial.size, md5_);
    fd_ = store_.Blobs().OpenForAppend(blob_, partial.size);
}

UploadReceiver::~UploadReceiver() {
    if (!settled_ && fresh_) {
        fd_.Reset();
        store_.Blobs().Remove(blob_);
    }
}

void UploadReceiver::Append(const char* data, size_t length) {
    MD5Update(md5_, data, length);
    while (length > 0) {
        const ssize_t written = ::write(fd_.Get(), data, length);
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) FailErrno("write blob " + blob_);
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

StoredFile UploadReceiver::Complete() {
    SyncBlob(fd_.Get());
    fd_.Reset();
    StoredFile file = store_.CommitFile(folderId_, name_, blob_, size_, DigestSoFar());
    settled_ = true;
    return file;
}

void UploadReceiver::KeepPartial() {
    if (size_ == 0) return;  // nothing arrived; the destructor removes a fresh blob
    SyncBlob(fd_.Get());
    fd_.Reset();
    store_.KeepPartialCopy(folderId_, name_, blob_, size_, DigestSoFar());
    settled_ = true;
}

}  // namespace vlm::server
