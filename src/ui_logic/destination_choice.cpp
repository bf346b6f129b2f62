/*
 * Turns the user's pick in the destination dialog into one of five outcomes, then hands that
 * outcome to either the transfer worker or an upload plan. ChooseDestination tests the cases in a
 * fixed order, so a missing selection wins over view-only, and view-only wins over every folder
 * choice. ApplyDestination and AimUpload copy only the fields the chosen kind fills, and do
 * nothing for the two kinds that ask again.
 */
#include "ui_logic/destination_choice.h"

#include <strings.h>

#include "worker/transfer_worker.h"
#include "worker/upload_plan.h"

namespace vlm {
namespace {

bool EqualIgnoringCase(const std::string& a, const std::string& b) {
    // The lengths must match before the case-blind compare: "Docs" and "DOCS" match, while "Docs"
    // and "Docs2" fail at the size test.
    return a.size() == b.size() && ::strcasecmp(a.c_str(), b.c_str()) == 0;
}

// Only children that are not hidden count, and the name must match exactly in case, unlike the
// case-blind test against the selected folder. A hidden "Docs" child therefore leads to kNewChild.
const FolderNode* ShownChildNamed(const FolderNode& folder, const std::string& name) {
    for (const FolderNode* child = folder.firstChild; child; child = child->nextSibling) {
        if (!child->hidden && child->name == name) return child;
    }
    return nullptr;
}

}  // namespace

DestinationChoice ChooseDestination(const FolderNode* selected, const std::string& destPath,
                                    const std::string& localLeaf, bool hasSelectedFiles) {
    DestinationChoice choice;
    using Kind = DestinationChoice::Kind;
    if (destPath.empty() || !selected) {
        choice.kind = Kind::kNoDestination;
    } else if (!selected->writable) {
        choice.kind = Kind::kViewOnly;
    } else if (localLeaf.empty() || hasSelectedFiles ||
               EqualIgnoringCase(selected->name, localLeaf)) {
        // The upload lands in the selected folder itself in three cases: there is no leaf (a mount
        // root), individual files were picked, or the selected folder already bears the leaf's
        // name, as with local "/home/u/Docs" onto a selected "DOCS".
        choice.kind = Kind::kIntoSelected;
        choice.folderName = destPath;
        // Reaching here means `right` is neither "VIEW" nor "NOACCESS", so it holds the folder's
        // id.
        choice.folderId = selected->right;
    } else if (const FolderNode* child = ShownChildNamed(*selected, localLeaf)) {
        choice.kind = Kind::kIntoExistingChild;
        choice.folderName = child->name;
        choice.folderId = child->right;
    } else {
        // No shown child matches, so a folder named as the local leaf is requested, with the
        // selected folder's id as its parent.
        choice.kind = Kind::kNewChild;
        choice.newFolderName = localLeaf;
        choice.parentId = selected->right;
    }
    return choice;
}

void ApplyDestination(const DestinationChoice& choice, CTransferWorker& worker) {
    switch (choice.kind) {
        case DestinationChoice::Kind::kIntoSelected:
        case DestinationChoice::Kind::kIntoExistingChild:
            worker.SetFolderName(choice.folderName);
            worker.SetDestFolderId(choice.folderId);
            break;
        case DestinationChoice::Kind::kNewChild:
            worker.SetNewFolder(choice.newFolderName, choice.parentId);
            break;
        case DestinationChoice::Kind::kNoDestination:
        // The two ask-again kinds leave whatever the worker already holds untouched.
        case DestinationChoice::Kind::kViewOnly:
            break;
    }
}

void AimUpload(const DestinationChoice& choice, UploadPlan& plan) {
    switch (choice.kind) {
        case DestinationChoice::Kind::kIntoSelected:
        case DestinationChoice::Kind::kIntoExistingChild:
            // Each branch clears the other field, so the plan never aims at both an existing
            // folder and a new one.
            plan.destination = {choice.folderId, choice.folderName};
            plan.newFolder.reset();
            break;
        case DestinationChoice::Kind::kNewChild:
            plan.destination = {};
            plan.newFolder = NewServerFolder{choice.newFolderName, choice.parentId};
            break;
        case DestinationChoice::Kind::kNoDestination:
        case DestinationChoice::Kind::kViewOnly:
            break;
    }
}

}  // namespace vlm
