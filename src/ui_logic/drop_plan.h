#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/folder_listing.h"

namespace vlm {

// What can be dropped on the window, said when something else is.
inline constexpr const char* kDropRefusedMessage =
    "To upload by dragging, drop one folder, or one or more files from the same folder, on the "
    "window.";

enum class DropKind { kFolder, kFiles, kRefused };

// What a drop on the window starts: Start Upload for one folder, or for files of one folder
// (then `folder` is theirs and `files` their names, in the order dropped); otherwise nothing but
// the message saying what can be dropped.
struct DropPlan {
    DropKind kind = DropKind::kRefused;
    std::string folder;
    std::vector<std::string> files;
    std::string message;
};

// Sorts out what was dropped: local paths, as the file manager's URI list gives them. A path
// that does not exist (or is not local), a mix of folders and files, several folders, or files
// of different folders are refused. `kindOf` says what a path names (the disk by default).
DropPlan PlanDrop(const std::vector<std::string>& paths,
                  const std::function<PathKind(const std::string&)>& kindOf);
DropPlan PlanDrop(const std::vector<std::string>& paths);

}  // namespace vlm
