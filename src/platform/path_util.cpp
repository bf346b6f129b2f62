/*
 * Splits and joins local paths by scanning for separators from the end. A root ("/" or "C:\") is
 * kept whole, so the folder of a name right under it is the root itself.
 */
#include "platform/path_util.h"

namespace vlm {
namespace {

size_t LastSeparator(std::string_view path) {
    // Counts down from the end, so the first hit is the last separator. An empty path gives npos.
    for (size_t i = path.size(); i > 0; --i) {
        if (IsPathSeparator(path[i - 1])) return i - 1;
    }
    return std::string_view::npos;
}

// The length of the root that begins `path` and keeps its separator: "/" on POSIX, "C:\" on
// Windows; 0 for a relative path.
size_t RootLength(std::string_view path) {
    if (kPathSeparator == '\\' && path.size() >= 3 && path[1] == ':' && IsPathSeparator(path[2]))
        return 3;
    return !path.empty() && IsPathSeparator(path[0]) ? 1 : 0;
}

}  // namespace

bool IsAbsolutePath(std::string_view path) { return RootLength(path) > 0; }

std::string JoinPath(std::string_view folder, std::string_view name) {
    std::string joined(folder);
    if (!joined.empty() && !IsPathSeparator(joined.back())) joined += kPathSeparator;
    joined += name;
    return joined;
}

std::string PathLeaf(std::string_view path) {
    const auto last = LastSeparator(path);
    return std::string(last == std::string_view::npos ? path : path.substr(last + 1));
}

std::string PathFolder(std::string_view path) {
    const auto last = LastSeparator(path);
    if (last == std::string_view::npos) return ".";
    const size_t root = RootLength(path);
    // This case is reached when the last separator is part of the root. For "/etc", last is 0 and
    // root is 1, so the result is "/".
    if (last < root) return std::string(path.substr(0, root));
    return std::string(path.substr(0, last));
}

}  // namespace vlm
