#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace vlm {

// What a directory entry is for the upload walk. A symbolic link counts as what it points to,
// except that a link to a folder is never a folder (walking it could loop): it is
// `kFolderLink`, as is a junction on Windows. FIFOs, sockets, devices and dangling links are
// `kOther`, and so are files with the Windows system or temporary attribute; neither is uploaded.
enum class EntryKind { kFolder, kFile, kFolderLink, kOther };

struct DirectoryEntry {
    std::string name;
    EntryKind kind = EntryKind::kOther;
    bool hidden = false;  // the name begins with "." (a folder the walk leaves out)
};

// Enumerates one folder, without "." and "..". Errors are system error codes (system_error.h).
class DirectoryEnumerator {
public:
    DirectoryEnumerator();
    ~DirectoryEnumerator();
    DirectoryEnumerator(const DirectoryEnumerator&) = delete;
    DirectoryEnumerator& operator=(const DirectoryEnumerator&) = delete;

    // Starts the enumeration of `folder`. Returns 0 or the code of the failure.
    int Open(const std::string& folder);
    // Fills `entry` with the next entry. False at the end of the folder, or on an error, which
    // Error() then reports (0 at the normal end).
    bool Next(DirectoryEntry& entry);
    int Error() const { return error_; }
    void Close();

private:
    struct Listing;  // the system's own enumeration
    std::unique_ptr<Listing> listing_;
    int error_ = 0;
};

}  // namespace vlm
