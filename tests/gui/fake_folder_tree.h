/*
 * Items are Node objects owned from root_ down through unique_ptr, and every TreeItem handed out
 * is a raw Node pointer that At casts back. Select, expand and toggle first ask logic, which holds
 * this object as its host and so calls back into it, and only then change the node. ReadFolder
 * only queues a request, and DeliverReads later drains the queue through ReadFolderForTree and
 * logic.OnFolderRead. Everything a test inspects is kept in the public fields: the selection, the
 * shown files, the problems, the queued and cancelled reads.
 */
#pragma once

#include <algorithm>
#include <atomic>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "gui/explorer/file_list_model.h"
#include "gui/explorer/folder_tree_host.h"
#include "gui/explorer/folder_tree_logic.h"

namespace vlm::test {

// A tree in memory that behaves as the window's tree control does: opening an item without
// children does nothing, and selecting or opening an item sends the notifications to the logic.
// The file list is a real FileListModel. Folders are read as the window reads them, but each
// read comes back as soon as the action that asked for it is done (`holdReads` keeps them).
class FakeFolderTree : public FolderTreeHost {
public:
    // Owns its children, so erasing a node from its parent's vector frees its whole subtree;
    // parent is a back pointer and is null only for the root.
    struct Node {
        std::string text;
        TreeImage image = kTreeFolder;
        TreeImage selectedImage = kTreeFolder;
        Node* parent = nullptr;
        std::vector<std::unique_ptr<Node>> children;
        bool expanded = false;
    };

    FakeFolderTree() : logic(*this) {}

    // Replacing root_ frees any earlier tree together with all of its nodes.
    TreeItem AddRoot(const std::string& text, TreeImage image) override {
        root_ = MakeNode(text, image, image, nullptr);
        return root_.get();
    }
    TreeItem AppendItem(TreeItem parent, const std::string& text, TreeImage image,
                        TreeImage selectedImage) override {
        // Children are appended, so FirstChild and NextSibling walk them in insertion order.
        auto& children = At(parent)->children;
        children.push_back(MakeNode(text, image, selectedImage, At(parent)));
        return children.back().get();
    }
    TreeItem Parent(TreeItem item) const override { return At(item)->parent; }
    TreeItem FirstChild(TreeItem item) const override {
        const auto& children = At(item)->children;
        return children.empty() ? nullptr : children.front().get();
    }
    // Found by a linear search among the parent's children; the root has no parent and so no
    // sibling.
    TreeItem NextSibling(TreeItem item) const override {
        const Node* node = At(item);
        if (!node->parent) return nullptr;
        const auto& siblings = node->parent->children;
        const auto at = std::find_if(siblings.begin(), siblings.end(),
                                     [node](const auto& s) { return s.get() == node; });
        return at + 1 == siblings.end() ? nullptr : (at + 1)->get();
    }
    std::string Text(TreeItem item) const override { return At(item)->text; }
    // The node's parent is used without a check, so only items below the root can be deleted. A
    // selection at or under the item is cleared first, because the erase frees it.
    void DeleteItem(TreeItem item) override {
        Node* node = At(item);
        if (Contains(node, selected)) selected = nullptr;
        auto& siblings = node->parent->children;
        siblings.erase(std::find_if(siblings.begin(), siblings.end(),
                                    [node](const auto& s) { return s.get() == node; }));
    }
    // Goes through DeleteItem one child at a time, so the selection rule above applies to each
    // subtree.
    void DeleteChildren(TreeItem item) override {
        while (!At(item)->children.empty()) DeleteItem(At(item)->children.front().get());
    }
    // Re-selecting the current item sends nothing. The logic is told before `selected` changes, so
    // during OnSelectionChanging it still names the old item.
    void SelectItem(TreeItem item) override {
        if (selected == item) return;
        logic.OnSelectionChanging(item);
        selected = At(item);
        DeliverReads();
    }
    // A true answer from OnItemExpanding vetoes the opening, and then nothing further touches the
    // node or delivers reads.
    void ExpandItem(TreeItem item) override {
        Node* node = At(item);
        if (node->children.empty() || node->expanded) return;
        if (logic.OnItemExpanding(item, true)) return;  // the item may be gone
        node->expanded = true;
        DeliverReads();
    }
    // Closing goes through the same notification with false, and a true answer keeps the item
    // open.
    void ToggleItem(TreeItem item) override {
        Node* node = At(item);
        if (!node->expanded) {
            ExpandItem(item);
        } else if (!logic.OnItemExpanding(item, false)) {
            node->expanded = false;
            DeliverReads();
        }
    }
    // Nothing is read here; the request waits in pendingReads until DeliverReads runs.
    void ReadFolder(uint64_t id, const std::string& path) override {
        pendingReads.push_back({id, path});
    }
    // Only recorded: the queued read stays in pendingReads and is still delivered later.
    void CancelRead(uint64_t id) override { cancelledReads.push_back(id); }
    void ShowReading() override { reading = true; }
    void EndReading() override { reading = false; }
    // Replaces every row, and clears the "Reading..." state as a real list would.
    void ShowFiles(const std::vector<FolderItem>& files) override {
        reading = false;
        fileList.DeleteAllRows();
        for (const auto& file : files) fileList.InsertFileRow(file);
    }

