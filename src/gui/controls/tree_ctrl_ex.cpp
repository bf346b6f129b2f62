#include "gui/controls/tree_ctrl_ex.h"

#include <wx/dcclient.h>
#include <wx/settings.h>

namespace vlm {

CTreeCtrlEx::CTreeCtrlEx(wxWindow* parent, wxWindowID id, long style)
    : wxTreeCtrl(parent, id, wxDefaultPosition, wxDefaultSize, style) {
    Bind(wxEVT_TREE_DELETE_ITEM, [this](wxTreeEvent& event) {
        styles_.Forget(event.GetItem().GetID());
        event.Skip();
    });
    Bind(wxEVT_PAINT, &CTreeCtrlEx::OnPaintColours, this);
}

void CTreeCtrlEx::OnPaintColours(wxPaintEvent& event) {
    const wxTreeItemId selected = HasFlag(wxTR_MULTIPLE) ? wxTreeItemId() : GetSelection();
    const TreeItemStyle* style = selected.IsOk() ? LookUp(selected) : nullptr;
    wxRect text;
    // With the focus the highlight stays, as everywhere on the desktop.
    if (m_hasFocus || !style || !GetBoundingRect(selected, text, true)) {
        event.Skip();
        return;
    }
    // The toolkit's tree paints first, into the same paint context.
    wxGenericTreeCtrl::OnPaint(event);
    wxPaintDC dc(this);
    const wxColour window = wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW);
    dc.SetBrush(wxBrush(window));
    dc.SetPen(*wxTRANSPARENT_PEN);
    // The highlight reaches a little past the text on either side.
    dc.DrawRectangle(wxRect(text).Inflate(3, 0));
    dc.SetFont(IsBold(selected) ? GetFont().Bold() : GetFont());
    dc.SetTextForeground(GetItemTextColour(selected));
    const wxString label = GetItemText(selected);
    const wxSize extent = dc.GetTextExtent(label);
    dc.DrawText(label, text.x + 2, text.y + (text.height - extent.y) / 2);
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
