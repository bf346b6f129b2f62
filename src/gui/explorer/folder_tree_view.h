#pragma once

#include <wx/timer.h>

#include <string>
#include <vector>

#include "gui/app/drive_explorer_doc.h"
#include "gui/controls/item_tree_view.h"
#include "gui/explorer/folder_tree_logic.h"
#include "gui/explorer/icon_set.h"

namespace vlm {

// The left pane: "My Computer", the user's places, the drives and their folders. The rules live
// in FolderTreeLogic; this control only carries them out and passes its notifications on. Folders
// are read on threads of their own: a read that ends within a moment shows at once, a slower
// one when it is done, while the window goes on answering. Every item is an item of the
// system's tree control, so screen readers walk the folders as any other tree.
class CLeftView : public ItemTreeView {
public:
    CLeftView(wxWindow* parent, CDriveExplorerDoc& document, IconSource icons,
              const std::vector<Drive>& drives, const std::vector<Place>& places = {},
              FolderReadFunction readFolder = ReadFolderForTree);
    // Saves the current path as "LastPath".
    ~CLeftView() override;

    // Reopens "LastPath"; the file list must have had its first update.
    void OnInitialUpdate();

    const FolderTreeLogic& Logic() const { return logic_; }
    std::string GetItemPath(TreeViewItem item) const { return logic_.GetItemPath(item.GetID()); }
    // "My Computer".
    TreeViewItem GetRootItem() const { return GetFirstChild(TreeViewItem()); }

private:
    // The tree as FolderTreeLogic sees it.
    class Host : public FolderTreeHost {
    public:
        Host(CLeftView& tree, CDriveExplorerDoc& document) : tree_(tree), document_(document) {}
        TreeItem AddRoot(const std::string& text, TreeImage image) override;
        TreeItem AppendItem(TreeItem parent, const std::string& text, TreeImage image,
                            TreeImage selectedImage) override;
        TreeItem Parent(TreeItem item) const override;
        TreeItem FirstChild(TreeItem item) const override;
        TreeItem NextSibling(TreeItem item) const override;
        std::string Text(TreeItem item) const override;
        void DeleteItem(TreeItem item) override;
        void DeleteChildren(TreeItem item) override;
        void SelectItem(TreeItem item) override;
        void ExpandItem(TreeItem item) override;
        void ToggleItem(TreeItem item) override;
        void ReadFolder(uint64_t id, const std::string& path) override;
        void CancelRead(uint64_t id) override;
        void ShowReading() override;
        void EndReading() override;
        void ShowFiles(const std::vector<FolderItem>& files) override;
        void ReportProblem(const std::string& text) override;

    private:
        CLeftView& tree_;
        CDriveExplorerDoc& document_;
    };

    void OnSelectionChanged(TreeViewItem item);
    // Before `item` opens or closes; true keeps it as it is.
    bool OnExpanding(TreeViewItem item, bool opening);
    void OnExpanded(TreeViewItem item, bool opened);
    // After a selection or an opening: the reads it asked for, when they end within a moment.
    void TakeQuickReads();
    void DeliverReads();
    // A folder that could not be read is named in the frame's status bar until the next folder
    // is opened or selected.
    void ShowProblem(const std::string& text);
    void ClearProblem();

    Host host_;
    FolderTreeLogic logic_;
    BackgroundFolderReader reader_;
    wxTimer readTimer_;  // collects the slower reads
    uint64_t quickReadsFrom_ = 0;
    bool showsProblem_ = false;
    bool selectionInClosing_ = false;
};

}  // namespace vlm
