#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vlm {

// One entry of a folder as the explorer shows it. A symbolic link counts as what it points to
// (a dangling link as itself), so a link to a folder can be browsed like the folder.
struct FolderItem {
    std::string name;
    bool isFolder = false;
    int64_t size = 0;          // bytes
    int64_t modifiedTime = 0;  // seconds since 1970, UTC
};

// Reads the entries of `folder` (without "." and ".."), in the order the file system returns
// them; on Windows a folder that is both hidden and a system folder is left out, as the system's
// own views do. Returns 0, or the system error code of the failure: when the folder cannot be opened `items` stays
// empty; when reading stops half-way `items` holds what was read. An entry that vanishes
// between reading its name and its attributes is left out.
int ListFolder(const std::string& folder, std::vector<FolderItem>& items);

// True when `folder` holds at least one folder (or link to one); stops at the first.
bool HasSubfolder(const std::string& folder);

// What a path names, following links.
enum class PathKind { kFolder, kFile, kMissing };
PathKind KindOfPath(const std::string& path);

// True when `path` names a folder (or a link to one).
bool IsFolderPath(const std::string& path);

// 0 when `path` names a folder (or a link to one); else the system error code of looking it up,
// or the code for "not a folder" (ENOTDIR, ERROR_DIRECTORY).
int CheckFolder(const std::string& path);

// The size of the file at `path`, following links; nullopt when it cannot be read.
std::optional<int64_t> FileSizeAt(const std::string& path);

}  // namespace vlm
