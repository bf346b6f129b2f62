#include <wx/access.h>
#include <wx/dataview.h>
#include <wx/toplevel.h>

#include <memory>
#include <utility>

#include "gui/controls/native_access.h"

namespace vlm {
namespace {

// What a reader gets of a window the program names or draws itself, through the system's
// accessibility interface. The window owns it.
class ProgramAccessible : public wxWindowAccessible {
public:
    explicit ProgramAccessible(wxWindow* window) : wxWindowAccessible(window) {}

    wxAccStatus GetName(int child, wxString* name) override {
        if (child != wxACC_SELF || name_.empty()) return wxWindowAccessible::GetName(child, name);
        *name = name_;
        return wxACC_OK;
    }
    wxAccStatus GetDescription(int child, wxString* description) override {
        if (child != wxACC_SELF || description_.empty())
            return wxWindowAccessible::GetDescription(child, description);
        *description = description_;
        return wxACC_OK;
    }
    wxAccStatus GetRole(int child, wxAccRole* role) override {
        if (child != wxACC_SELF || !progressBar_) return wxWindowAccessible::GetRole(child, role);
        *role = wxROLE_SYSTEM_PROGRESSBAR;
        return wxACC_OK;
    }
    wxAccStatus GetValue(int child, wxString* value) override {
        if (child != wxACC_SELF || !progressBar_) return wxWindowAccessible::GetValue(child, value);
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

// The item at `path` (its index among its siblings at each level, from the top).
wxDataViewItem ItemAt(const wxDataViewCtrl& view, const std::vector<int>& path) {
    const wxDataViewModel* model = view.GetModel();
    wxDataViewItem item;
    for (const int index : path) {
        wxDataViewItemArray children;
        if (!model || index < 0 ||
            model->GetChildren(item, children) <= static_cast<unsigned>(index))
            return {};
        item = children[static_cast<size_t>(index)];
    }
    return item;
}

}  // namespace

void SetAccessibleName(wxWindow& window, const wxString& name) { AccessibleOf(window).name_ = name; }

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
    wxAccessible::NotifyEvent(wxACC_EVENT_OBJECT_VALUECHANGE, &window, wxOBJID_CLIENT,
                              wxACC_SELF);
}

double AccessibleProgress(wxWindow& window) {
    auto* accessible = dynamic_cast<ProgramAccessible*>(window.GetAccessible());
    return accessible && accessible->progressBar_ ? accessible->percent_ : -1;
}

void ScrollRowIntoView(wxDataViewCtrl& view, const std::vector<int>& path) {
    if (const wxDataViewItem item = ItemAt(view, path); item.IsOk()) view.EnsureVisible(item);
}

void SetCursorRow(wxDataViewCtrl& view, const std::vector<int>& path) {
    const wxDataViewItem item = ItemAt(view, path);
    if (!item.IsOk()) return;
    view.UnselectAll();
    view.Select(item);
    view.SetCurrentItem(item);
    view.EnsureVisible(item);
}

void PlaceCursorRow(wxDataViewCtrl& view, const std::vector<int>& path) {
    // The view tells nobody of a selection it is asked for.
    if (const wxDataViewItem item = ItemAt(view, path); item.IsOk()) {
        view.UnselectAll();
        view.SetCurrentItem(item);
        view.EnsureVisible(item);
    }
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

}  // namespace vlm
