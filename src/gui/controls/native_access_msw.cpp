#include <wx/access.h>
#include <wx/dialog.h>
#include <wx/eventfilter.h>
#include <wx/textctrl.h>
#include <wx/toplevel.h>

#include <algorithm>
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
        if (child != wxACC_SELF || role_ == wxROLE_NONE) return wxAccessible::GetRole(child, role);
        *role = role_;
        return wxACC_OK;
    }
    wxAccStatus GetValue(int child, wxString* value) override {
        if (child != wxACC_SELF || role_ != wxROLE_SYSTEM_PROGRESSBAR)
            return wxAccessible::GetValue(child, value);
        *value = progressText_;
        return wxACC_OK;
    }

    wxString name_;
    wxString description_;
    wxAccRole role_ = wxROLE_NONE;  // none: the system's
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

// Windows readers take a field's label from the text before it in the tab order, and have no
// relation to set: the label goes just before its field, and the name the field is given says
// the rest.
void SetLabelledBy(wxWindow& field, wxWindow& label) {
    if (label.GetParent() == field.GetParent()) label.MoveBeforeInTabOrder(&field);
}

void ReplaceText(wxTextCtrl& field, size_t from, size_t to, const wxString& text) {
    // A multi-line field counts each line end as two characters, "\r\n", where its value has
    // "\n".
    const wxString value = field.GetValue();
    const auto at = [&value](size_t index) {
        const auto end =
            value.begin() + static_cast<std::ptrdiff_t>(std::min(index, value.length()));
        return static_cast<long>(index + std::count(value.begin(), end, '\n'));
    };
    const bool lines = field.IsMultiLine();
    field.Replace(lines ? at(from) : static_cast<long>(from),
                  lines ? at(to) : static_cast<long>(to), text);
}

// A text labels a field only when it comes just before it, which the dialogs' controls with
// a name of their own make no matter.
void LabelNothing(wxWindow&) {}

void ExposeAsStatus(wxWindow& status) { AccessibleOf(status).role_ = wxROLE_SYSTEM_STATUSBAR; }

namespace {

// Gives each dialog the dialog role as it is first shown (the system reads the toolkit's
// dialogs as plain windows).
class DialogRoles : public wxEventFilter {
public:
    int FilterEvent(wxEvent& event) override {
        if (event.GetEventType() == wxEVT_SHOW) {
            if (auto* dialog = dynamic_cast<wxDialog*>(event.GetEventObject()))
                AccessibleOf(*dialog).role_ = wxROLE_SYSTEM_DIALOG;
        }
        return Event_Skip;
    }
};

}  // namespace

void ReadDialogsAsDialogs() {
    // For the whole run: a filter is never destroyed while it is registered.
    static DialogRoles* const roles = [] {
        auto* filter = new DialogRoles;
        wxEvtHandler::AddFilter(filter);
        return filter;
    }();
    (void)roles;
}

void ExposeAsProgressBar(wxWindow& window) {
    AccessibleOf(window).role_ = wxROLE_SYSTEM_PROGRESSBAR;
}

void SetAccessibleProgress(wxWindow& window, int percent, const wxString& text) {
    ProgramAccessible& accessible = AccessibleOf(window);
    if (accessible.role_ != wxROLE_SYSTEM_PROGRESSBAR ||
        (accessible.percent_ == percent && accessible.progressText_ == text))
        return;
    accessible.percent_ = percent;
    accessible.progressText_ = text;
    wxAccessible::NotifyEvent(wxACC_EVENT_OBJECT_VALUECHANGE, &window, wxOBJID_CLIENT, wxACC_SELF);
}

double AccessibleProgress(wxWindow& window) {
    auto* accessible = dynamic_cast<ProgramAccessible*>(window.GetAccessible());
    return accessible && accessible->role_ == wxROLE_SYSTEM_PROGRESSBAR ? accessible->percent_ : -1;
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
