#pragma once

#include <dirent.h>

#include <cstdint>
#include <string>

namespace vlm {

// What a directory entry is for the upload walk. A symbolic link counts as what it points to,
// except that a link to a folder is never a folder (walking it could loop): it is
// `kFolderLink`. FIFOs, sockets, devices and dangling links are `kOther`; neither is uploaded.
enum class EntryKind { kFolder, kFile, kFolderLink, kOther };

struct DirectoryEntry {
    std::string name;
    EntryKind kind = EntryKind::kOther;
    bool hidden = false;  // the name begins with "."
};

// Enumerates one folder, without "." and "..". Errors are errno values.
class DirectoryEnumerator {
public:
    DirectoryEnumerator() = default;
    ~DirectoryEnumerator();
    DirectoryEnumerator(const DirectoryEnumerator&) = delete;
    DirectoryEnumerator& operator=(const DirectoryEnumerator&) = delete;

    // Starts the enumeration of `folder`. Returns 0 or the errno of the failure.
    int Open(const std::string& folder);
    // Fills `entry` with the next entry. False at the end of the folder, or on an error, which
    // Error() then reports (0 at the normal end).
    bool Next(DirectoryEntry& entry);
    int Error() const { return error_; }
    void Close();

private:
    DIR* dir_ = nullptr;
    int error_ = 0;
};

}  // namespace vlm
