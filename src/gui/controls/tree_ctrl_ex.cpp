#include "gui/controls/tree_ctrl_ex.h"

#include <wx/settings.h>

namespace vlm {

CTreeCtrlEx::CTreeCtrlEx(wxWindow* parent, wxWindowID id, long style)
    : wxTreeCtrl(parent, id, wxDefaultPosition, wxDefaultSize, style) {
    Bind(wxEVT_TREE_DELETE_ITEM, [this](wxTreeEvent& event) {
        styles_.Forget(event.GetItem().GetID());
        event.Skip();
    });
}

CTreeCtrlEx::~CTreeCtrlEx() {
    // Deleting an item tells the handler above, which uses the styles: delete them all while
    // the styles still exist, not in the base class's destructor.
    DeleteAllItems();
}

void CTreeCtrlEx::SetItemColour(const wxTreeItemId& item, int32_t colour) {
    styles_.SetItemColour(item.GetID(), colour);
    const wxColour system = wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT);
    const RgbColour rgb = ResolveItemColour(colour, {system.Red(), system.Green(), system.Blue()});
    SetItemTextColour(item, wxColour(rgb.red, rgb.green, rgb.blue));
}

}  // namespace vlm
