#pragma once

#include <wx/control.h>

#include <cstdint>
#include <string>

namespace vlm {

// A progress bar that keeps its own range and position and writes the completed percentage
// centred across the whole bar: in the background colour where the text lies over the fill, in
// the fill colour where it lies over the rest. Painted through a buffer, so that frequent
// position changes do not flicker. Assistive technology reads it as a progress bar with the
// percentage as its value.
class CPercentProgressCtrl : public wxControl {
public:
    CPercentProgressCtrl(wxWindow* parent, wxWindowID id, const wxSize& size = wxDefaultSize);

    void SetRange(int32_t lower, int32_t upper);
    // Returns the previous position. Repaints at once, but only when the fill's width changes.
    int32_t SetPos(int32_t position);
    int32_t StepIt() { return SetPos(position_ + step_); }
    // Returns the previous step.
    int32_t SetStep(int32_t step);
    int32_t GetPos() const { return position_; }

    // The text shown before the percentage.
    void SetLabel(const wxString& label) override;
    wxString GetLabel() const override { return wxString::FromUTF8(text_); }

    bool AcceptsFocus() const override { return false; }

protected:
    wxSize DoGetBestSize() const override;

private:
    void OnPaint();
    void ShowAccessibleValue();

    int32_t position_ = 0;
    int32_t step_ = 1;
    int32_t lower_ = 0;
    int32_t upper_ = 100;
    std::string text_;
    int barWidth_ = -1;  // the fill's width at the last repaint; -1 forces the next one
    wxColour barColour_;
    wxColour backgroundColour_;
    wxColour textOverBackground_;
    wxColour textOverBar_;
};

}  // namespace vlm
