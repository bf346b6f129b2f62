#include <gtk/gtk-a11y.h>
#include <gtk/gtk.h>
#include <wx/dataview.h>
#include <wx/statbox.h>
#include <wx/textctrl.h>
#include <wx/toplevel.h>

#include <algorithm>
#include <unordered_map>

#include "gui/controls/native_access.h"

namespace vlm {
namespace {

// The widget that takes the focus and that readers see: the tree view inside a data view, the
// text view inside a multi-line field, the window itself for a top-level window (not its
// client area), the widget itself elsewhere.
GtkWidget* AccessibleWidget(wxWindow& window) {
    if (auto* view = dynamic_cast<wxDataViewCtrl*>(&window)) return view->GtkGetTreeView();
    if (window.IsTopLevel()) return window.GetHandle();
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

// The text widget that labels: a group box's title, or the text itself.
GtkLabel* LabelWidget(wxWindow& label) {
    GtkWidget* widget = label.GetHandle();
    if (dynamic_cast<wxStaticBox*>(&label) && GTK_IS_FRAME(widget))
        widget = gtk_frame_get_label_widget(GTK_FRAME(widget));
    return widget && GTK_IS_LABEL(widget) ? GTK_LABEL(widget) : nullptr;
}

// What a text labels, as the program says it: the toolkit gives each text the next field of its
// window whenever the window's tab order changes, and the desktop makes its reader's relations
// of that. The text keeps the field it was given here (or none) however often that happens.
struct PinnedLabel {
    GWeakRef field;  // empty: no field
};

GQuark PinnedLabelKey() { return g_quark_from_static_string("vlm-pinned-label"); }

void KeepPinnedField(GObject* object, GParamSpec*, gpointer) {
    auto* pinned = static_cast<PinnedLabel*>(g_object_get_qdata(object, PinnedLabelKey()));
    GtkWidget* current = gtk_label_get_mnemonic_widget(GTK_LABEL(object));
    // None at all is what the desktop leaves when a field goes away.
    if (!pinned || !current) return;
    auto* field = static_cast<GtkWidget*>(g_weak_ref_get(&pinned->field));
    if (current != field) gtk_label_set_mnemonic_widget(GTK_LABEL(object), field);
    if (field) g_object_unref(field);
}

void PinLabel(GtkLabel* label, GtkWidget* field) {
    auto* pinned = static_cast<PinnedLabel*>(g_object_get_qdata(G_OBJECT(label), PinnedLabelKey()));
    if (!pinned) {
        pinned = new PinnedLabel;
        g_weak_ref_init(&pinned->field, nullptr);
        g_object_set_qdata_full(G_OBJECT(label), PinnedLabelKey(), pinned, [](gpointer data) {
            auto* gone = static_cast<PinnedLabel*>(data);
            g_weak_ref_clear(&gone->field);
            delete gone;
        });
        g_signal_connect(label, "notify::mnemonic-widget", G_CALLBACK(KeepPinnedField), nullptr);
    }
    g_weak_ref_set(&pinned->field, field);
    gtk_label_set_mnemonic_widget(label, field);
}

}  // namespace

void SetLabelledBy(wxWindow& field, wxWindow& label) {
    GtkLabel* text = LabelWidget(label);
    AtkObject* labelled = Accessible(field);
    if (!text || !labelled) return;
    PinLabel(text, AccessibleWidget(field));
    // Said outright on both sides as well: a field another text was given before keeps its
    // own label all the same.
    AtkObject* labelling = gtk_widget_get_accessible(GTK_WIDGET(text));
    atk_object_add_relationship(labelled, ATK_RELATION_LABELLED_BY, labelling);
    atk_object_add_relationship(labelling, ATK_RELATION_LABEL_FOR, labelled);
}

void LabelNothing(wxWindow& text) {
    if (GtkLabel* label = LabelWidget(text)) PinLabel(label, nullptr);
}

void ReplaceText(wxTextCtrl& field, size_t from, size_t to, const wxString& text) {
    // The desktop counts in characters, as the text does.
    field.Replace(static_cast<long>(from), static_cast<long>(to), text);
}

void ExposeAsStatus(wxWindow& status) {
    // A label already tells readers of each change of its text; as a status bar, what it says
    // is news, and a reader's key for the status line finds it.
    if (AtkObject* accessible = Accessible(status))
        atk_object_set_role(accessible, ATK_ROLE_STATUSBAR);
}

void ReadDialogsAsDialogs() {
    // The desktop reads every window as a main window ("frame") unless it is its own dialog
    // class; the toolkit's dialogs are plain windows that only tell the window manager they
    // are dialogs. Each is read by that as it is shown.
    static const gulong hook = g_signal_add_emission_hook(
        g_signal_lookup("show", GTK_TYPE_WIDGET), 0,
        [](GSignalInvocationHint*, guint, const GValue* values, gpointer) -> gboolean {
            auto* widget = static_cast<GtkWidget*>(g_value_get_object(&values[0]));
            if (GTK_IS_WINDOW(widget) &&
                gtk_window_get_type_hint(GTK_WINDOW(widget)) == GDK_WINDOW_TYPE_HINT_DIALOG) {
                AtkObject* accessible = gtk_widget_get_accessible(widget);
                if (atk_object_get_role(accessible) == ATK_ROLE_FRAME)
                    atk_object_set_role(accessible, ATK_ROLE_DIALOG);
            }
            return TRUE;  // stays for the next dialog
        },
        nullptr, nullptr);
    (void)hook;
}

namespace {

// The accessible object of a progress bar the program draws itself: the desktop's accessible of
// a plain widget, with a value.
struct ProgressAccessible {
    GtkWidgetAccessible base;
    double value;
    char* text;
};
struct ProgressAccessibleClass {
    GtkWidgetAccessibleClass base;
};

ProgressAccessible* AsProgress(gpointer object) { return static_cast<ProgressAccessible*>(object); }

void ProgressFinalize(GObject* object) {
    g_free(AsProgress(object)->text);
    G_OBJECT_CLASS(g_type_class_peek_parent(G_OBJECT_GET_CLASS(object)))->finalize(object);
}

void ProgressClassInit(gpointer type, gpointer) {
    G_OBJECT_CLASS(type)->finalize = ProgressFinalize;
}

void ProgressValueInit(gpointer interface, gpointer) {
    auto* value = static_cast<AtkValueIface*>(interface);
    value->get_value_and_text = [](AtkValue* object, gdouble* current, gchar** text) {
        if (current) *current = AsProgress(object)->value;
        if (text) *text = g_strdup(AsProgress(object)->text ? AsProgress(object)->text : "");
    };
    value->get_range = [](AtkValue*) { return atk_range_new(0, 100, nullptr); };
    // The older calls, which some readers still make.
    value->get_current_value = [](AtkValue* object, GValue* current) {
        g_value_init(current, G_TYPE_DOUBLE);
        g_value_set_double(current, AsProgress(object)->value);
    };
    value->get_minimum_value = [](AtkValue*, GValue* minimum) {
        g_value_init(minimum, G_TYPE_DOUBLE);
        g_value_set_double(minimum, 0);
    };
    value->get_maximum_value = [](AtkValue*, GValue* maximum) {
        g_value_init(maximum, G_TYPE_DOUBLE);
        g_value_set_double(maximum, 100);
    };
}

GType ProgressAccessibleType() {
    static const GType type = [] {
        GTypeInfo info{};
        info.class_size = sizeof(ProgressAccessibleClass);
        info.class_init = ProgressClassInit;
        info.instance_size = sizeof(ProgressAccessible);
        const GType registered = g_type_register_static(
            GTK_TYPE_WIDGET_ACCESSIBLE, "VlmProgressAccessible", &info, GTypeFlags(0));
        const GInterfaceInfo value{ProgressValueInit, nullptr, nullptr};
        g_type_add_interface_static(registered, ATK_TYPE_VALUE, &value);
        return registered;
    }();
    return type;
}

// A widget's progress bar accessible, kept on the widget.
GQuark ProgressKey() { return g_quark_from_static_string("vlm-progress-accessible"); }

// The desktop hands out a widget's accessible object through its class, one kind per class, and
// the toolkit's self-drawn windows all share one class. That class hands out the progress bar
// accessible of a widget that has one, and its own otherwise.
using GetAccessibleFunction = AtkObject* (*)(GtkWidget*);
std::unordered_map<GType, GetAccessibleFunction>& ClassGetAccessible() {
    static std::unordered_map<GType, GetAccessibleFunction> functions;
    return functions;
}

AtkObject* GetAccessibleOrProgress(GtkWidget* widget) {
    if (auto* progress =
            static_cast<AtkObject*>(g_object_get_qdata(G_OBJECT(widget), ProgressKey())))
        return progress;
    for (GType type = G_OBJECT_TYPE(widget); type; type = g_type_parent(type)) {
        const auto found = ClassGetAccessible().find(type);
        if (found != ClassGetAccessible().end()) return found->second(widget);
    }
    return nullptr;
}

void HandOutProgressAccessibles(GtkWidget* widget) {
    const GType type = G_OBJECT_TYPE(widget);
    if (ClassGetAccessible().count(type)) return;
    auto* widgetClass = GTK_WIDGET_GET_CLASS(widget);
    ClassGetAccessible()[type] = widgetClass->get_accessible;
    widgetClass->get_accessible = GetAccessibleOrProgress;
}

struct DrawWatch {
    wxTopLevelWindow* window;
    std::function<void()> action;
    gulong handler = 0;
};

gboolean OnDraw(GtkWidget* widget, cairo_t*, gpointer data) {
    auto* watch = static_cast<DrawWatch*>(data);
    // Drawn at a size it may have (not one of the small ones on the way) and that the toolkit
    // knows: the window manager's placing has reached it.
    const int width = gtk_widget_get_allocated_width(widget);
    const int smallest = std::max(2, watch->window->GetMinClientSize().GetWidth());
    if (width < smallest || watch->window->GetSize().GetWidth() < width) return FALSE;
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

void ExposeAsProgressBar(wxWindow& window) {
    GtkWidget* widget = AccessibleWidget(window);
    if (!widget || g_object_get_qdata(G_OBJECT(widget), ProgressKey())) return;
    HandOutProgressAccessibles(widget);
    auto* accessible =
        ATK_OBJECT(g_object_new(ProgressAccessibleType(), "widget", widget, nullptr));
    atk_object_initialize(accessible, widget);
    atk_object_set_role(accessible, ATK_ROLE_PROGRESS_BAR);
    g_object_set_qdata_full(G_OBJECT(widget), ProgressKey(), accessible, g_object_unref);
    // A reader may hold the object longer than the widget lives.
    g_signal_connect(widget, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer object) {
                         gtk_accessible_set_widget(GTK_ACCESSIBLE(object), nullptr);
                     }),
                     accessible);
}

void SetAccessibleProgress(wxWindow& window, int percent, const wxString& text) {
    AtkObject* accessible = Accessible(window);
    if (!accessible || !G_TYPE_CHECK_INSTANCE_TYPE(accessible, ProgressAccessibleType())) return;
    ProgressAccessible* progress = AsProgress(accessible);
    const wxScopedCharBuffer utf8 = text.utf8_str();
    if (progress->value == percent && progress->text && utf8.data() &&
        g_strcmp0(progress->text, utf8.data()) == 0)
        return;
    progress->value = percent;
    g_free(progress->text);
    progress->text = g_strdup(utf8.data());
    g_object_notify(G_OBJECT(accessible), "accessible-value");
    g_signal_emit_by_name(accessible, "value-changed", static_cast<double>(percent),
                          progress->text);
}

double AccessibleProgress(wxWindow& window) {
    AtkObject* accessible = Accessible(window);
    if (!accessible || !ATK_IS_VALUE(accessible)) return -1;
    double value = -1;
    atk_value_get_value_and_text(ATK_VALUE(accessible), &value, nullptr);
    return value;
}

void ScrollRowIntoView(wxDataViewCtrl& view, const std::vector<int>& path) {
    auto* tree = GTK_TREE_VIEW(view.GtkGetTreeView());
    // Only once the view has a size; before that every row is at the top anyway.
    if (path.empty() || !gtk_widget_get_realized(GTK_WIDGET(tree))) return;
    GtkTreePath* row = RowPath(path);
    gtk_tree_view_scroll_to_cell(tree, row, nullptr, FALSE, 0, 0);
    gtk_tree_path_free(row);
}

void WidenMessageBoxesToTheirTitles() {
    static const gulong hook = g_signal_add_emission_hook(
        g_signal_lookup("show", GTK_TYPE_WIDGET), 0,
        [](GSignalInvocationHint*, guint, const GValue* values, gpointer) -> gboolean {
            auto* widget = static_cast<GtkWidget*>(g_value_get_object(&values[0]));
            const char* title =
                GTK_IS_MESSAGE_DIALOG(widget) ? gtk_window_get_title(GTK_WINDOW(widget)) : nullptr;
            if (title && *title) {
                PangoLayout* layout = gtk_widget_create_pango_layout(widget, title);
                int width = 0;
                pango_layout_get_pixel_size(layout, &width, nullptr);
                g_object_unref(layout);
                // The title bar's font is larger and bold; its icon and buttons take room too.
                const int needed = width * 4 / 3 + 120;
                int natural = 0;
                gtk_widget_get_preferred_width(widget, nullptr, &natural);
                if (natural < needed) gtk_widget_set_size_request(widget, needed, -1);
            }
            return TRUE;  // stays for the next box
        },
        nullptr, nullptr);
    (void)hook;
}

void AfterFirstDraw(wxTopLevelWindow& window, std::function<void()> action) {
    auto* watch = new DrawWatch{&window, std::move(action)};
    watch->handler = g_signal_connect_data(
        window.GetHandle(), "draw", G_CALLBACK(OnDraw), watch,
        [](gpointer data, GClosure*) { delete static_cast<DrawWatch*>(data); }, G_CONNECT_AFTER);
}

void PlaceCursorRow(wxDataViewCtrl& view, const std::vector<int>& path) {
    // Placing the keyboard selects the row on the way: nobody is told of that.
    wxDataViewCtrl::SelectionEventsSuppressor quiet(&view);
    SetCursorRow(view, path);
    view.UnselectAll();
}

void SetCursorRow(wxDataViewCtrl& view, const std::vector<int>& path) {
    if (path.empty()) return;
    GtkTreePath* row = RowPath(path);
    gtk_tree_view_set_cursor(GTK_TREE_VIEW(view.GtkGetTreeView()), row, nullptr, FALSE);
    gtk_tree_path_free(row);
}

void RefreshToolTip(wxWindow& window) {
    gtk_tooltip_trigger_tooltip_query(gtk_widget_get_display(window.GetHandle()));
}

}  // namespace vlm
