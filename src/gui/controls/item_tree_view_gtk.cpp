#include <gtk/gtk-a11y.h>
#include <gtk/gtk.h>
#include <wx/dataview.h>
#include <wx/imaglist.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <utility>

#include "gui/controls/item_tree_view.h"
#include "gui/controls/native_access.h"

// The desktop's tree view (GtkTreeView, behind wxDataViewCtrl) over the items held in memory.

namespace vlm {
namespace {

struct Node {
    Node* parent = nullptr;
    wxString text;
    wxString note;
    int image = -1;
    int selectedImage = -1;
    bool bold = false;
    wxColour colour;  // not set: the view's own
    std::vector<std::unique_ptr<Node>> children;
};

wxString Label(const Node& node) {
    if (node.text.empty()) return node.note;
    return node.note.empty() ? node.text : node.text + " (" + node.note + ")";
}

wxDataViewItem ViewItem(TreeViewItem item) { return wxDataViewItem(item.GetID()); }
TreeViewItem TreeItem(const wxDataViewItem& item) { return TreeViewItem(item.GetID()); }

// The view shows an item as one cell holding the icon's cell and the text's cell, and only the
// text's cell has a name: a reader on the row heard nothing. The cell of a row of these trees is
// named by the text it holds.
GQuark NamedRowsKey() { return g_quark_from_static_string("vlm-named-rows"); }

using GetNameFunction = const gchar* (*)(AtkObject*);
GetNameFunction& ContainerCellGetName() {
    static GetNameFunction function = nullptr;
    return function;
}

const gchar* RowCellName(AtkObject* cell) {
    const gchar* own = ContainerCellGetName()(cell);
    GtkWidget* view = gtk_accessible_get_widget(GTK_ACCESSIBLE(cell));
    if ((own && *own) || !view || !g_object_get_qdata(G_OBJECT(view), NamedRowsKey())) return own;
    for (GList* part =
             gtk_container_cell_accessible_get_children(GTK_CONTAINER_CELL_ACCESSIBLE(cell));
         part; part = part->next) {
        const gchar* name = atk_object_get_name(ATK_OBJECT(part->data));
        if (name && *name) return name;
    }
    return own;
}

void NameRowCells(wxDataViewCtrl& view) {
    if (!ContainerCellGetName()) {
        auto* cells = ATK_OBJECT_CLASS(g_type_class_ref(GTK_TYPE_CONTAINER_CELL_ACCESSIBLE));
        ContainerCellGetName() = cells->get_name;
        cells->get_name = RowCellName;
    }
    g_object_set_qdata(G_OBJECT(view.GtkGetTreeView()), NamedRowsKey(), GINT_TO_POINTER(1));
}

// The items, in memory; the view asks it for what it shows.
class Model : public wxDataViewModel {
public:
    // `selected`: the tree's selected item, which shows its selected image.
    Model(const wxImageList* images, const TreeViewItem& selected) : selected_(selected) {
        if (!images) return;
        for (int i = 0; i < images->GetImageCount(); ++i) icons_.emplace_back(images->GetBitmap(i));
    }

    Node& At(TreeViewItem item) { return item.IsOk() ? *static_cast<Node*>(item.GetID()) : root_; }
    const Node& At(TreeViewItem item) const {
        return item.IsOk() ? *static_cast<const Node*>(item.GetID()) : root_;
    }
    const Node& At(const wxDataViewItem& item) const { return At(TreeItem(item)); }
    TreeViewItem ItemOf(const Node* node) const {
        return node == &root_ || !node ? TreeViewItem() : TreeViewItem(const_cast<Node*>(node));
    }

    unsigned GetColumnCount() const override { return 1; }
    wxString GetColumnType(unsigned) const override { return "wxDataViewIconText"; }

    void GetValue(wxVariant& value, const wxDataViewItem& item, unsigned) const override {
        const Node& node = At(item);
        const int image =
            &node == selected_.GetID() && node.selectedImage >= 0 ? node.selectedImage : node.image;
        const bool hasIcon = image >= 0 && static_cast<size_t>(image) < icons_.size();
        value << wxDataViewIconText(Label(node), hasIcon ? icons_[image] : wxBitmapBundle());
    }
    bool SetValue(const wxVariant&, const wxDataViewItem&, unsigned) override { return false; }

    bool GetAttr(const wxDataViewItem& item, unsigned, wxDataViewItemAttr& attr) const override {
        const Node& node = At(item);
        KeepColourOfUnfocusedSelection(node);
        if (node.bold) attr.SetBold(true);
        if (node.colour.IsOk()) attr.SetColour(node.colour);
        return node.bold || node.colour.IsOk();
    }

