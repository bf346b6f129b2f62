#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/unique_fd.h"
#include "protocol/md5.h"
#include "server/store/server_store.h"

namespace vlm::server {

// Receives the body of one PUT into a blob, digesting it on the way. It keeps the name's hold
// until it ends and settles the upload's space reservation. Every write first checks that the
// hold is still this server's. Every couple of seconds what arrived so far is synced and
// recorded as the partial copy, so that should this server die, the client's next try (on
// another server, or this one restarted) resumes from there. Failures throw StorageError; a new
// blob left unfinished and never recorded is removed, but never one that a row may name (a
// commit whose outcome is unknown): the sweep removes that one should no row name it.
class UploadReceiver {
public:
    // A fresh upload of the held name, in a new blob.
    UploadReceiver(ServerStore& store, NameHold hold, SpaceReservation reservation);
    // Continues the held name's partial copy after its last byte.
    UploadReceiver(ServerStore& store, NameHold hold, SpaceReservation reservation,
                   const StoredFile& partial);
    ~UploadReceiver();
    UploadReceiver(const UploadReceiver&) = delete;
    UploadReceiver& operator=(const UploadReceiver&) = delete;

    // Writes the bytes, recording them now and then; on a failure (a full disk) the bytes
    // written before it still count.
    void Append(const char* data, size_t length);
    // Bytes held: the partial copy's and the appended ones.
    int64_t Size() const { return size_; }

    // The whole body arrived: it becomes the stored file, atomically.
    StoredFile Complete();
    // The body stopped early: what arrived stays as the partial copy, so that the next upload can
    // resume after it, up to the reservation's partial limit (the quota's room). A fresh upload
    // that received nothing leaves nothing, nor does one whose bytes the stored file of its name
    // already begins with.
    void KeepPartial();

private:
    // Adds written bytes to the digest, noting the digest of the bytes up to the partial limit
    // on the way.
    void Digest(const char* data, size_t length);
    // At the start: no byte more may be kept, the digest so far is the partial copy's.
    void NoteLimitReached();
    Md5Digest DigestSoFar() const;
    // The partial copy's bytes, up to the limit, and their digest.
    int64_t KeptSize() const { return std::min(size_, partialLimit_); }
    Md5Digest KeptDigest() const;
    // Makes the bytes durable, and checks that the blob is still in the folder: a partial copy
    // removed by its expiry while it was being resumed must not become a file.
    void Seal();
    // The stored file of this name starts with the bytes received so far.
    bool StoredFileBeginsWithThis() const;
    // Syncs what arrived and records it as the partial copy, up to the partial limit.
    void Checkpoint();
    // Runs a store write that names the blob, noting when its outcome is unknown.
    template <typename Write>
    auto NamingTheBlob(Write&& write);

    ServerStore& store_;
    NameHold hold_;  // released last
    SpaceReservation reservation_;
    int64_t folderId_;
    std::string name_;
    std::string blob_;
    UniqueFd fd_;
    MD5Context md5_;
    int64_t size_ = 0;
    int64_t recorded_ = 0;                // the partial copy's bytes as the database knows them
    int64_t partialLimit_;                // the most bytes a partial copy may keep
    std::optional<MD5Context> limitMd5_;  // of the first partialLimit_ bytes, once received
    std::chrono::steady_clock::time_point nextCheckpoint_;
    bool fresh_;               // the blob is new and belongs to no file yet
    bool settled_ = false;     // Complete or KeepPartial has handed the blob over
    bool mayBeNamed_ = false;  // by a row whose commit lost its answer
};

}  // namespace vlm::server
