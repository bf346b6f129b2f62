#include <sys/stat.h>

#include <cerrno>

#include "platform/folder_listing.h"

#include "platform/directory_enumerator.h"
#include "platform/path_util.h"

namespace vlm {
namespace {

// The attributes of what `path` points to, or of the link itself when that is dangling.
bool StatEntry(const std::string& path, struct stat& st) {
    return ::stat(path.c_str(), &st) == 0 || ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

int ListFolder(const std::string& folder, std::vector<FolderItem>& items) {
    DirectoryEnumerator entries;
    if (const int error = entries.Open(folder)) return error;
    DirectoryEntry entry;
    while (entries.Next(entry)) {
        struct stat st {};
        if (!StatEntry(JoinPath(folder, entry.name), st)) continue;
        items.push_back({std::move(entry.name), S_ISDIR(st.st_mode), st.st_size, st.st_mtime});
    }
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
