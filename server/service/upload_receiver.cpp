/*
 * Writes one upload's body into a blob while keeping a running MD5 of every byte and a snapshot
 * taken when the partial limit is reached. Append writes and digests, and at most every two
 * seconds Checkpoint syncs the blob and records the bytes up to the limit as the partial copy.
 * Complete seals the blob and commits all of it as the stored file; KeepPartial trims it to the
 * limit, seals it and records it. recorded_, fresh_, settled_ and mayBeNamed_ together decide
 * whether the destructor deletes the blob.
 */
#include "server/service/upload_receiver.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "server/base/server_log.h"

namespace vlm::server {
namespace {

// How often an upload records what arrived: a server that dies loses at most this much of it.
constexpr auto kCheckpointInterval = std::chrono::seconds(2);

[[noreturn]] void FailErrno(const std::string& what) {
    throw StorageError(what + ": " + std::strerror(errno));
}

Md5Digest Final(MD5Context md5) {
    Md5Digest digest;
    MD5Final(digest, md5);
    return digest;
}

}  // namespace

UploadReceiver::UploadReceiver(ServerStore& store, NameHold hold, SpaceReservation reservation)
    : store_(store),
      hold_(std::move(hold)),
      reservation_(std::move(reservation)),
      folderId_(hold_.FolderId()),
      name_(hold_.Name()),
      partialLimit_(reservation_.PartialLimit()),
      nextCheckpoint_(std::chrono::steady_clock::now() + kCheckpointInterval),
      fresh_(true) {
    auto created = store_.Blobs().Create();
    blob_ = std::move(created.name);
    fd_ = std::move(created.fd);
    MD5Init(md5_);
    NoteLimitReached();
}

UploadReceiver::UploadReceiver(ServerStore& store, NameHold hold, SpaceReservation reservation,
                               const StoredFile& partial)
    : store_(store),
      hold_(std::move(hold)),
      reservation_(std::move(reservation)),
      folderId_(partial.folderId),
      name_(partial.name),
      blob_(partial.blob),
      size_(partial.size),
      recorded_(partial.size),
      // The copy holds its bytes already, whatever the reservation.
      partialLimit_(std::max(reservation_.PartialLimit(), partial.size)),
      nextCheckpoint_(std::chrono::steady_clock::now() + kCheckpointInterval),
      fresh_(false) {
    MD5Init(md5_);
    // The existing bytes are digested first, so the running digest covers the whole file and not
    // just the resumed part.
    store_.Blobs().Digest(blob_, partial.size, md5_);
    NoteLimitReached();
    fd_ = store_.Blobs().OpenForAppend(blob_, partial.size);
    // A copy being resumed is not old, whatever its age.
    store_.TouchFile(partial.id);
}

UploadReceiver::~UploadReceiver() {
    // The blob goes only when this receiver made it, the database never recorded it, and no commit
    // of unknown outcome may name it; the descriptor is closed before the unlink.
    if (!settled_ && fresh_ && recorded_ == 0 && !mayBeNamed_) {
        fd_.Reset();
        store_.Blobs().Remove(blob_);
    }
}

void UploadReceiver::Append(const char* data, size_t length) {
    store_.Claims().CheckHold(hold_);
    while (length > 0) {
        const ssize_t written = ::write(fd_.Get(), data, length);
        // Interrupted writes are retried; a short write digests and counts only what was written,
        // then loops on the rest.
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) FailErrno("write blob " + blob_);
        Digest(data, static_cast<size_t>(written));
        data += written;
        length -= static_cast<size_t>(written);
        size_ += written;
    }
    if (std::chrono::steady_clock::now() >= nextCheckpoint_) Checkpoint();
}

template <typename Write>
auto UploadReceiver::NamingTheBlob(Write&& write) {
    try {
        return write();
    } catch (const CommitOutcomeUnknown&) {
        // Keeps the destructor from deleting a blob that a committed row may name; the error still
        // propagates.
        mayBeNamed_ = true;
        throw;
    }
}

