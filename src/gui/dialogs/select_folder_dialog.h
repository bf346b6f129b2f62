#pragma once

#include <wx/dialog.h>
#include <wx/timer.h>

#include <memory>
#include <unordered_map>

#include "gui/controls/tree_ctrl_ex.h"
#include "gui/dialogs/dialog_kit.h"
#include "ui_logic/select_folder_logic.h"

class wxButton;
class wxTextCtrl;

namespace vlm {

class CTransferWorker;

// "Select Destination Folder": has the worker verify the login and fetch the folder list, shows
// the folders the user may see (view-only ones red), and on OK stores where the upload goes.
class CSelectFolderDlg : public FlowDialog {
public:
    explicit CSelectFolderDlg(CTransferWorker& worker);
    ~CSelectFolderDlg() override;

    // After the run: show the dialog again (after OK) or the login dialog again (after Cancel).
    bool Reopen() const { return logic_.Reopen(); }

    wxTextCtrl& StatusBox() { return *status_; }
    CTreeCtrlEx& FolderTreeControl() { return *tree_; }

private:
    // As large as the user left it, centred on the main window.
    void RestoreSize();
    void OnTick();
    void FillFolderTree();
    void OnSelectionChanged(TreeViewItem item);
    void OnOk();
    void Cancel();

    SelectFolderLogic logic_;
    wxTextCtrl* status_;                 // child windows
    std::unique_ptr<CTreeCtrlEx> tree_;  // its control is a child window
    // The folder each item shows; the folders belong to the logic.
    std::unordered_map<const void*, const FolderNode*> folderOf_;
    wxTextCtrl* localFolder_;
    wxButton* ok_;
    wxTimer timer_;
};

}  // namespace vlm
