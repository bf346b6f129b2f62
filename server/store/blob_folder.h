#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "protocol/md5.h"
#include "server/base/unique_fd.h"

namespace vlm::server {

// The bytes of stored files and partial copies: one file per blob in one folder. Blob names are
// made here and never derived from a user's file name, so no name can reach the file system.
// Failures throw StorageError.
class BlobFolder {
public:
    // Creates the folder when missing, closed to other users (as the blobs are).
    explicit BlobFolder(std::string path);

    struct NewBlob {
        std::string name;
        UniqueFd fd;  // open for writing
    };
    NewBlob Create();
    // Opens a blob for appending after its first `keepBytes` bytes; anything beyond them (left by
    // an interrupted write) is cut off first.
    UniqueFd OpenForAppend(const std::string& name, int64_t keepBytes);
    UniqueFd OpenForReading(const std::string& name);
    // Adds the first `length` bytes of a blob to `md5`.
    void Digest(const std::string& name, int64_t length, MD5Context& md5);
    // Removes a blob; a failure is logged, since the blob is already out of use.
    void Remove(const std::string& name);
    // Removes the blobs that are not in `referenced` (left by a crash during an upload) and
    // returns how many went.
    int RemoveUnreferenced(const std::set<std::string>& referenced);
    std::string PathOf(const std::string& name) const;
    // Makes the folder's entries (a new blob's name) durable; throws StorageError.
    void SyncFolder();

private:
    std::string path_;
};

// Makes the bytes written to `fd` durable; throws StorageError.
void SyncBlob(int fd);

}  // namespace vlm::server
