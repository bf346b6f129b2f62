#include "ui_logic/folder_list.h"

#include <cstdlib>
#include <cstring>
#include <unordered_map>

namespace vlm {
namespace {

void AppendChild(FolderNode& parent, FolderNode& child) {
    child.parent = &parent;
    FolderNode** link = &parent.firstChild;
    while (*link) link = &(*link)->nextSibling;
    *link = &child;
}

// Places `node` after `previous` by comparing levels: a sibling, a first child, or the last
// child of the nearest ancestor one level up (the root when there is none).
void Place(FolderNode& root, FolderNode& previous, FolderNode& node) {
    if (node.level == previous.level && previous.parent) {
        node.parent = previous.parent;
        previous.nextSibling = &node;
        return;
    }
    if (node.level > previous.level || !previous.parent) {
        AppendChild(previous, node);
        return;
    }
    // Wide enough for the lowest level the server can send.
    const int64_t levelAbove = int64_t{node.level} - 1;
    FolderNode* ancestor = previous.parent;
    while (ancestor && ancestor->level != levelAbove) ancestor = ancestor->parent;
    AppendChild(ancestor ? *ancestor : root, node);
}

void ApplyRight(FolderNode& node) {
    if (node.right == "NOACCESS") {
        node.noAccess = true;
    } else if (node.right == "VIEW") {
        node.colour = kViewOnlyColour;
    } else {
        node.writable = true;
    }
}

int32_t LeadingLevel(std::string_view entry) {
    // strtol needs a terminated text; levels are short, so a bounded copy is enough.
    char text[32] = {};
    std::memcpy(text, entry.data(), std::min(entry.size(), sizeof text - 1));
    const long value = std::strtol(text, nullptr, 10);
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}

}  // namespace

FolderTree::FolderTree() {
    nodes_.push_back(std::make_unique<FolderNode>());
    nodes_.front()->level = -1;
}

FolderNode& FolderTree::Add() {
    nodes_.push_back(std::make_unique<FolderNode>());
    return *nodes_.back();
}

const FolderNode* FolderTree::FirstShownTopLevel() const {
    for (const FolderNode* child = Root().firstChild; child; child = child->nextSibling) {
        if (!child->hidden) return child;
    }
    return nullptr;
}

std::unique_ptr<FolderTree> ParseFolderList(const std::optional<std::string>& list,
                                            std::string& error, std::string_view serviceDomain) {
    error.clear();
    if (!list) {
        error = "Invalid Folder List";
        return nullptr;
    }
    auto tree = std::make_unique<FolderTree>();
    const std::string_view body(*list);
    FolderNode* previous = &tree->Root();
    size_t pos = 0;
    while (pos < body.size() && body[pos] != '\0') {
        const size_t end = std::min(body.find('\0', pos), body.size());
        const std::string_view entry = body.substr(pos, end - pos);
        pos = end + 1;

        const size_t colon = entry.find(':');
        if (colon == std::string_view::npos) {
            error = "System Error - Data invalid from " + std::string(serviceDomain);
            return tree;
        }
        std::string_view name = entry.substr(colon + 1);
        std::optional<std::string_view> right;
        if (const size_t tab = name.find('\t'); tab != std::string_view::npos) {
            right = name.substr(tab + 1);
            name = name.substr(0, tab);
        }
        // An id that does not fit would be sent cut short, naming another folder: refuse it.
        if (right && right->size() > kMaxFolderRight) {
            error = "System Error - Data invalid from " + std::string(serviceDomain);
            return tree;
        }

        FolderNode& node = tree->Add();
        node.level = LeadingLevel(entry);
        node.name = std::string(name.substr(0, kMaxFolderName));
        if (right) {
            node.right = std::string(*right);
            ApplyRight(node);
        }
        Place(tree->Root(), *previous, node);
        previous = &node;
    }

    // Parents always come before their children in parse order, so one pass hides every
    // no-access folder together with its whole subtree.
    for (const auto& node : tree->Nodes()) {
        if (node->parent) node->hidden = node->noAccess || node->parent->hidden;
    }
    return tree;
}

std::string GetDestinationPath(const FolderTree& tree, const FolderNode& node) {
    const FolderNode* firstRoot = tree.FirstShownTopLevel();
    std::string text = node.name;
    for (const FolderNode* item = &node;;) {
        if (item == firstRoot) return text;
        const FolderNode* parent = item->parent;
        if (!parent || parent == &tree.Root()) return text;
        if (parent == firstRoot) return "MyFiles\\" + text;
        const bool endsWithSeparator = !parent->name.empty() && parent->name.back() == '\\';
        text = parent->name + (endsWithSeparator ? "" : "\\") + text;
        item = parent;
    }
}

std::vector<ShownFolder> ShownFolders(const FolderTree& tree) {
    // Parse order is the tree's depth-first order, and a parent's depth is known before its
    // children's.
    std::unordered_map<const FolderNode*, int> depthOf;
    std::vector<ShownFolder> shown;
    for (const auto& node : tree.Nodes()) {
        if (!node->parent) continue;
        const int depth = node->parent->parent ? depthOf[node->parent] + 1 : 0;
        depthOf[node.get()] = depth;
        if (!node->hidden) shown.push_back({node.get(), depth});
    }
    return shown;
}

}  // namespace vlm
