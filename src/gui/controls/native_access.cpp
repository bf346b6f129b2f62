#include "gui/controls/native_access.h"

#include <gtk/gtk.h>
#include <wx/dataview.h>
#include <wx/toplevel.h>

namespace vlm {
namespace {

// The widget that takes the focus and that readers see: the tree view inside a data view, the
// text view inside a multi-line field, the widget itself elsewhere.
GtkWidget* AccessibleWidget(wxWindow& window) {
    if (auto* view = dynamic_cast<wxDataViewCtrl*>(&window)) return view->GtkGetTreeView();
    return window.GetConnectWidget();
}

AtkObject* Accessible(wxWindow& window) {
    GtkWidget* widget = AccessibleWidget(window);
    return widget ? gtk_widget_get_accessible(widget) : nullptr;
}

}  // namespace

void SetAccessibleName(wxWindow& window, const wxString& name) {
    if (AtkObject* accessible = Accessible(window))
        atk_object_set_name(accessible, name.utf8_str());
}

void SetAccessibleDescription(wxWindow& window, const wxString& description) {
    if (AtkObject* accessible = Accessible(window))
        atk_object_set_description(accessible, description.utf8_str());
}

wxString AccessibleName(wxWindow& window) {
    AtkObject* accessible = Accessible(window);
    const char* name = accessible ? atk_object_get_name(accessible) : nullptr;
    return name ? wxString::FromUTF8(name) : wxString();
}

namespace {

struct DrawWatch {
    wxTopLevelWindow* window;
    std::function<void()> action;
    gulong handler = 0;
};

gboolean OnDraw(GtkWidget* widget, cairo_t*, gpointer data) {
    auto* watch = static_cast<DrawWatch*>(data);
    // Drawn at the size the toolkit knows: the window manager's placing has reached it.
    const int width = gtk_widget_get_allocated_width(widget);
    if (width <= 1 || watch->window->GetSize().GetWidth() < width) return FALSE;
    watch->window->CallAfter(std::move(watch->action));
    g_signal_handler_disconnect(widget, watch->handler);  // frees the watch
    return FALSE;
}

GtkTreePath* RowPath(const std::vector<int>& path) {
    GtkTreePath* row = gtk_tree_path_new();
    for (const int index : path) gtk_tree_path_append_index(row, index);
    return row;
}

}  // namespace

void ScrollRowIntoView(wxDataViewCtrl& view, const std::vector<int>& path) {
    auto* tree = GTK_TREE_VIEW(view.GtkGetTreeView());
    // Only once the view has a size; before that every row is at the top anyway.
    if (path.empty() || !gtk_widget_get_realized(GTK_WIDGET(tree))) return;
    GtkTreePath* row = RowPath(path);
    gtk_tree_view_scroll_to_cell(tree, row, nullptr, FALSE, 0, 0);
    gtk_tree_path_free(row);
}

void AfterFirstDraw(wxTopLevelWindow& window, std::function<void()> action) {
    auto* watch = new DrawWatch{&window, std::move(action)};
    watch->handler = g_signal_connect_data(
        window.GetHandle(), "draw", G_CALLBACK(OnDraw), watch,
        [](gpointer data, GClosure*) { delete static_cast<DrawWatch*>(data); }, G_CONNECT_AFTER);
}

void SetCursorRow(wxDataViewCtrl& view, const std::vector<int>& path) {
    if (path.empty()) return;
    GtkTreePath* row = RowPath(path);
    gtk_tree_view_set_cursor(GTK_TREE_VIEW(view.GtkGetTreeView()), row, nullptr, FALSE);
    gtk_tree_path_free(row);
}

}  // namespace vlm
