#pragma once

#include <string>
#include <string_view>

namespace vlm {

// Local paths use the platform separator; server paths (destination folders) keep the
// service's backslash and never go through these helpers.
inline constexpr char kPathSeparator = '/';

// Joins a folder and a name with exactly one separator between them.
std::string JoinPath(std::string_view folder, std::string_view name);

// The text after the last separator; empty for "/" and for any path ending in a separator.
std::string PathLeaf(std::string_view path);

// The folder that holds `path`: the text before its last separator, "/" for a path right
// under the root, "." for a bare name.
std::string PathFolder(std::string_view path);

}  // namespace vlm
