/*
 * Draws a progress bar by hand: a fill from the left in the highlight colour, with a label centred
 * over it, whose fill width and label text come from the PercentProgress functions. Each change of
 * range, position or label passes the percentage and label to assistive technology, which tells
 * readers only when either differs from before. SetPos repaints only when the fill width in pixels
 * changes, and a resize clears that cached width.
 */
#include "gui/controls/percent_progress_ctrl.h"

#include <wx/dcbuffer.h>
#include <wx/settings.h>

#include <utility>

#include "gui/controls/native_access.h"
#include "gui/controls/percent_progress_layout.h"

namespace vlm {

CPercentProgressCtrl::CPercentProgressCtrl(wxWindow* parent, wxWindowID id, const wxSize& size)
    : wxControl(parent, id, wxDefaultPosition, size, wxBORDER_SUNKEN | wxFULL_REPAINT_ON_RESIZE),
      barColour_(wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT)),
      backgroundColour_(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW)),
      textOverBackground_(wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT)),
      textOverBar_(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW)) {
    // Readers get the percentage as a progress bar's value, the label as its text.
    ExposeAsProgressBar(*this);
    // Must follow ExposeAsProgressBar, since progress is ignored on a window that is not a
    // progress bar; readers then get the starting value before any SetPos.
    ShowAccessibleValue();
    // The paint covers every pixel: no background erase to flash between paints.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, [this](wxPaintEvent&) { OnPaint(); });
    Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        // Forgets the cached fill width, so the next SetPos compares against no earlier width for
        // the new client size.
        barWidth_ = -1;
        event.Skip();
    });
}

void CPercentProgressCtrl::SetRange(int32_t lower, int32_t upper) {
    lower_ = lower;
    upper_ = upper;
    ShowAccessibleValue();
}

int32_t CPercentProgressCtrl::SetPos(int32_t position) {
    const int32_t previous = position_;
    position_ = position;
    ShowAccessibleValue();
    const int width = PercentProgressFill(lower_, upper_, position_, GetClientSize().x);
    // Only a change in the fill width is redrawn: a 1000-step range on a 200-pixel bar repaints
    // about once every five positions.
    if (width != barWidth_) {
        barWidth_ = width;
        Refresh();
        // Paints at once, so progress shows even while the caller keeps the event loop busy.
        Update();
    }
    return previous;
}

int32_t CPercentProgressCtrl::SetStep(int32_t step) {
    const int32_t previous = step_;
    step_ = step;
    return previous;
}

void CPercentProgressCtrl::SetLabel(const wxString& label) {
    const std::string text = label.utf8_string();
    // An unchanged label costs neither a repaint nor a reader notice.
    if (text == text_) return;
    text_ = text;
    ShowAccessibleValue();
    Refresh();
}

void CPercentProgressCtrl::ShowAccessibleValue() {
    const int percent = PercentProgressValue(lower_, upper_, position_);
    SetAccessibleProgress(*this, percent, wxString::FromUTF8(PercentProgressLabel(text_, percent)));
}

wxSize CPercentProgressCtrl::DoGetBestSize() const { return FromDIP(wxSize(200, 20)); }

void CPercentProgressCtrl::OnPaint() {
    wxAutoBufferedPaintDC dc(this);
    const wxRect client = GetClientRect();
    const auto layout = LayoutPercentProgress(lower_, upper_, position_, client.width, text_);
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(backgroundColour_));
    dc.DrawRectangle(client);
    // With no layout, only the background is painted.
    if (!layout) return;

    const wxRect bar(client.x, client.y, layout->splitX, client.height);
    const wxRect rest(client.x + layout->splitX, client.y, client.width - layout->splitX,
                      client.height);
    dc.SetBrush(wxBrush(barColour_));
    dc.DrawRectangle(bar);

    const wxString label = wxString::FromUTF8(layout->label);
    dc.SetFont(GetFont());
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    const std::pair<wxRect, wxColour> parts[] = {{bar, textOverBar_}, {rest, textOverBackground_}};
    for (const auto& [area, colour] : parts) {
        if (area.IsEmpty()) continue;
        wxDCClipper clip(dc, area);
        dc.SetTextForeground(colour);
        // The label is drawn twice, centred on the whole client area and clipped to each part, so
        // the two halves line up and its colour changes exactly where the fill ends.
        dc.DrawLabel(label, client, wxALIGN_CENTRE);
    }
}

}  // namespace vlm
