#include "worker/selected_files.h"

namespace vlm {

SelectedFileNode::SelectedFileNode(std::string_view fileName)
    : name(fileName.substr(0, kMaxSelectedFileName)) {}

SelectedFileNode::~SelectedFileNode() {
    // Unlink the tail node by node so that destruction never recurses down the chain.
    while (next) next = std::move(next->next);
}

std::unique_ptr<SelectedFileNode> MakeSelectedFiles(const std::vector<std::string>& names) {
    // Built from the tail so that every node is linked exactly once.
    std::unique_ptr<SelectedFileNode> chain;
    for (auto name = names.rbegin(); name != names.rend(); ++name) {
        auto node = std::make_unique<SelectedFileNode>(*name);
        node->next = std::move(chain);
        chain = std::move(node);
    }
    return chain;
}

std::vector<std::string> SelectedFileNames(const SelectedFileNode* first) {
    std::vector<std::string> names;
    for (const SelectedFileNode* node = first; node; node = node->next.get())
        names.push_back(node->name);
    return names;
}

}  // namespace vlm