    wxDataViewItem GetParent(const wxDataViewItem& item) const override {
        return ViewItem(ItemOf(At(item).parent));
    }
    // Any item may get children later, and the view only takes children for an item that was
    // a container when it was added; an item without children shows no expander all the same.
    bool IsContainer(const wxDataViewItem&) const override { return true; }
    unsigned GetChildren(const wxDataViewItem& item, wxDataViewItemArray& out) const override {
        const Node& node = At(item);
        for (const auto& child : node.children) out.push_back(ViewItem(ItemOf(child.get())));
        return static_cast<unsigned>(node.children.size());
    }

    void Changed(TreeViewItem item) { ItemChanged(ViewItem(item)); }

    // The view and the cell that draws the items' texts.
    void DrawsInto(GtkWidget* view, GtkCellRenderer* text) {
        view_ = view;
        text_ = text;
    }

private:
    // The toolkit draws a selected item's text in the selection's colour, whatever colour the
    // item has. Where the tree has the keyboard, that is the highlight; elsewhere the item keeps
    // its own colour on the faint selection, as a colour in the text's own attributes (which the
    // toolkit draws on any row). Set for each item as it is drawn, since the cell is shared.
    void KeepColourOfUnfocusedSelection(const Node& node) const {
        if (!text_) return;
        PangoAttrList* attributes = nullptr;
        if (&node == selected_.GetID() && node.colour.IsOk() && !gtk_widget_has_focus(view_)) {
            attributes = pango_attr_list_new();
            const auto channel = [](unsigned char value) {
                return static_cast<guint16>(value * 257);
            };
            pango_attr_list_insert(
                attributes,
                pango_attr_foreground_new(channel(node.colour.Red()), channel(node.colour.Green()),
                                          channel(node.colour.Blue())));
        }
        g_object_set(text_, "attributes", attributes, nullptr);
        if (attributes) pango_attr_list_unref(attributes);
    }

    const TreeViewItem& selected_;
    GtkWidget* view_ = nullptr;
    GtkCellRenderer* text_ = nullptr;
    Node root_;
    std::vector<wxBitmapBundle> icons_;
};

// The selection of a tree without the keyboard in a faint grey, its text in the items' own
// colours: it says where the keyboard is not, and leaves a view-only item red and readable.
void ShowUnfocusedSelectionFaint(GtkWidget* view) {
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css,
                                    "treeview.view:selected:not(:focus) {"
                                    " background-color: shade(@theme_bg_color, 0.88);"
                                    " color: @theme_text_color; }",
                                    -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(view), GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
}

}  // namespace

class ItemTreeView::Control : public wxDataViewCtrl {
public:
    Control(ItemTreeView& owner, wxWindow* parent, int id, const wxImageList* images, long style)
        : wxDataViewCtrl(parent, id, wxDefaultPosition, wxDefaultSize,
                         style | wxDV_NO_HEADER | wxDV_SINGLE),
          owner_(&owner),
          model_(new Model(images, owner.selected_)) {
        AssociateModel(model_);
        model_->DecRef();
        wxDataViewColumn* column =
            AppendIconTextColumn(wxEmptyString, 0, wxDATAVIEW_CELL_INERT, wxCOL_WIDTH_AUTOSIZE);
        NameRowCells(*this);
        GtkWidget* view = GtkGetTreeView();
        // Lines join each item to its parent and its siblings.
        gtk_tree_view_set_enable_tree_lines(GTK_TREE_VIEW(view), TRUE);
        ShowUnfocusedSelectionFaint(view);
        model_->DrawsInto(view, column->GetRenderer()->GetGtkHandle());
        Bind(wxEVT_DATAVIEW_SELECTION_CHANGED, [this](wxDataViewEvent& event) {
            if (owner_) owner_->AfterSelectionChanged();
            event.Skip();
        });
        Bind(wxEVT_DATAVIEW_ITEM_ACTIVATED, [this](wxDataViewEvent& event) {
            if (owner_ && owner_->handlers_.activated) {
                owner_->handlers_.activated(TreeItem(event.GetItem()));
            } else {
                event.Skip();
            }
        });
        const auto before = [this](wxDataViewEvent& event, bool opening) {
            if (owner_ && owner_->Expanding(TreeItem(event.GetItem()), opening)) event.Veto();
        };
        const auto after = [this](wxDataViewEvent& event, bool opened) {
            if (owner_) owner_->Expanded(TreeItem(event.GetItem()), opened);
            event.Skip();
        };
        Bind(wxEVT_DATAVIEW_ITEM_EXPANDING, [before](wxDataViewEvent& e) { before(e, true); });
        Bind(wxEVT_DATAVIEW_ITEM_COLLAPSING, [before](wxDataViewEvent& e) { before(e, false); });
        Bind(wxEVT_DATAVIEW_ITEM_EXPANDED, [after](wxDataViewEvent& e) { after(e, true); });
        Bind(wxEVT_DATAVIEW_ITEM_COLLAPSED, [after](wxDataViewEvent& e) { after(e, false); });
        Bind(wxEVT_KEY_DOWN, &Control::OnKeyDown, this);
    }
    ~Control() override {
        if (owner_) owner_->control_ = nullptr;
    }

