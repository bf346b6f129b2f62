/*
 * Implements the parts of ItemTreeView that work the same on every platform, built on each
 * platform's parent, child, sibling and expand calls. DeleteChildren calls ReopenLater to queue
 * open items whose children are being replaced, and only the first queued item schedules a Reopen.
 * While Reopen runs, reopening_ makes Expanding and Expanded skip the handlers.
 */
#include "gui/controls/item_tree_view.h"

#include <wx/window.h>

#include <algorithm>
#include <utility>

namespace vlm {

// What both halves share: walks over the items through the calls each half has.

std::vector<TreeViewItem> ItemTreeView::GetChildItems(TreeViewItem item) const {
    std::vector<TreeViewItem> items;
    for (TreeViewItem child = GetFirstChild(item); child.IsOk(); child = GetNextSibling(child))
        items.push_back(child);
    return items;
}

bool ItemTreeView::IsBelow(TreeViewItem item, TreeViewItem ancestor) const {
    if (!item.IsOk()) return false;
    // Starts at the parent, so an item never counts as below itself. A null ancestor is reached
    // from any valid item, because the walk's last step yields the null item and is compared
    // before IsOk ends the loop.
    for (TreeViewItem at = GetItemParent(item);; at = GetItemParent(at)) {
        if (at == ancestor) return true;
        if (!at.IsOk()) return false;
    }
}

void ItemTreeView::Toggle(TreeViewItem item) {
    if (IsExpanded(item)) {
        Collapse(item);
    } else {
        Expand(item);
    }
}

void ItemTreeView::ForgetSubtree(TreeViewItem item) {
    std::erase(toReopen_, item);
    if (selected_ == item) selected_ = TreeViewItem();
    // Children are visited before OnDeleting(item), so the deepest items are reported first.
    for (const TreeViewItem child : GetChildItems(item)) ForgetSubtree(child);
    OnDeleting(item);
}

bool ItemTreeView::Expanding(TreeViewItem item, bool opening) {
    // A missing handler or a reopen never vetoes.
    return !reopening_ && handlers_.expanding && handlers_.expanding(item, opening);
}

void ItemTreeView::Expanded(TreeViewItem item, bool opened) {
    if (!reopening_ && handlers_.expanded) handlers_.expanded(item, opened);
}

void ItemTreeView::ReopenLater(TreeViewItem item) {
    toReopen_.push_back(item);
    // Once the children are back: the control goes before this object, and its calls with it.
    if (toReopen_.size() == 1) Window().CallAfter([this] { Reopen(); });
}

void ItemTreeView::Reopen() {
    // Emptied before expanding, so items queued while this runs start a new batch with its own
    // CallAfter.
    const std::vector<TreeViewItem> items = std::exchange(toReopen_, {});
    reopening_ = true;
    for (const auto& item : items) {
        // An item that got no children back stays closed.
        if (ItemHasChildren(item) && !IsExpanded(item)) Expand(item);
    }
    reopening_ = false;
}

}  // namespace vlm
