/*
 * Starts the system's search on the folder's path plus a backslash and "*", asking for basic
 * information in large fetches. It also tells the dot entries apart from real ones.
 */
#include "platform/folder_search.h"
#include "platform/wide_text.h"

namespace vlm {

HANDLE StartFolderSearch(const std::string& folder, WIN32_FIND_DATAW& found) {
    std::wstring pattern = WidePath(folder);
    if (!pattern.empty() && pattern.back() != L'\\') pattern += L'\\';
    pattern += L'*';
    return ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch,
                              nullptr, FIND_FIRST_EX_LARGE_FETCH);
}

bool IsDotEntry(const wchar_t* name) {
    return name[0] == L'.' && (name[1] == 0 || (name[1] == L'.' && name[2] == 0));
}

}  // namespace vlm
