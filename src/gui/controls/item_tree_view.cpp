#include "gui/controls/item_tree_view.h"

#include <algorithm>
#include <utility>

#include "gui/controls/native_access.h"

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

}  // namespace

// The items, in memory; the view asks it for what it shows.
class ItemTreeView::Model : public wxDataViewModel {
public:
    explicit Model(const wxImageList* images) {
        if (!images) return;
        for (int i = 0; i < images->GetImageCount(); ++i) icons_.emplace_back(images->GetBitmap(i));
    }

    Node& At(const wxDataViewItem& item) {
        return item.IsOk() ? *static_cast<Node*>(item.GetID()) : root_;
    }
    const Node& At(const wxDataViewItem& item) const {
        return item.IsOk() ? *static_cast<const Node*>(item.GetID()) : root_;
    }
    wxDataViewItem ItemOf(const Node* node) const {
        return node == &root_ || !node ? wxDataViewItem() : wxDataViewItem(const_cast<Node*>(node));
    }

    const Node* selected = nullptr;

    unsigned GetColumnCount() const override { return 1; }
    wxString GetColumnType(unsigned) const override { return "wxDataViewIconText"; }

    void GetValue(wxVariant& value, const wxDataViewItem& item, unsigned) const override {
        const Node& node = At(item);
        const int image =
            &node == selected && node.selectedImage >= 0 ? node.selectedImage : node.image;
        const wxString text = Label(node);
        const bool hasIcon = image >= 0 && static_cast<size_t>(image) < icons_.size();
        value << wxDataViewIconText(text, hasIcon ? icons_[image] : wxBitmapBundle());
    }
    bool SetValue(const wxVariant&, const wxDataViewItem&, unsigned) override { return false; }

    bool GetAttr(const wxDataViewItem& item, unsigned, wxDataViewItemAttr& attr) const override {
        const Node& node = At(item);
        if (node.bold) attr.SetBold(true);
        if (node.colour.IsOk()) attr.SetColour(node.colour);
        return node.bold || node.colour.IsOk();
    }

    wxDataViewItem GetParent(const wxDataViewItem& item) const override {
        return ItemOf(At(item).parent);
    }
    // Any item may get children later, and the view only takes children for an item that was
    // a container when it was added; an item without children shows no expander all the same.
    bool IsContainer(const wxDataViewItem&) const override { return true; }
    unsigned GetChildren(const wxDataViewItem& item, wxDataViewItemArray& out) const override {
        const Node& node = At(item);
        for (const auto& child : node.children) out.push_back(ItemOf(child.get()));
        return static_cast<unsigned>(node.children.size());
    }

private:
    Node root_;
    std::vector<wxBitmapBundle> icons_;
};

ItemTreeView::ItemTreeView(wxWindow* parent, wxWindowID id, const wxImageList* images, long style)
    : wxDataViewCtrl(parent, id, wxDefaultPosition, wxDefaultSize,
                     style | wxDV_NO_HEADER | wxDV_SINGLE),
      model_(new Model(images)) {
    AssociateModel(model_);
    model_->DecRef();
    AppendIconTextColumn(wxEmptyString, 0, wxDATAVIEW_CELL_INERT, wxCOL_WIDTH_AUTOSIZE);
    Bind(wxEVT_DATAVIEW_SELECTION_CHANGED, [this](wxDataViewEvent& event) {
        AfterSelectionChanged();
        event.Skip();
    });
    Bind(wxEVT_KEY_DOWN, &ItemTreeView::OnKeyDown, this);
}

ItemTreeView::~ItemTreeView() = default;

wxDataViewItem ItemTreeView::AppendItem(const wxDataViewItem& parent, const wxString& text,
                                        int image, int selectedImage) {
    Node& owner = model_->At(parent);
    auto node = std::make_unique<Node>();
    node->parent = &owner;
    node->text = text;
    node->image = image;
    node->selectedImage = selectedImage;
    const wxDataViewItem item(node.get());
    const bool wasLeaf = owner.children.empty();
    owner.children.push_back(std::move(node));
    model_->ItemAdded(parent, item);
    // Its first child gives it an expander.
    if (wasLeaf && parent.IsOk()) model_->ItemChanged(parent);
    return item;
}

