// The "FolderList" body: entries "level:name[\tright]", the tree built from their levels, and
// what the destination dialog makes of it (the shown folders and their paths).
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/replying_peer.h"
#include "ui_logic/folder_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using vlm::fuzz::Require;
    const std::optional<std::string> body(std::in_place, reinterpret_cast<const char*>(data), size);
    std::string error;
    const auto tree = vlm::ParseFolderList(body, error, "vellumor.test");
    Require(tree != nullptr, "a body always gives a tree");
    for (const auto& node : tree->Nodes()) {
        Require(node->name.size() <= vlm::kMaxFolderName, "folder name length");
        Require(node->right.size() <= vlm::kMaxFolderRight, "folder right length");
    }
    for (const vlm::ShownFolder& shown : vlm::ShownFolders(*tree)) {
        Require(!shown.node->hidden, "a hidden folder is never shown");
        vlm::GetDestinationPath(*tree, *shown.node);
    }
    return 0;
}
