#pragma once

#include <cstdint>

#include "gui/controls/item_tree_view.h"
#include "gui/controls/tree_item_styles.h"

namespace vlm {

// A tree whose items may carry their own text colour (0x00BBGGRR, or kSystemTextColour). Bold is
// the item's own bold state, set by whoever inserts it. The system's tree control draws each
// item's colour and weight in its one paint pass, so nothing is painted twice and nothing
// flickers; a selected item is drawn in the selection's colours, as everywhere on the desktop.
class CTreeCtrlEx : public ItemTreeView {
public:
    CTreeCtrlEx(wxWindow* parent, int id, const wxImageList* images = nullptr);

    // Finds or adds the item's entry and sets its colour.
    void SetItemColour(TreeViewItem item, int32_t colour);
    // The item's entry, or null.
    const TreeItemStyle* LookUp(TreeViewItem item) const { return styles_.Lookup(item.GetID()); }

protected:
    void OnDeleting(TreeViewItem item) override { styles_.Forget(item.GetID()); }

private:
    TreeItemStyles styles_;
};

}  // namespace vlm