void ItemTreeView::Delete(const wxDataViewItem& item) {
    Node& node = model_->At(item);
    Node& owner = *node.parent;
    ForgetSubtree(item);
    auto found = std::find_if(owner.children.begin(), owner.children.end(),
                              [&node](const auto& child) { return child.get() == &node; });
    // Kept until the view has let go of it.
    std::unique_ptr<Node> gone = std::move(*found);
    owner.children.erase(found);
    model_->ItemDeleted(model_->ItemOf(&owner), item);
}

void ItemTreeView::DeleteChildren(const wxDataViewItem& item) {
    Node& node = model_->At(item);
    if (node.children.empty()) return;
    for (const auto& child : node.children) ForgetSubtree(model_->ItemOf(child.get()));
    // The view closes an item that loses its last child; a refilled item opens again.
    if (item.IsOk() && IsExpanded(item)) {
        toReopen_.push_back(item);
        if (toReopen_.size() == 1) CallAfter(&ItemTreeView::Reopen);
    }
    std::vector<std::unique_ptr<Node>> gone = std::move(node.children);
    node.children.clear();
    wxDataViewItemArray items;
    for (const auto& child : gone) items.push_back(wxDataViewItem(child.get()));
    model_->ItemsDeleted(item, items);
}

void ItemTreeView::ForgetSubtree(const wxDataViewItem& item) {
    Node& node = model_->At(item);
    std::erase(toReopen_, item);
    if (model_->selected == &node) {
        model_->selected = nullptr;
        selected_ = wxDataViewItem();
    }
    for (const auto& child : node.children) ForgetSubtree(model_->ItemOf(child.get()));
    OnDeleting(item);
}

void ItemTreeView::DeleteAllItems() { DeleteChildren(wxDataViewItem()); }

wxDataViewItem ItemTreeView::GetItemParent(const wxDataViewItem& item) const {
    return model_->GetParent(item);
}

wxDataViewItem ItemTreeView::GetFirstChild(const wxDataViewItem& item) const {
    const Node& node = model_->At(item);
    return node.children.empty() ? wxDataViewItem() : model_->ItemOf(node.children.front().get());
}

wxDataViewItem ItemTreeView::GetNextSibling(const wxDataViewItem& item) const {
    const Node& node = model_->At(item);
    if (!node.parent) return {};
    const auto& siblings = node.parent->children;
    for (size_t i = 0; i + 1 < siblings.size(); ++i) {
        if (siblings[i].get() == &node) return model_->ItemOf(siblings[i + 1].get());
    }
    return {};
}

std::vector<wxDataViewItem> ItemTreeView::GetChildItems(const wxDataViewItem& item) const {
    std::vector<wxDataViewItem> items;
    for (const auto& child : model_->At(item).children)
        items.push_back(model_->ItemOf(child.get()));
    return items;
}

bool ItemTreeView::ItemHasChildren(const wxDataViewItem& item) const {
    return !model_->At(item).children.empty();
}

bool ItemTreeView::IsBelow(const wxDataViewItem& item, const wxDataViewItem& ancestor) const {
    if (!item.IsOk()) return false;
    for (const Node* node = model_->At(item).parent; node; node = node->parent) {
        if (node == &model_->At(ancestor)) return true;
    }
    return false;
}

wxString ItemTreeView::GetItemText(const wxDataViewItem& item) const {
    return model_->At(item).text;
}

wxString ItemTreeView::GetItemLabel(const wxDataViewItem& item) const {
    return Label(model_->At(item));
}

int ItemTreeView::GetItemImage(const wxDataViewItem& item) const { return model_->At(item).image; }

void ItemTreeView::SetItemNote(const wxDataViewItem& item, const wxString& note) {
    model_->At(item).note = note;
    model_->ItemChanged(item);
}

void ItemTreeView::SetItemBold(const wxDataViewItem& item, bool bold) {
    model_->At(item).bold = bold;
    model_->ItemChanged(item);
}

bool ItemTreeView::IsBold(const wxDataViewItem& item) const { return model_->At(item).bold; }

void ItemTreeView::SetItemTextColour(const wxDataViewItem& item, const wxColour& colour) {
    model_->At(item).colour = colour;
    model_->ItemChanged(item);
}

wxColour ItemTreeView::GetItemTextColour(const wxDataViewItem& item) const {
    return model_->At(item).colour;
}

void ItemTreeView::SelectItem(const wxDataViewItem& item) {
    if (item == selected_ && IsSelected(item)) return;
    SetCursorRow(*this, PathOf(item));
    AfterSelectionChanged();
}

