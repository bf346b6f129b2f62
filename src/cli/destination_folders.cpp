#include "cli/destination_folders.h"

#include "cli/command_outcome.h"
#include "cli/console.h"
#include "cli/exit_status.h"
#include "cli/worker_session.h"

namespace vlm::cli {

int FetchDestinationFolders(WorkerSession& session, SelectFolderLogic& logic) {
    Console& console = session.Out();
    logic.OnOpen();
    for (;;) {
        session.WaitForTick();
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

const FolderNode* FindDestination(const FolderTree& tree, const std::string& path) {
    for (const ShownFolder& shown : ShownFolders(tree))
        if (GetDestinationPath(tree, *shown.node) == path) return shown.node;
    return nullptr;
}

}  // namespace vlm::cli
