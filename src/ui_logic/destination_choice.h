#pragma once

#include <string>

#include "ui_logic/folder_list.h"

namespace vlm {

class CTransferWorker;
struct UploadPlan;

// Where an upload goes once the user has picked a destination folder.
struct DestinationChoice {
    enum class Kind {
        kNoDestination,      // nothing selected: ask again
        kViewOnly,           // the folder may not be written: ask again
        kIntoSelected,       // upload straight into the selected folder
        kIntoExistingChild,  // into its shown child named like the local folder
        kNewChild,           // create a child named like the local folder, then upload into it
    };
    Kind kind = Kind::kNoDestination;
    std::string folderName;     // kIntoSelected / kIntoExistingChild: the folder-name header
    std::string folderId;       // kIntoSelected / kIntoExistingChild: the folder id
    std::string newFolderName;  // kNewChild
    std::string parentId;       // kNewChild
};

inline constexpr const char* kNoDestinationMessage =
    "No Destination Folder Selected. Please select.";
inline constexpr const char* kViewOnlyMessage =
    "The Selected Destination Folder is View Only. Please select another folder.";

// The OK rules of the destination choice. `selected` is the chosen folder (may be null),
// `destPath` its server path, `localLeaf` the last component of the local folder. A local
// folder without a leaf (a mount root) never asks for a folder with an empty name: it uploads
// into the selected folder itself.
DestinationChoice ChooseDestination(const FolderNode* selected, const std::string& destPath,
                                    const std::string& localLeaf, bool hasSelectedFiles);

// Stores a kIntoSelected, kIntoExistingChild or kNewChild choice in the worker, for the next
// PostUpload.
void ApplyDestination(const DestinationChoice& choice, CTransferWorker& worker);
// Aims `plan` at a kIntoSelected, kIntoExistingChild or kNewChild choice.
void AimUpload(const DestinationChoice& choice, UploadPlan& plan);

}  // namespace vlm
