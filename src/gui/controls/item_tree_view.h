#pragma once

#include <wx/colour.h>
#include <wx/string.h>

#include <functional>
#include <vector>

class wxImageList;
class wxWindow;

namespace vlm {

// An item of an ItemTreeView, whichever control shows it. The null item stands for the
// invisible root above the top-level items.
class TreeViewItem {
public:
    TreeViewItem() = default;
    explicit TreeViewItem(void* id) : id_(id) {}

    bool IsOk() const { return id_ != nullptr; }
    void* GetID() const { return id_; }
    friend bool operator==(const TreeViewItem&, const TreeViewItem&) = default;

private:
    void* id_ = nullptr;
};

// What the owner of a tree hears of it; each may be left empty.
struct ItemTreeHandlers {
    // The selection changed, by the user or by SelectItem; the null item when none is left.
    std::function<void(TreeViewItem)> selected;
    // Enter or a double click on an item.
    std::function<void(TreeViewItem)> activated;
    // Before `item` opens (`opening`) or closes, by the user or by Expand, Collapse or Toggle;
    // true keeps it as it is.
    std::function<bool(TreeViewItem item, bool opening)> expanding;
    // After `item` has opened (`opened`) or closed.
    std::function<void(TreeViewItem item, bool opened)> expanded;
};

// A tree of text items with icons on the system's own tree control, so that every item reaches
// assistive technology with its name, its place in the tree, its expanded state and the
// selection: the desktop's tree view on Linux (GTK), the common tree control on Windows. Items
// are added and removed through this class, which keeps the control in step; the rest works as
// a tree control does. The control is a child of `parent` and goes with this object.
class ItemTreeView {
public:
    // `images` (may be null) gives the items' icons by index; the tree keeps a copy.
    ItemTreeView(wxWindow* parent, int id, const wxImageList* images, long style);
    virtual ~ItemTreeView();
    ItemTreeView(const ItemTreeView&) = delete;
    ItemTreeView& operator=(const ItemTreeView&) = delete;

    // The control: to place, focus or name it.
    wxWindow& Window() const;
    void SetHandlers(ItemTreeHandlers handlers) { handlers_ = std::move(handlers); }

    TreeViewItem AppendItem(TreeViewItem parent, const wxString& text, int image = -1,
                            int selectedImage = -1);
    void Delete(TreeViewItem item);
    void DeleteChildren(TreeViewItem item);
    void DeleteAllItems() { DeleteChildren(TreeViewItem()); }

    TreeViewItem GetItemParent(TreeViewItem item) const;
    TreeViewItem GetFirstChild(TreeViewItem item) const;
    TreeViewItem GetNextSibling(TreeViewItem item) const;
    std::vector<TreeViewItem> GetChildItems(TreeViewItem item) const;
    bool ItemHasChildren(TreeViewItem item) const { return GetFirstChild(item).IsOk(); }
    // Whether `item` lies below `ancestor`.
    bool IsBelow(TreeViewItem item, TreeViewItem ancestor) const;
    wxString GetItemText(TreeViewItem item) const;
    // The text as shown and read out: the item's text and its note.
    wxString GetItemLabel(TreeViewItem item) const;
    int GetItemImage(TreeViewItem item) const;

    // A note said after the item's text ("Shared (view only)"): what its colour shows, in words.
    // An item without a text shows its note alone.
    void SetItemNote(TreeViewItem item, const wxString& note);
    void SetItemBold(TreeViewItem item, bool bold = true);
    bool IsBold(TreeViewItem item) const;
    void SetItemTextColour(TreeViewItem item, const wxColour& colour);
    wxColour GetItemTextColour(TreeViewItem item) const;

    TreeViewItem GetSelection() const;
    // Selects `item` alone, brings it into view and makes it the keyboard's item. Tells the
    // selection handler as a click does; selecting the item that is selected already tells
    // nobody.
    void SelectItem(TreeViewItem item);
    // Puts the keyboard on `item` with nothing selected, so that the tree's first focus selects
    // nothing either.
    void PlaceKeyboardOn(TreeViewItem item);

    bool IsExpanded(TreeViewItem item) const;
    // These tell the expanding handlers as the user's clicks do.
    void Expand(TreeViewItem item);
    void Collapse(TreeViewItem item);
    void Toggle(TreeViewItem item);

protected:
    // `item` is about to be deleted, alone or with its parent; its handle may come back for
    // another item.
    virtual void OnDeleting(TreeViewItem) {}

private:
    class Control;  // the toolkit's tree control, one per half

    // Before the items of `item`'s subtree go: the selection, the items to open again and
    // OnDeleting.
    void ForgetSubtree(TreeViewItem item);
    // Tells the handler of a selection it has not heard of yet.
    void AfterSelectionChanged();
    // The expanding handlers, unless the tree is opening items again itself.
    bool Expanding(TreeViewItem item, bool opening);
    void Expanded(TreeViewItem item, bool opened);
    // An open item whose children are being replaced: a control closes an item that loses its
    // last child, and the item opens again once refilled, with no one told.
    void ReopenLater(TreeViewItem item);
    void Reopen();

    Control* control_;  // a child window of the parent; null once the parent destroyed it
    ItemTreeHandlers handlers_;
    TreeViewItem selected_;  // the selection the handler was last told of
    std::vector<TreeViewItem> toReopen_;
    bool reopening_ = false;
};

}  // namespace vlm
