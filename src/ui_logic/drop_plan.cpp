#include "ui_logic/drop_plan.h"

#include <sys/stat.h>

#include "platform/path_util.h"

namespace vlm {
namespace {

std::string WithoutTrailingSeparators(std::string path) {
    while (path.size() > 1 && path.back() == kPathSeparator) path.pop_back();
    return path;
}

// The folder a file is in: "/" for a file at the top.
std::string ParentFolder(const std::string& path) {
    const size_t cut = path.rfind(kPathSeparator);
    return cut == 0 ? std::string(1, kPathSeparator) : path.substr(0, cut);
}

DropPlan Refused() { return {DropKind::kRefused, {}, {}, kDropRefusedMessage}; }

PathKind KindOnDisk(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return PathKind::kMissing;
    return S_ISDIR(st.st_mode) ? PathKind::kFolder : PathKind::kFile;
}

}  // namespace

DropPlan PlanDrop(const std::vector<std::string>& paths,
                  const std::function<PathKind(const std::string&)>& kindOf) {
    if (paths.empty()) return Refused();
    DropPlan plan;
    for (const auto& dropped : paths) {
        const std::string path = WithoutTrailingSeparators(dropped);
        if (path.empty() || path.front() != kPathSeparator) return Refused();
        switch (kindOf(path)) {
            case PathKind::kMissing:
                return Refused();
            case PathKind::kFolder:
                if (paths.size() != 1) return Refused();
                return {DropKind::kFolder, path, {}, {}};
            case PathKind::kFile: {
                const std::string folder = ParentFolder(path);
                if (!plan.files.empty() && folder != plan.folder) return Refused();
                plan.folder = folder;
                plan.files.push_back(PathLeaf(path));
                break;
            }
        }
    }
    plan.kind = DropKind::kFiles;
    return plan;
}

DropPlan PlanDrop(const std::vector<std::string>& paths) { return PlanDrop(paths, KindOnDisk); }

}  // namespace vlm
