#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vlm {

inline constexpr size_t kMaxFolderName = 128;
inline constexpr size_t kMaxFolderRight = 17;
inline constexpr uint32_t kViewOnlyColour = 255;  // pure red, as 0x00BBGGRR

// One folder of the server's folder list. The tree links are plain pointers; the nodes are owned
// by their FolderTree, in the order they were parsed.
struct FolderNode {
    FolderNode* parent = nullptr;
    FolderNode* firstChild = nullptr;
    FolderNode* nextSibling = nullptr;
    std::string name;   // at most 128 characters
    std::string right;  // "VIEW", "NOACCESS", or the folder's id; empty when the entry has none
    int32_t level = 0;  // -1 for the root
    uint32_t colour = 0;
    bool writable = false;
    bool noAccess = false;
    bool hidden = false;  // a no-access folder and everything below it
};

class FolderTree {
public:
    FolderTree();
    FolderNode& Root() { return *nodes_.front(); }
    const FolderNode& Root() const { return *nodes_.front(); }
    // Every node in the order parsed, the root first.
    const std::vector<std::unique_ptr<FolderNode>>& Nodes() const { return nodes_; }
    FolderNode& Add();

    // The first shown top-level folder: where the dialog's selection starts, and the folder
    // whose children's paths begin with "MyFiles\".
    const FolderNode* FirstShownTopLevel() const;

private:
    std::vector<std::unique_ptr<FolderNode>> nodes_;
};

// Parses the "FolderList" reply body: NUL-terminated entries "level:name[\tright]" ending with an
// empty entry (or the end of the body; nothing past the body is ever read). `error` is empty on
// success, else the status text to show; the folders parsed before a bad entry are still
// returned, without hiding. Nullptr only when there is no list at all.
std::unique_ptr<FolderTree> ParseFolderList(const std::optional<std::string>& list,
                                            std::string& error, std::string_view serviceDomain);

// The server path of a shown folder: its own name at the top level, "MyFiles\A\B" below the first
// top-level folder, "Top\A\B" below another top-level folder.
std::string GetDestinationPath(const FolderTree& tree, const FolderNode& node);

// The shown folders, depth first, with their depth (0 for top level). Hidden folders and
// everything under them are left out.
struct ShownFolder {
    const FolderNode* node;
    int depth;
};
std::vector<ShownFolder> ShownFolders(const FolderTree& tree);

}  // namespace vlm
