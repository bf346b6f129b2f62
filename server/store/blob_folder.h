#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/unique_fd.h"
#include "protocol/md5.h"

namespace vlm::server {

// The bytes of stored files and partial copies: one file per blob in one folder, which several
// servers may share. Blob names are made here and never derived from a user's file name, so no
// name can reach the file system; each begins with the prefix of the server that makes it, so no
// two servers choose the same name. Failures throw StorageError.
class BlobFolder {
public:
    // Creates the folder when missing, closed to other users (as the blobs are). `prefix`:
    // kBlobPrefixLength hex digits that no other server uses; `beforeFirstBlob` runs (again after
    // it failed) before the first blob is made, to record the prefix.
    BlobFolder(std::string path, std::string prefix, std::function<void()> beforeFirstBlob);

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
    // The blobs unchanged for at least `age` (0: every blob): a blob that an upload is writing
    // changes at least every read time-out. Aged by the clock that stamps their changes, that of
    // the file server, which a probe file written in the folder reads; never by this machine's.
    std::vector<std::string> BlobsUnchangedFor(std::chrono::seconds age);
    std::string PathOf(const std::string& name) const;
    // Makes the folder's entries (a new blob's name) durable; throws StorageError.
    void SyncFolder();

private:
    // The file server's time now: the change time of the probe, just written.
    time_t FolderNow();

    std::string path_;
    std::string prefix_;
    std::function<void()> beforeFirstBlob_;
    std::mutex prefixMutex_;
    bool prefixRecorded_ = false;
};

// Makes the bytes written to `fd` durable; throws StorageError.
void SyncBlob(int fd);

// A blob name begins with the prefix of the server that made it.
inline constexpr size_t kBlobPrefixLength = 16;
inline std::string_view BlobPrefix(std::string_view name) {
    return name.substr(0, kBlobPrefixLength);
}

struct BlobEntry {
    std::string name;
    time_t changed;  // by the file server's clock
};
// The blobs in the folder `path`; none when it is missing.
std::vector<BlobEntry> ListBlobs(const std::string& path);

}  // namespace vlm::server
