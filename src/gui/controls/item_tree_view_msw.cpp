/*
 * Wraps wxTreeCtrl, mapping the null TreeViewItem to the control's hidden root and each other item
 * to the control's own item id. Each item carries an ItemTexts holding its text and its note
 * separately, while the control shows only the combined label. Programmatic selection, expansion
 * and deletion run inside Quietly so that the control's own events are dropped. The tree then
 * reports the change itself, once, through AfterSelectionChanged, Expanding and Expanded.
 */
#include <wx/imaglist.h>
#include <wx/treectrl.h>

#include <utility>

#include "gui/controls/item_tree_view.h"

// The common tree control of Windows (behind wxTreeCtrl): screen readers know it as a tree of
// their own. Its hidden root stands for the null item.

namespace vlm {
namespace {

// What the control does not hold itself: the item's text apart from its note.
struct ItemTexts : wxTreeItemData {
    ItemTexts(const wxString& text, const wxString& note) : text(text), note(note) {}
    wxString text;
    wxString note;
};

// For example, text "Docs" with note "Shared" gives "Docs (Shared)", and an empty text with that
// note gives "Shared".
wxString Label(const ItemTexts& texts) {
    if (texts.text.empty()) return texts.note;
    return texts.note.empty() ? texts.text : texts.text + " (" + texts.note + ")";
}

}  // namespace

class ItemTreeView::Control : public wxTreeCtrl {
public:
    // wxTR_SINGLE keeps GetSelection valid, since wxTreeCtrl's GetSelection only works with a
    // single selection.
    Control(ItemTreeView& owner, wxWindow* parent, int id, const wxImageList* images, long style)
        : wxTreeCtrl(parent, id, wxDefaultPosition, wxDefaultSize,
                     style | wxTR_HAS_BUTTONS | wxTR_LINES_AT_ROOT | wxTR_HIDE_ROOT | wxTR_SINGLE),
          owner_(&owner) {
        if (images) {
            // The copy is handed to the control with AssignImageList, so the control owns it and
            // the caller keeps its own list.
            auto* copy = new wxImageList(images->GetSize().x, images->GetSize().y, true,
                                         images->GetImageCount());
            for (int i = 0; i < images->GetImageCount(); ++i) copy->Add(images->GetBitmap(i));
            AssignImageList(copy);
        }
        // root_ is the item Id gives for the null item and Handle turns back into the null item.
        root_ = AddRoot(wxEmptyString);
        Bind(wxEVT_TREE_SEL_CHANGED, [this](wxTreeEvent& event) {
            // Programmatic changes run quietly and call AfterSelectionChanged themselves
            // afterwards.
            if (owner_ && !quiet_) owner_->AfterSelectionChanged();
            event.Skip();
        });
        Bind(wxEVT_TREE_ITEM_ACTIVATED, [this](wxTreeEvent& event) {
            if (owner_ && owner_->handlers_.activated) {
                // A handler consumes the event; without one, the event goes on to the control's
                // default handling.
                owner_->handlers_.activated(Handle(event.GetItem()));
            } else {
                event.Skip();
            }
        });
        // The user's clicks and keys; Expand and Collapse tell the handlers themselves.
        const auto before = [this](wxTreeEvent& event, bool opening) {
            // The event is vetoed when the handler returns true.
            if (owner_ && !quiet_ && owner_->Expanding(Handle(event.GetItem()), opening))
                event.Veto();
        };
        const auto after = [this](wxTreeEvent& event, bool opened) {
            if (owner_ && !quiet_) owner_->Expanded(Handle(event.GetItem()), opened);
            event.Skip();
        };
        Bind(wxEVT_TREE_ITEM_EXPANDING, [before](wxTreeEvent& e) { before(e, true); });
        Bind(wxEVT_TREE_ITEM_COLLAPSING, [before](wxTreeEvent& e) { before(e, false); });
        Bind(wxEVT_TREE_ITEM_EXPANDED, [after](wxTreeEvent& e) { after(e, true); });
        Bind(wxEVT_TREE_ITEM_COLLAPSED, [after](wxTreeEvent& e) { after(e, false); });
    }
    ~Control() override {
        if (owner_) owner_->control_ = nullptr;
    }

    wxTreeItemId Id(TreeViewItem item) const {
        return item.IsOk() ? wxTreeItemId(item.GetID()) : root_;
    }
    // An invalid id or the hidden root becomes the null item, so a top-level item's parent is
    // null.
    TreeViewItem Handle(const wxTreeItemId& id) const {
        return id.IsOk() && id != root_ ? TreeViewItem(id.GetID()) : TreeViewItem();
    }
    // Only items made by AppendItem carry an ItemTexts; the hidden root has none.
    ItemTexts& Texts(TreeViewItem item) const {
        return *static_cast<ItemTexts*>(GetItemData(Id(item)));
    }

    // Runs `change` without telling anyone of the control's own notifications about it.
    template <typename Change>
    void Quietly(Change change) {
        // The earlier value is restored, so a Quietly call inside another one leaves quiet_ true
        // until the outer call ends.
        const bool was = std::exchange(quiet_, true);
        change();
        quiet_ = was;
    }

