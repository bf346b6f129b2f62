/*
 * Checks a list of dropped paths and yields one folder, the names of files from a single folder,
 * or a refusal carrying kDropRefusedMessage. Each path loses its trailing separators before its
 * kind is looked up through `kindOf`.
 */
#include "ui_logic/drop_plan.h"

#include "platform/folder_listing.h"
#include "platform/path_util.h"

namespace vlm {
namespace {

// Without separators at its end, but a root keeps its own ("/", "C:\\").
std::string WithoutTrailingSeparators(std::string path) {
    // A path whose PathFolder is itself is a root, so "C:\\" keeps its separator while "/data/"
    // becomes "/data".
    while (path.size() > 1 && IsPathSeparator(path.back()) && PathFolder(path) != path) {
        path.pop_back();
    }
    return path;
}

DropPlan Refused() { return {DropKind::kRefused, {}, {}, kDropRefusedMessage}; }


}  // namespace

DropPlan PlanDrop(const std::vector<std::string>& paths,
                  const std::function<PathKind(const std::string&)>& kindOf) {
    if (paths.empty()) return Refused();
    DropPlan plan;
    for (const auto& dropped : paths) {
        const std::string path = WithoutTrailingSeparators(dropped);
        if (!IsAbsolutePath(path)) return Refused();
        switch (kindOf(path)) {
            case PathKind::kMissing:
                return Refused();
            case PathKind::kFolder:
                // A folder is accepted only as the sole path. With two paths where one is a
                // folder, the drop is refused when that folder is reached.
                if (paths.size() != 1) return Refused();
                return {DropKind::kFolder, path, {}, {}};
            case PathKind::kFile: {
                const std::string folder = PathFolder(path);
                // The first file fixes the folder, and any later file from another folder refuses
                // the whole drop.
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

DropPlan PlanDrop(const std::vector<std::string>& paths) { return PlanDrop(paths, KindOfPath); }

}  // namespace vlm