void UploadReceiver::Checkpoint() {
    // Rescheduled first, so a skipped or declined record waits a full interval before the next
    // attempt.
    nextCheckpoint_ = std::chrono::steady_clock::now() + kCheckpointInterval;
    const int64_t kept = KeptSize();
    if (kept <= recorded_) return;
    store_.Claims().CheckHold(hold_);
    SyncBlob(fd_.Get());
    // A new blob's name must be durable before the database refers to it.
    if (fresh_ && recorded_ == 0) store_.Blobs().SyncFolder();
    // When the store declines (KeepPartialCopy returns false), recorded_ stays as it was and the
    // next checkpoint tries again with the larger size.
    if (NamingTheBlob([&] {
            return store_.KeepPartialCopy(folderId_, name_, blob_, kept, KeptDigest(), reservation_,
                                          ServerStore::PartialCopyStep::kCheckpoint);
        })) {
        recorded_ = kept;
    }
}

void UploadReceiver::NoteLimitReached() {
    if (size_ == partialLimit_) limitMd5_ = md5_;
}

void UploadReceiver::Digest(const char* data, size_t length) {
    // size_ is still the count before this chunk. Example: with limit 100, size_ 90 and a 30-byte
    // chunk, the first 10 bytes complete the snapshot at byte 100 and the other 20 go only into
    // the running digest.
    if (!limitMd5_ && partialLimit_ - size_ <= static_cast<int64_t>(length)) {
        const auto head = static_cast<size_t>(partialLimit_ - size_);
        MD5Update(md5_, data, head);
        limitMd5_ = md5_;
        data += head;
        length -= head;
    }
    MD5Update(md5_, data, length);
}

Md5Digest UploadReceiver::DigestSoFar() const { return Final(md5_); }

Md5Digest UploadReceiver::KeptDigest() const {
    // Past the limit only the snapshot matches the kept bytes; Final takes its context by value,
    // so neither state is ended.
    return size_ <= partialLimit_ ? DigestSoFar() : Final(*limitMd5_);
}

void UploadReceiver::Seal() {
    store_.Claims().CheckHold(hold_);
    SyncBlob(fd_.Get());
    struct stat facts {};
    if (::fstat(fd_.Get(), &facts) != 0) FailErrno("stat blob " + blob_);
    // A link count of zero means the blob was unlinked while it was open.
    if (facts.st_nlink == 0) throw StorageError("blob " + blob_ + " was removed during the upload");
    // A new blob's name must be durable before the database refers to it.
    if (fresh_) store_.Blobs().SyncFolder();
    fd_.Reset();
}

StoredFile UploadReceiver::Complete() {
    Seal();
    StoredFile file = NamingTheBlob([&] {
        return store_.CommitFile(folderId_, name_, blob_, size_, DigestSoFar(), reservation_);
    });
    // Set only after the commit returns, so a failed commit leaves the blob to the destructor's
    // removal rule.
    settled_ = true;
    return file;
}

bool UploadReceiver::StoredFileBeginsWithThis() const {
    const auto stored = store_.FindFile(folderId_, name_, FileState::kStored);
    if (!stored || stored->size < size_) return false;
    MD5Context prefix;
    MD5Init(prefix);
    store_.Blobs().Digest(stored->blob, size_, prefix);
    return Final(prefix) == DigestSoFar();
}

void UploadReceiver::KeepPartial() {
    if (size_ == 0) return;  // nothing arrived; the destructor removes a fresh blob
    // A client that lost this connection may have sent the same upload again on another one,
    // and that one may have completed first: then these bytes add nothing.
    if (fresh_ && recorded_ == 0 && StoredFileBeginsWithThis()) return;
    const int64_t kept = KeptSize();
    const Md5Digest md5 = KeptDigest();
    if (kept < size_) {
        LogLine("the partial copy of " + name_ + " keeps " + std::to_string(kept) + " of its " +
                std::to_string(size_) + " bytes: the quota has no room for more");
        // With no room at all nothing is recorded; if the blob is fresh, the destructor then
        // removes it.
        if (kept == 0) return;
        // Cut while the descriptor is still open, before Seal syncs and closes it.
        if (::ftruncate(fd_.Get(), kept) != 0) FailErrno("truncate blob " + blob_);
    }
    Seal();
    if (NamingTheBlob([&] {
            return store_.KeepPartialCopy(folderId_, name_, blob_, kept, md5, reservation_,
                                          ServerStore::PartialCopyStep::kSettle);
        })) {
        settled_ = true;
        return;
    }
    LogLine("the partial copy of " + name_ + " is not kept: the quota has no room for it");
    // A recorded copy stays as the database knows it.
    if (recorded_ > 0 && ::truncate(store_.Blobs().PathOf(blob_).c_str(), recorded_) != 0) {
        FailErrno("truncate blob " + blob_);
    }
}

}  // namespace vlm::server
