#include "platform/path_util.h"

namespace vlm {

std::string JoinPath(std::string_view folder, std::string_view name) {
    std::string joined(folder);
    if (!joined.empty() && joined.back() != kPathSeparator) joined += kPathSeparator;
    joined += name;
    return joined;
}

std::string PathLeaf(std::string_view path) {
    const auto last = path.rfind(kPathSeparator);
    return std::string(last == std::string_view::npos ? path : path.substr(last + 1));
}

std::string PathFolder(std::string_view path) {
    const auto last = path.rfind(kPathSeparator);
    if (last == std::string_view::npos) return ".";
    return last == 0 ? std::string(1, kPathSeparator) : std::string(path.substr(0, last));
}

}  // namespace vlm
