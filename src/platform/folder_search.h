#pragma once

// Windows only: the system's search of a folder's entries, shared by the walk's enumeration and
// the explorer's listing.

#include <windows.h>

#include <string>

namespace vlm {

// Starts the search of every entry of `folder`, the first one in `found`; INVALID_HANDLE_VALUE
// when it cannot start (GetLastError says why: ERROR_FILE_NOT_FOUND for an empty drive root,
// which has no entry at all, not even "."). FindClose ends it.
HANDLE StartFolderSearch(const std::string& folder, WIN32_FIND_DATAW& found);

// "." or "..".
bool IsDotEntry(const wchar_t* name);

}  // namespace vlm
