#pragma once

#include <wx/treectrl.h>

#include <cstdint>

#include "gui/controls/tree_item_styles.h"

namespace vlm {

// A tree whose items may carry their own text colour (0x00BBGGRR, or kSystemTextColour). Bold is
// the item's own bold state, set by whoever inserts it. The toolkit's tree draws each item's
// colour and weight itself in its one paint pass, so nothing is painted twice and nothing
// flickers.
class CTreeCtrlEx : public wxTreeCtrl {
public:
    CTreeCtrlEx(wxWindow* parent, wxWindowID id, long style);
    ~CTreeCtrlEx() override;

    // Finds or adds the item's entry and sets its colour.
    void SetItemColour(const wxTreeItemId& item, int32_t colour);
    // The item's entry, or null.
    const TreeItemStyle* LookUp(const wxTreeItemId& item) const {
        return styles_.Lookup(item.GetID());
    }

private:
    void OnPaintColours(wxPaintEvent& event);

    TreeItemStyles styles_;
};

}  // namespace vlm
