#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "ui_logic/folder_list.h"
#include "ui_logic/select_folder_logic.h"

namespace vlm::cli {

class WorkerSession;

// The destination dialog's first half without its window: the login check and the folder list,
// run by the dialog's own logic on the command line's ticks. Returns kExitSuccess once
// `logic.Tree()` holds the parsed list; otherwise tells why and returns kExitFailed.
int FetchDestinationFolders(WorkerSession& session, SelectFolderLogic& logic);

// The ways a typed DEST names the shown folders of `tree`, case as the server's names have it:
//  - as `folders` shows the folder, its names from the top-level folder down ("Home\In");
//  - as the service writes it, what the dialog selects and an upload sends ("MyFiles\In" below
//    the first top-level folder, whatever that one's name);
//  - as `folders` shows it after a backslash ("\Home\In"), which no service path begins with:
//    the one form in which a top-level folder named "MyFiles" is not also the first one.
class DestinationNames {
public:
    explicit DestinationNames(const FolderTree& tree);

    // The folder `typed` names alone; null when it names none or several, `problem` saying so
    // (each of several named as ToType gives it).
    const FolderNode* Find(const std::string& typed, std::string& problem) const;
    // The first of `folder`'s forms that names it alone; when none does (two folders of one name
    // side by side), the form `folders` shows.
    std::string ToType(const FolderNode& folder) const;

private:
    std::vector<std::string> Forms(const FolderNode& folder) const;
    const std::vector<const FolderNode*>& Named(const std::string& typed) const;

    const FolderTree& tree_;
    std::unordered_map<std::string, std::vector<const FolderNode*>> named_;
};

// The shown folder `typed` names (DestinationNames::Find), or null with the reason in `problem`.
const FolderNode* FindDestination(const FolderTree& tree, const std::string& typed,
                                  std::string& problem);

}  // namespace vlm::cli
