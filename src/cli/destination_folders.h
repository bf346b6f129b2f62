#pragma once

#include <string>

#include "ui_logic/folder_list.h"
#include "ui_logic/select_folder_logic.h"

namespace vlm::cli {

class WorkerSession;

// The destination dialog's first half without its window: the login check and the folder list,
// run by the dialog's own logic on the command line's ticks. Returns kExitSuccess once
// `logic.Tree()` holds the parsed list; otherwise tells why and returns kExitFailed.
int FetchDestinationFolders(WorkerSession& session, SelectFolderLogic& logic);

// The shown folder whose destination path (as the dialog computes it) is `path`, or null.
const FolderNode* FindDestination(const FolderTree& tree, const std::string& path);

}  // namespace vlm::cli