    // Reads the folders asked for, in order, and hands them back. Reads asked for on the way
    // come back in the same loop, not inside the action that asked.
    void DeliverReads() {
        // With holdReads set, a test lets requests pile up and delivers them later by calling this
        // itself. delivering_ keeps a select or expand made during OnFolderRead from starting a
        // nested loop.
        if (holdReads || delivering_) return;
        delivering_ = true;
        while (!pendingReads.empty()) {
            // Copied and popped before the call, since OnFolderRead may queue more reads onto the
            // same deque.
            const auto [id, path] = pendingReads.front();
            pendingReads.pop_front();
            // A fresh flag for each read that is never set, so every read runs to its end,
            // synchronously.
            const std::atomic<bool> notCancelled{false};
            logic.OnFolderRead(id, ReadFolderForTree(path, notCancelled));
        }
        delivering_ = false;
    }
    void ReportProblem(const std::string& text) override { problems.push_back(text); }

    // The item reached from the root through `texts`, or null.
    Node* Find(const std::vector<std::string>& texts) const {
        // An empty list gives the root; root_ must exist, because it is dereferenced at once.
        Node* node = root_.get();
        for (const auto& text : texts) {
            const auto at = std::find_if(node->children.begin(), node->children.end(),
                                         [&](const auto& c) { return c->text == text; });
            if (at == node->children.end()) return nullptr;
            node = at->get();
        }
        return node;
    }
    static std::vector<std::string> ChildTexts(const Node* node) {
        std::vector<std::string> texts;
        for (const auto& child : node->children) texts.push_back(child->text);
        return texts;
    }
    // Names in the list's current row order, as any sort has left it.
    std::vector<std::string> FileNames() const {
        std::vector<std::string> names;
        for (size_t i = 0; i < fileList.RowCount(); ++i)
            names.push_back(fileList.TextAt(i, kColumnName));
        return names;
    }
    Node* Root() const { return root_.get(); }

    FolderTreeLogic logic;
    FileListModel fileList;
    Node* selected = nullptr;
    std::vector<std::string> problems;
    bool reading = false;  // the file list says "Reading..."
    bool holdReads = false;
    std::deque<std::pair<uint64_t, std::string>> pendingReads;
    std::vector<uint64_t> cancelledReads;

private:
    // Valid only for items this class handed out and has not deleted.
    static Node* At(TreeItem item) { return static_cast<Node*>(item); }
    static std::unique_ptr<Node> MakeNode(const std::string& text, TreeImage image,
                                          TreeImage selectedImage, Node* parent) {
        auto node = std::make_unique<Node>();
        node->text = text;
        node->image = image;
        node->selectedImage = selectedImage;
        node->parent = parent;
        return node;
    }
    // Walks up from `inner` to the root: true when inner is the node itself or lies below it,
    // false for a null inner.
    static bool Contains(const Node* node, const Node* inner) {
        for (; inner; inner = inner->parent) {
            if (inner == node) return true;
        }
        return false;
    }

    std::unique_ptr<Node> root_;
    bool delivering_ = false;
};

}  // namespace vlm::test
