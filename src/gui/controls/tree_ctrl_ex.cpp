/*
 * Stores an item's colour in the window-free style table, then hands the tree control the concrete
 * text colour that the table's value stands for.
 */
#include "gui/controls/tree_ctrl_ex.h"

#include <wx/settings.h>

namespace vlm {

CTreeCtrlEx::CTreeCtrlEx(wxWindow* parent, int id, const wxImageList* images)
    : ItemTreeView(parent, id, images, wxBORDER_THEME) {}

void CTreeCtrlEx::SetItemColour(TreeViewItem item, int32_t colour) {
    styles_.SetItemColour(item.GetID(), colour);
    // For kSystemTextColour the item gets the window text colour as it stands at this call.
    const wxColour system = wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT);
    const RgbColour rgb = ResolveItemColour(colour, {system.Red(), system.Green(), system.Blue()});
    SetItemTextColour(item, wxColour(rgb.red, rgb.green, rgb.blue));
}

}  // namespace vlm