    ItemTreeView* owner_;

private:
    wxTreeItemId root_;
    bool quiet_ = false;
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
    // The note starts empty, so the first label is the text alone. The control takes the data with
    // the item.
    auto* texts = new ItemTexts(text, wxEmptyString);
    return control_->Handle(
        control_->AppendItem(control_->Id(parent), Label(*texts), image, selectedImage, texts));
}

void ItemTreeView::Delete(TreeViewItem item) {
    // Runs while the handles are still valid. It clears selected_ when the selection lies in the
    // subtree, which the check below relies on.
    ForgetSubtree(item);
    control_->Quietly([&] {
        control_->Delete(control_->Id(item));
        // The control selects another item in the place of a deleted one; the tree does not.
        if (!selected_.IsOk()) control_->UnselectAll();
    });
}

void ItemTreeView::DeleteChildren(TreeViewItem item) {
    // An item that is open is queued for reopening, because the control closes an item when its
    // last child goes.
    if (!ItemHasChildren(item)) return;
    for (const TreeViewItem child : GetChildItems(item)) ForgetSubtree(child);
    if (item.IsOk() && IsExpanded(item)) ReopenLater(item);
    control_->Quietly([&] {
        // For the null item, this clears the hidden root's children, which are all the top-level
        // items. No reopen is queued, because the null item fails IsOk.
        control_->DeleteChildren(control_->Id(item));
        if (!selected_.IsOk()) control_->UnselectAll();
    });
}

TreeViewItem ItemTreeView::GetItemParent(TreeViewItem item) const {
    // The null item has no parent.
    if (!item.IsOk()) return {};
    return control_->Handle(control_->GetItemParent(control_->Id(item)));
}

TreeViewItem ItemTreeView::GetFirstChild(TreeViewItem item) const {
    // wxTreeCtrl needs the cookie for its child walk; only the first child is read here.
    wxTreeItemIdValue cookie;
    return control_->Handle(control_->GetFirstChild(control_->Id(item), cookie));
}

TreeViewItem ItemTreeView::GetNextSibling(TreeViewItem item) const {
    if (!item.IsOk()) return {};
    return control_->Handle(control_->GetNextSibling(control_->Id(item)));
}

wxString ItemTreeView::GetItemText(TreeViewItem item) const {
    // The root has no ItemTexts, so the null item's text is empty.
    return item.IsOk() ? control_->Texts(item).text : wxString();
}

wxString ItemTreeView::GetItemLabel(TreeViewItem item) const {
    return item.IsOk() ? Label(control_->Texts(item)) : wxString();
}

int ItemTreeView::GetItemImage(TreeViewItem item) const {
    return control_->GetItemImage(control_->Id(item));
}

void ItemTreeView::SetItemNote(TreeViewItem item, const wxString& note) {
    ItemTexts& texts = control_->Texts(item);
    texts.note = note;
    // The control shows only the combined label, so a new note rewrites the shown text.
    control_->SetItemText(control_->Id(item), Label(texts));
}

void ItemTreeView::SetItemBold(TreeViewItem item, bool bold) {
    control_->SetItemBold(control_->Id(item), bold);
}

bool ItemTreeView::IsBold(TreeViewItem item) const { return control_->IsBold(control_->Id(item)); }

void ItemTreeView::SetItemTextColour(TreeViewItem item, const wxColour& colour) {
    control_->SetItemTextColour(control_->Id(item), colour);
}

wxColour ItemTreeView::GetItemTextColour(TreeViewItem item) const {
    return control_->GetItemTextColour(control_->Id(item));
}

TreeViewItem ItemTreeView::GetSelection() const {
    return control_->Handle(control_->GetSelection());
}

void ItemTreeView::SelectItem(TreeViewItem item) {
    // Only returns early when the remembered and the actual selection agree; if the control's
    // selection has moved, it is set again.
    if (item == selected_ && GetSelection() == item) return;
    control_->Quietly([&] {
        // Done quietly so the control's selection event is dropped; the handler is then told once,
        // and only if the selection differs from selected_.
        control_->SelectItem(control_->Id(item));
        control_->EnsureVisible(control_->Id(item));
    });
    AfterSelectionChanged();
}

void ItemTreeView::PlaceKeyboardOn(TreeViewItem item) {
    // The control's keyboard item is its selection: nothing selected, it starts at the top.
    control_->Quietly([&] {
        // After this, AfterSelectionChanged sees the null item and tells the handler only if
        // something was selected before.
        control_->UnselectAll();
        control_->EnsureVisible(control_->Id(item));
    });
    AfterSelectionChanged();
}

bool ItemTreeView::IsExpanded(TreeViewItem item) const {
    // The hidden root always counts as open, so Expand and Collapse of the null item return at
    // once.
    return !item.IsOk() || control_->IsExpanded(control_->Id(item));
}

// The control tells of a change asked for in some versions and not in others: the tree tells
// the handlers itself, once.
void ItemTreeView::Expand(TreeViewItem item) {
    // Checks run in this order: nothing happens for an open item or an item without children
    // before the handler is asked, and a true answer keeps the item closed. During Reopen,
    // Expanding returns false and Expanded stays silent.
    if (IsExpanded(item) || !ItemHasChildren(item) || Expanding(item, true)) return;
    control_->Quietly([&] { control_->Expand(control_->Id(item)); });
    Expanded(item, true);
}

void ItemTreeView::Collapse(TreeViewItem item) {
    // The null item never closes.
    if (!IsExpanded(item) || !item.IsOk() || Expanding(item, false)) return;
    control_->Quietly([&] { control_->Collapse(control_->Id(item)); });
    Expanded(item, false);
}

void ItemTreeView::AfterSelectionChanged() {
    const TreeViewItem now = GetSelection();
    // The same selection reported again, by a quiet change followed by the control's event, tells
    // nobody a second time.
    if (now == selected_) return;
    selected_ = now;
    if (handlers_.selected) handlers_.selected(now);
}

}  // namespace vlm