void ItemTreeView::PlaceKeyboardOn(const wxDataViewItem& item) {
    PlaceCursorRow(*this, PathOf(item));
    AfterSelectionChanged();
}

bool ItemTreeView::TypeAhead(wxChar typed) {
    // Letters typed within a second of each other spell one name; after a pause, a new one.
    const auto now = std::chrono::steady_clock::now();
    if (now - lastTyped_ > std::chrono::seconds(1)) typed_.clear();
    lastTyped_ = now;
    typed_ += wxString(typed).Lower();
    const std::vector<wxDataViewItem> shown = ShownItems();
    if (shown.empty()) return false;
    const auto current = std::find(shown.begin(), shown.end(), GetCurrentItem());
    // A new name starts looking after the current item, a longer one at it.
    size_t start = current == shown.end() ? 0 : static_cast<size_t>(current - shown.begin());
    if (typed_.length() == 1) ++start;
    for (size_t i = 0; i < shown.size(); ++i) {
        const wxDataViewItem& item = shown[(start + i) % shown.size()];
        if (GetItemLabel(item).Lower().StartsWith(typed_)) {
            SelectItem(item);
            return true;
        }
    }
    return true;  // typed, but nothing matches: the selection stays
}

std::vector<wxDataViewItem> ItemTreeView::ShownItems() const {
    std::vector<wxDataViewItem> shown;
    std::vector<wxDataViewItem> stack;
    const auto pushChildren = [&](const wxDataViewItem& parent) {
        const std::vector<wxDataViewItem> children = GetChildItems(parent);
        stack.insert(stack.end(), children.rbegin(), children.rend());
    };
    pushChildren(wxDataViewItem());
    while (!stack.empty()) {
        const wxDataViewItem item = stack.back();
        stack.pop_back();
        shown.push_back(item);
        if (IsExpanded(item)) pushChildren(item);
    }
    return shown;
}

std::vector<int> ItemTreeView::PathOf(const wxDataViewItem& item) const {
    std::vector<int> path;
    for (const Node* node = &model_->At(item); node->parent; node = node->parent) {
        const auto& siblings = node->parent->children;
        const auto at = std::find_if(siblings.begin(), siblings.end(),
                                     [node](const auto& child) { return child.get() == node; });
        path.insert(path.begin(), static_cast<int>(at - siblings.begin()));
    }
    return path;
}

void ItemTreeView::Reopen() {
    const std::vector<wxDataViewItem> items = std::exchange(toReopen_, {});
    reopening_ = true;
    for (const auto& item : items) {
        if (ItemHasChildren(item) && !IsExpanded(item)) Expand(item);
    }
    reopening_ = false;
}

void ItemTreeView::Toggle(const wxDataViewItem& item) {
    if (IsExpanded(item)) {
        Collapse(item);
    } else {
        Expand(item);
    }
}

void ItemTreeView::AfterSelectionChanged() {
    const wxDataViewItem now = GetSelection();
    if (now == selected_) return;
    const wxDataViewItem before = selected_;
    selected_ = now;
    model_->selected = now.IsOk() ? &model_->At(now) : nullptr;
    // The selected image of the item that was, and of the item that is.
    if (before.IsOk()) model_->ItemChanged(before);
    if (now.IsOk()) model_->ItemChanged(now);
    OnSelectionChanged(now);
}

void ItemTreeView::OnKeyDown(wxKeyEvent& event) {
    // Left and Right open, close and walk the tree, as in every tree of the desktop; the
    // toolkit's view would move between columns, and there is one.
    const wxDataViewItem item = GetCurrentItem();
    const int key = event.GetKeyCode();
    const wxChar typed = event.GetUnicodeKey();
    if (typed > ' ' && !event.ControlDown() && !event.AltDown() && TypeAhead(typed)) return;
    if (!item.IsOk() || event.HasAnyModifiers() || (key != WXK_LEFT && key != WXK_RIGHT)) {
        event.Skip();
        return;
    }
    if (key == WXK_RIGHT) {
        if (!ItemHasChildren(item)) return;
        if (!IsExpanded(item)) {
            Expand(item);
        } else {
            SelectItem(GetFirstChild(item));
        }
        return;
    }
    if (IsExpanded(item)) {
        Collapse(item);
    } else if (const wxDataViewItem parent = GetItemParent(item); parent.IsOk()) {
        SelectItem(parent);
    }
}

}  // namespace vlm
