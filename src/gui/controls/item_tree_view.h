#pragma once

#include <wx/dataview.h>
#include <wx/imaglist.h>

#include <chrono>
#include <memory>
#include <vector>

namespace vlm {

// A tree of text items with icons on the desktop's own tree view, so that every item reaches
// assistive technology with its name, its place in the tree, its expanded state and the
// selection. Items are added and removed through this class, which keeps the model and the view
// in step; the rest works as a tree control does. The null item is the invisible root above the
// top-level items.
class ItemTreeView : public wxDataViewCtrl {
public:
    // `images` (may be null) gives the items' icons by index.
    ItemTreeView(wxWindow* parent, wxWindowID id, const wxImageList* images, long style);
    ~ItemTreeView() override;

    wxDataViewItem AppendItem(const wxDataViewItem& parent, const wxString& text, int image = -1,
                              int selectedImage = -1);
    void Delete(const wxDataViewItem& item);
    void DeleteChildren(const wxDataViewItem& item);
    void DeleteAllItems();

    wxDataViewItem GetItemParent(const wxDataViewItem& item) const;
    wxDataViewItem GetFirstChild(const wxDataViewItem& item) const;
    wxDataViewItem GetNextSibling(const wxDataViewItem& item) const;
    std::vector<wxDataViewItem> GetChildItems(const wxDataViewItem& item) const;
    bool ItemHasChildren(const wxDataViewItem& item) const;
    // Whether `item` lies below `ancestor`.
    bool IsBelow(const wxDataViewItem& item, const wxDataViewItem& ancestor) const;
    wxString GetItemText(const wxDataViewItem& item) const;
    // The text as shown and read out: the item's text and its note.
    wxString GetItemLabel(const wxDataViewItem& item) const;
    int GetItemImage(const wxDataViewItem& item) const;

    // A note said after the item's text ("Shared (view only)"): what its colour shows, in words.
    // An item without a text shows its note alone.
    void SetItemNote(const wxDataViewItem& item, const wxString& note);
    void SetItemBold(const wxDataViewItem& item, bool bold = true);
    bool IsBold(const wxDataViewItem& item) const;
    void SetItemTextColour(const wxDataViewItem& item, const wxColour& colour);
    wxColour GetItemTextColour(const wxDataViewItem& item) const;

    // Selects `item` alone, brings it into view and makes it the keyboard's item. Tells the
    // selection handlers as a click does (the toolkit is silent about selections it is asked
    // for); selecting the item that is selected already tells nobody.
    void SelectItem(const wxDataViewItem& item);
    // Puts the keyboard on `item` with nothing selected, so that the view's first focus selects
    // nothing either (it selects its first row when the keyboard is nowhere).
    void PlaceKeyboardOn(const wxDataViewItem& item);
    void Toggle(const wxDataViewItem& item);

protected:
    // True while the view opens again the items whose children were replaced while they were
    // open (the desktop's view closes an item that loses its last child): no one opened them.
    bool Reopening() const { return reopening_; }
    // The selection changed, by the user or by SelectItem.
    virtual void OnSelectionChanged(const wxDataViewItem&) {}
    // `item` is about to be deleted, alone or with its parent; its handle may come back for
    // another item.
    virtual void OnDeleting(const wxDataViewItem&) {}

private:
    class Model;

    void AfterSelectionChanged();
    void Reopen();
    // Before the nodes of `item`'s subtree go: the selection and OnDeleting.
    void ForgetSubtree(const wxDataViewItem& item);
    void OnKeyDown(wxKeyEvent& event);
    // Typing selects the next shown item whose text begins with what was typed.
    bool TypeAhead(wxChar typed);
    // The items as shown, from the top: the children of open items only.
    std::vector<wxDataViewItem> ShownItems() const;
    // Indices among the siblings from the top level down.
    std::vector<int> PathOf(const wxDataViewItem& item) const;

    Model* model_;  // reference counted; the control holds a reference
    wxDataViewItem selected_;
    std::vector<wxDataViewItem> toReopen_;
    bool reopening_ = false;
    wxString typed_;
    std::chrono::steady_clock::time_point lastTyped_;
};

}  // namespace vlm
