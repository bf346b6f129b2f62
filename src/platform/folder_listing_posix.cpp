#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/directory_enumerator.h"
#include "platform/folder_listing.h"

namespace vlm {
namespace {

// The attributes of what the entry `name` of the open folder `folderFd` points to, or of the
// link itself when that is dangling. Looked up in the folder rather than along the whole path:
// in a folder of many files, the path's lookups were much of the listing's time.
bool StatEntry(int folderFd, const std::string& name, struct stat& st) {
    return ::fstatat(folderFd, name.c_str(), &st, 0) == 0 ||
           ::fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

}  // namespace

int ListFolder(const std::string& folder, std::vector<FolderItem>& items) {
    DirectoryEnumerator entries;
    if (const int error = entries.Open(folder)) return error;
    const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0) return errno;
    DirectoryEntry entry;
    while (entries.Next(entry)) {
        struct stat st {};
        if (!StatEntry(folderFd, entry.name, st)) continue;
        items.push_back({std::move(entry.name), S_ISDIR(st.st_mode), st.st_size, st.st_mtime});
    }
    ::close(folderFd);
    return entries.Error();
}

bool HasSubfolder(const std::string& folder) {
    DirectoryEnumerator entries;
    if (entries.Open(folder) != 0) return false;
    DirectoryEntry entry;
    while (entries.Next(entry)) {
        if (entry.kind == EntryKind::kFolder || entry.kind == EntryKind::kFolderLink) return true;
    }
    return false;
}

PathKind KindOfPath(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return PathKind::kMissing;
    return S_ISDIR(st.st_mode) ? PathKind::kFolder : PathKind::kFile;
}

bool IsFolderPath(const std::string& path) { return CheckFolder(path) == 0; }

int CheckFolder(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return errno;
    return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

std::optional<int64_t> FileSizeAt(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return static_cast<int64_t>(st.st_size);
}

}  // namespace vlm
