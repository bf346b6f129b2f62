/*
 * Answers the platform layer's folder questions on Windows through the system's folder search and
 * file attribute calls. Sizes and write times arrive as 32-bit halves and are turned into 64-bit
 * bytes and Unix seconds. EachEntry runs one search, skips the dot entries and hands each other
 * entry to a visitor. ListFolder and HasSubfolder differ only in the visitor they pass. The path
 * queries read attributes directly, which follow links.
 */
#include <windows.h>

#include "platform/folder_listing.h"
#include "platform/folder_search.h"
#include "platform/wide_text.h"

namespace vlm {
namespace {

constexpr DWORD kHiddenSystemFolder =
    FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

// High 1 and low 5 give 4294967301.
int64_t Join(DWORD high, DWORD low) { return (static_cast<int64_t>(high) << 32) | low; }

// FILETIME counts 100 ns from 1601.
int64_t UnixSeconds(const FILETIME& time) {
    constexpr int64_t kTicksPerSecond = 10000000;
    constexpr int64_t kFrom1601To1970 = 11644473600;
    // The fraction of a second is dropped by the division before the epoch offset is taken off.
    return Join(time.dwHighDateTime, time.dwLowDateTime) / kTicksPerSecond - kFrom1601To1970;
}

// Calls `visit` for each entry of `folder` but "." and ".."; stops when it returns false.
// Returns 0 or the system error code.
template <typename Visit>
int EachEntry(const std::string& folder, Visit&& visit) {
    WIN32_FIND_DATAW found{};
    const HANDLE find = StartFolderSearch(folder, found);
    if (find == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        // An empty drive root reports ERROR_FILE_NOT_FOUND, which is an empty listing here rather
        // than a failure.
        return error == ERROR_FILE_NOT_FOUND ? 0 : static_cast<int>(error);
    }
    int error = 0;
    for (;;) {
        // The first entry is already in `found` from StartFolderSearch, so each entry is visited
        // before FindNextFileW fetches the next.
        if (!IsDotEntry(found.cFileName) && !visit(found)) break;
        if (!::FindNextFileW(find, &found)) {
            const DWORD last = ::GetLastError();
            // Running out of entries ends the loop with 0; any other error is returned, and what
            // was visited stays visited.
            if (last != ERROR_NO_MORE_FILES) error = static_cast<int>(last);
            break;
        }
    }
    ::FindClose(find);
    return error;
}

}  // namespace

int ListFolder(const std::string& folder, std::vector<FolderItem>& items) {
    return EachEntry(folder, [&](const WIN32_FIND_DATAW& found) {
        const DWORD attributes = found.dwFileAttributes;
        // Returning true keeps the search going past the skipped entry.
        if ((attributes & kHiddenSystemFolder) == kHiddenSystemFolder) return true;
        items.push_back({Narrow(found.cFileName), (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0,
                         Join(found.nFileSizeHigh, found.nFileSizeLow),
                         UnixSeconds(found.ftLastWriteTime)});
        return true;
    });
}

bool HasSubfolder(const std::string& folder) {
    bool found = false;
    EachEntry(folder, [&](const WIN32_FIND_DATAW& entry) {
        // The flag is overwritten for every entry visited, so it ends true only when the search
        // stopped on a folder.
        found = (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        return !found;
    });
    return found;
}

PathKind KindOfPath(const std::string& path) {
    const DWORD attributes = ::GetFileAttributesW(WidePath(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return PathKind::kMissing;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? PathKind::kFolder : PathKind::kFile;
}

bool IsFolderPath(const std::string& path) { return CheckFolder(path) == 0; }

int CheckFolder(const std::string& path) {
    const DWORD attributes = ::GetFileAttributesW(WidePath(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return static_cast<int>(::GetLastError());
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? 0 : ERROR_DIRECTORY;
}

std::optional<int64_t> FileSizeAt(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(WidePath(path).c_str(), GetFileExInfoStandard, &data))
        return std::nullopt;
    return Join(data.nFileSizeHigh, data.nFileSizeLow);
}

}  // namespace vlm
