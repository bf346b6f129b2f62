#pragma once

#include <string>
#include <string_view>

namespace vlm {

// Local paths use the platform separator; server paths (destination folders) keep the
// service's backslash and never go through these helpers.
#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

// Whether `c` separates the parts of a local path: the platform separator, and on Windows also
// the slash, which its file functions take as well.
constexpr bool IsPathSeparator(char c) {
    return c == kPathSeparator || (kPathSeparator == '\\' && c == '/');
}

// Whether `path` begins at a root ("/home", "C:\\Work"), not at the current folder.
bool IsAbsolutePath(std::string_view path);

// Joins a folder and a name with exactly one separator between them.
std::string JoinPath(std::string_view folder, std::string_view name);

// The text after the last separator; empty for a root ("/", "C:\") and for any path ending in a
// separator.
std::string PathLeaf(std::string_view path);

// The folder that holds `path`: the text before its last separator, the root for a path right
// under it ("/", "C:\"), "." for a bare name.
std::string PathFolder(std::string_view path);

}  // namespace vlm
