#include <wx/access.h>
#include <wx/toplevel.h>

#include <memory>
#include <utility>

#include "gui/controls/native_access.h"

namespace vlm {
namespace {

// What a reader gets of a window the program names or draws itself, through the system's
// accessibility interface. The window owns it. What it does not answer, the system's own
// accessible object of the window answers: a tree's items, a list's rows and columns, places
// and states.
class ProgramAccessible : public wxAccessible {
public:
    explicit ProgramAccessible(wxWindow* window) : wxAccessible(window) {}

    wxAccStatus GetName(int child, wxString* name) override {
        if (child != wxACC_SELF || name_.empty()) return wxAccessible::GetName(child, name);
        *name = name_;
        return wxACC_OK;
    }
    wxAccStatus GetDescription(int child, wxString* description) override {
        if (child != wxACC_SELF || description_.empty())
            return wxAccessible::GetDescription(child, description);
        *description = description_;
        return wxACC_OK;
    }
    wxAccStatus GetRole(int child, wxAccRole* role) override {
        if (child != wxACC_SELF || !progressBar_) return wxAccessible::GetRole(child, role);
        *role = wxROLE_SYSTEM_PROGRESSBAR;
        return wxACC_OK;
    }
    wxAccStatus GetValue(int child, wxString* value) override {
        if (child != wxACC_SELF || !progressBar_) return wxAccessible::GetValue(child, value);
        *value = progressText_;
        return wxACC_OK;
    }

    wxString name_;
    wxString description_;
    bool progressBar_ = false;
    int percent_ = -1;
    wxString progressText_;
};

ProgramAccessible& AccessibleOf(wxWindow& window) {
    if (auto* made = dynamic_cast<ProgramAccessible*>(window.GetAccessible())) return *made;
    auto* made = new ProgramAccessible(&window);
    window.SetAccessible(made);
    return *made;
}

}  // namespace

void SetAccessibleName(wxWindow& window, const wxString& name) {
    AccessibleOf(window).name_ = name;
}

void SetAccessibleDescription(wxWindow& window, const wxString& description) {
    AccessibleOf(window).description_ = description;
}

wxString AccessibleName(wxWindow& window) {
    wxString name;
    if (wxAccessible* accessible = window.GetOrCreateAccessible())
        accessible->GetName(wxACC_SELF, &name);
    return name;
}

void ExposeAsProgressBar(wxWindow& window) { AccessibleOf(window).progressBar_ = true; }

void SetAccessibleProgress(wxWindow& window, int percent, const wxString& text) {
    ProgramAccessible& accessible = AccessibleOf(window);
    if (!accessible.progressBar_ ||
        (accessible.percent_ == percent && accessible.progressText_ == text))
        return;
    accessible.percent_ = percent;
    accessible.progressText_ = text;
    wxAccessible::NotifyEvent(wxACC_EVENT_OBJECT_VALUECHANGE, &window, wxOBJID_CLIENT, wxACC_SELF);
}

double AccessibleProgress(wxWindow& window) {
    auto* accessible = dynamic_cast<ProgramAccessible*>(window.GetAccessible());
    return accessible && accessible->progressBar_ ? accessible->percent_ : -1;
}

// Windows sizes a message box to its title as well.
void WidenMessageBoxesToTheirTitles() {}

void AfterFirstDraw(wxTopLevelWindow& window, std::function<void()> action) {
    // Windows places a window as it shows it: the first paint finds it where it stays.
    auto shared = std::make_shared<std::function<void()>>(std::move(action));
    window.Bind(wxEVT_PAINT, [&window, shared](wxPaintEvent& event) {
        event.Skip();
        if (!*shared) return;
        window.CallAfter(std::exchange(*shared, nullptr));
    });
}

// Windows shows a tip over the active window only: a dialog opening takes it away.
void RefreshToolTip(wxWindow&) {}

}  // namespace vlm
