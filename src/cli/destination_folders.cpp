/*
 * Fetches the destination folder list on the session's ticks and turns a typed DEST into one
 * folder of the parsed tree. FetchDestinationFolders drives SelectFolderLogic: after OnOpen, each
 * tick checks for an interrupt, advances the logic, shows its status, and ends on a refusal, a
 * failure or the shown tree. DestinationNames then maps each of a shown folder's three forms to
 * the folders it names. Find uses that map to report none, one or several matches, and ToType uses
 * it to pick a form that names a folder alone.
 */
#include "cli/destination_folders.h"

#include <algorithm>

#include "cli/command_outcome.h"
#include "cli/console.h"
#include "cli/exit_status.h"
#include "cli/worker_session.h"

namespace vlm::cli {

int FetchDestinationFolders(WorkerSession& session, SelectFolderLogic& logic) {
    Console& console = session.Out();
    logic.OnOpen();
    // The loop leaves only through a return. Every action ends the command except kNone, which
    // waits for the next tick unless the worker has failed.
    for (;;) {
        session.WaitForTick();
        // The worker is cancelled and waited for before the interruption is reported, so nothing
        // runs after the command has told its end.
        if (session.Interrupted()) {
            session.CancelAndWait();
            return CommandFailed(session, "the folder list");
        }
        const SelectFolderTickView view = logic.OnTick();
        session.ShowProgress(logic.LastStatus());
        switch (view.action) {
            case SelectFolderTickView::Action::kLoginRefused:
                logic.OnLoginRefused(false);
                console.EndProgress();
                console.Error(view.message);
                return kExitFailed;
            case SelectFolderTickView::Action::kCloseSilently:
                console.EndProgress();
                console.Error("vlmupload: the folder list was refused (" +
                              session.Worker().GetConclusion() + ")");
                return kExitFailed;
            case SelectFolderTickView::Action::kShowTree: {
                // A list that could not be parsed leaves its problem as the worker's status.
                const std::string status = session.Status();
                // Success needs a parsed tree and a worker status still equal to the one the view
                // was built from; otherwise the current status is given as the reason.
                if (!logic.Tree() || status != view.status) {
                    console.Error("vlmupload: unusable folder list: " + status);
                    return kExitFailed;
                }
                return kExitSuccess;
            }
            case SelectFolderTickView::Action::kNone:
                if (session.Result() == RESULT_FAILED)
                    return CommandFailed(session, "the folder list");
                break;
        }
    }
}

namespace {

// The folder's names from its top-level folder down; a name that ends in a backslash is joined
// to the next without another, as in the service's paths.
std::string ShownPath(const FolderNode& folder) {
    std::string path = folder.name;
    // The walk stops at the parent that has no parent of its own, so the root's name never enters
    // the path. For root > Home > In this gives "Home\In", and a parent named "A\" gives "A\In".
    for (const FolderNode* parent = folder.parent; parent && parent->parent;
         parent = parent->parent)
        path = parent->name + (parent->name.ends_with('\\') ? "" : "\\") + path;
    return path;
}

}  // namespace

DestinationNames::DestinationNames(const FolderTree& tree) : tree_(tree) {
    for (const ShownFolder& shown : ShownFolders(tree)) {
        for (const std::string& form : Forms(*shown.node)) {
            // A folder whose forms coincide is named once by them.
            std::vector<const FolderNode*>& folders = named_[form];
            if (std::find(folders.begin(), folders.end(), shown.node) == folders.end())
                folders.push_back(shown.node);
        }
    }
}

std::vector<std::string> DestinationNames::Forms(const FolderNode& folder) const {
    const std::string shown = ShownPath(folder);
    return {shown, GetDestinationPath(tree_, folder), "\\" + shown};
}

const std::vector<const FolderNode*>& DestinationNames::Named(const std::string& typed) const {
    // The static empty vector lets an unknown form be answered by reference without inserting it
    // into named_.
    static const std::vector<const FolderNode*> kNone;
    const auto found = named_.find(typed);
    return found == named_.end() ? kNone : found->second;
}

const FolderNode* DestinationNames::Find(const std::string& typed, std::string& problem) const {
    const std::vector<const FolderNode*>& folders = Named(typed);
    if (folders.size() == 1) return folders.front();
    if (folders.empty()) {
        problem = "no destination folder \"" + typed +
                  "\"; vlmupload folders --paths lists the destinations as DEST takes them";
        return nullptr;
    }
    problem = "\"" + typed + "\" could mean " + std::to_string(folders.size()) + " folders:";
    for (size_t i = 0; i < folders.size(); ++i) {
        // Two folders give " a and b"; three give " a, b and c".
        problem += i == 0 ? " " : i + 1 < folders.size() ? ", " : " and ";
        problem += "\"" + ToType(*folders[i]) + "\" (" + folders[i]->right + ")";
    }
    return nullptr;
}

std::string DestinationNames::ToType(const FolderNode& folder) const {
    const std::vector<std::string> forms = Forms(folder);
    // The forms are tried in order: the shown path, the service path, then the backslash form.
    for (const std::string& form : forms)
        if (Named(form).size() == 1) return form;
    return forms.front();
}

const FolderNode* FindDestination(const FolderTree& tree, const std::string& typed,
                                  std::string& problem) {
    return DestinationNames(tree).Find(typed, problem);
}

}  // namespace vlm::cli