    ItemTreeView* owner_;
    Model* model_;  // reference counted; the control holds a reference

    // Indices among the siblings from the top level down.
    std::vector<int> PathOf(TreeViewItem item) const {
        std::vector<int> path;
        for (const Node* node = &model_->At(item); node->parent; node = node->parent) {
            const auto& siblings = node->parent->children;
            const auto at = std::find_if(siblings.begin(), siblings.end(),
                                         [node](const auto& child) { return child.get() == node; });
            path.insert(path.begin(), static_cast<int>(at - siblings.begin()));
        }
        return path;
    }

private:
    void OnKeyDown(wxKeyEvent& event) {
        // Left and Right open, close and walk the tree, as in every tree of the desktop; the
        // toolkit's view would move between columns, and there is one.
        const TreeViewItem item = TreeItem(GetCurrentItem());
        const int key = event.GetKeyCode();
        const wxChar typed = event.GetUnicodeKey();
        if (typed > ' ' && !event.ControlDown() && !event.AltDown() && TypeAhead(typed)) return;
        if (!item.IsOk() || event.HasAnyModifiers() || (key != WXK_LEFT && key != WXK_RIGHT)) {
            event.Skip();
            return;
        }
        if (key == WXK_RIGHT) {
            if (!owner_->ItemHasChildren(item)) return;
            if (!owner_->IsExpanded(item)) {
                owner_->Expand(item);
            } else {
                owner_->SelectItem(owner_->GetFirstChild(item));
            }
            return;
        }
        if (owner_->IsExpanded(item)) {
            owner_->Collapse(item);
        } else if (const TreeViewItem parent = owner_->GetItemParent(item); parent.IsOk()) {
            owner_->SelectItem(parent);
        }
    }

    // Typing selects the next shown item whose text begins with what was typed.
    bool TypeAhead(wxChar typed) {
        // Letters typed within a second of each other spell one name; after a pause, a new one.
        const auto now = std::chrono::steady_clock::now();
        if (now - lastTyped_ > std::chrono::seconds(1)) typed_.clear();
        lastTyped_ = now;
        typed_ += wxString(typed).Lower();
        const std::vector<TreeViewItem> shown = ShownItems();
        if (shown.empty()) return false;
        const auto current = std::find(shown.begin(), shown.end(), TreeItem(GetCurrentItem()));
        // A new name starts looking after the current item, a longer one at it.
        size_t start = current == shown.end() ? 0 : static_cast<size_t>(current - shown.begin());
        if (typed_.length() == 1) ++start;
        for (size_t i = 0; i < shown.size(); ++i) {
            const TreeViewItem& item = shown[(start + i) % shown.size()];
            if (owner_->GetItemLabel(item).Lower().StartsWith(typed_)) {
                owner_->SelectItem(item);
                return true;
            }
        }
        return true;  // typed, but nothing matches: the selection stays
    }

    // The items as shown, from the top: the children of open items only.
    std::vector<TreeViewItem> ShownItems() const {
        std::vector<TreeViewItem> shown;
        std::vector<TreeViewItem> stack;
        const auto pushChildren = [&](TreeViewItem parent) {
            const std::vector<TreeViewItem> children = owner_->GetChildItems(parent);
            stack.insert(stack.end(), children.rbegin(), children.rend());
        };
        pushChildren(TreeViewItem());
        while (!stack.empty()) {
            const TreeViewItem item = stack.back();
            stack.pop_back();
            shown.push_back(item);
            if (owner_->IsExpanded(item)) pushChildren(item);
        }
        return shown;
    }

    wxString typed_;
    std::chrono::steady_clock::time_point lastTyped_;
};

ItemTreeView::ItemTreeView(wxWindow* parent, int id, const wxImageList* images, long style)
    : control_(new Control(*this, parent, id, images, style)) {}

ItemTreeView::~ItemTreeView() {
    if (!control_) return;
    control_->owner_ = nullptr;
    control_->Destroy();
}

wxWindow& ItemTreeView::Window() const { return *control_; }

TreeViewItem ItemTreeView::AppendItem(TreeViewItem parent, const wxString& text, int image,
                                      int selectedImage) {
    Model& model = *control_->model_;
    Node& owner = model.At(parent);
    auto node = std::make_unique<Node>();
    node->parent = &owner;
    node->text = text;
    node->image = image;
    node->selectedImage = selectedImage;
    const TreeViewItem item(node.get());
    const bool wasLeaf = owner.children.empty();
    owner.children.push_back(std::move(node));
    model.ItemAdded(ViewItem(parent), ViewItem(item));
    // Its first child gives it an expander.
    if (wasLeaf && parent.IsOk()) model.Changed(parent);
    return item;
}

void ItemTreeView::Delete(TreeViewItem item) {
    Model& model = *control_->model_;
    Node& node = model.At(item);
    Node& owner = *node.parent;
    ForgetSubtree(item);
    auto found = std::find_if(owner.children.begin(), owner.children.end(),
                              [&node](const auto& child) { return child.get() == &node; });
    // Kept until the view has let go of it.
    std::unique_ptr<Node> gone = std::move(*found);
    owner.children.erase(found);
    model.ItemDeleted(ViewItem(model.ItemOf(&owner)), ViewItem(item));
}

void ItemTreeView::DeleteChildren(TreeViewItem item) {
    Model& model = *control_->model_;
    Node& node = model.At(item);
    if (node.children.empty()) return;
    for (const auto& child : node.children) ForgetSubtree(model.ItemOf(child.get()));
    // The view closes an item that loses its last child; a refilled item opens again.
    if (item.IsOk() && IsExpanded(item)) ReopenLater(item);
    std::vector<std::unique_ptr<Node>> gone = std::move(node.children);
    node.children.clear();
    wxDataViewItemArray items;
    for (const auto& child : gone) items.push_back(wxDataViewItem(child.get()));
    model.ItemsDeleted(ViewItem(item), items);
}

TreeViewItem ItemTreeView::GetItemParent(TreeViewItem item) const {
    return TreeItem(control_->model_->GetParent(ViewItem(item)));
}

TreeViewItem ItemTreeView::GetFirstChild(TreeViewItem item) const {
    const Model& model = *control_->model_;
    const Node& node = model.At(item);
    return node.children.empty() ? TreeViewItem() : model.ItemOf(node.children.front().get());
}

TreeViewItem ItemTreeView::GetNextSibling(TreeViewItem item) const {
    const Model& model = *control_->model_;
    const Node& node = model.At(item);
    if (!node.parent) return {};
    const auto& siblings = node.parent->children;
    for (size_t i = 0; i + 1 < siblings.size(); ++i) {
        if (siblings[i].get() == &node) return model.ItemOf(siblings[i + 1].get());
    }
    return {};
}

wxString ItemTreeView::GetItemText(TreeViewItem item) const {
    return control_->model_->At(item).text;
}

wxString ItemTreeView::GetItemLabel(TreeViewItem item) const {
    return Label(control_->model_->At(item));
}

int ItemTreeView::GetItemImage(TreeViewItem item) const { return control_->model_->At(item).image; }

void ItemTreeView::SetItemNote(TreeViewItem item, const wxString& note) {
    control_->model_->At(item).note = note;
    control_->model_->Changed(item);
}

void ItemTreeView::SetItemBold(TreeViewItem item, bool bold) {
    control_->model_->At(item).bold = bold;
    control_->model_->Changed(item);
}

bool ItemTreeView::IsBold(TreeViewItem item) const { return control_->model_->At(item).bold; }

void ItemTreeView::SetItemTextColour(TreeViewItem item, const wxColour& colour) {
    control_->model_->At(item).colour = colour;
    control_->model_->Changed(item);
}

wxColour ItemTreeView::GetItemTextColour(TreeViewItem item) const {
    return control_->model_->At(item).colour;
}

TreeViewItem ItemTreeView::GetSelection() const { return TreeItem(control_->GetSelection()); }

void ItemTreeView::SelectItem(TreeViewItem item) {
    // The toolkit is silent about selections it is asked for: the handler is told here.
    if (item == selected_ && control_->IsSelected(ViewItem(item))) return;
    SetCursorRow(*control_, control_->PathOf(item));
    AfterSelectionChanged();
}

void ItemTreeView::PlaceKeyboardOn(TreeViewItem item) {
    // The view selects its first row on its first focus when the keyboard is nowhere.
    PlaceCursorRow(*control_, control_->PathOf(item));
    AfterSelectionChanged();
}

bool ItemTreeView::IsExpanded(TreeViewItem item) const {
    return control_->IsExpanded(ViewItem(item));
}

void ItemTreeView::Expand(TreeViewItem item) { control_->Expand(ViewItem(item)); }

void ItemTreeView::Collapse(TreeViewItem item) { control_->Collapse(ViewItem(item)); }

void ItemTreeView::AfterSelectionChanged() {
    const TreeViewItem now = GetSelection();
    if (now == selected_) return;
    const TreeViewItem before = selected_;
    selected_ = now;
    Model& model = *control_->model_;
    // The selected image of the item that was, and of the item that is.
    if (before.IsOk()) model.Changed(before);
    if (now.IsOk()) model.Changed(now);
    if (handlers_.selected) handlers_.selected(now);
}

}  // namespace vlm
