#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vlm {

inline constexpr size_t kMaxSelectedFileName = 511;

// One file chosen in the file list: a name without folder, at most 511 characters. The chain is
// owned from its head; releasing it is iterative, so a chain of any length cannot exhaust the
// stack.
struct SelectedFileNode {
    explicit SelectedFileNode(std::string_view fileName);
    ~SelectedFileNode();
    SelectedFileNode(const SelectedFileNode&) = delete;
    SelectedFileNode& operator=(const SelectedFileNode&) = delete;

    std::unique_ptr<SelectedFileNode> next;
    std::string name;
};

// The chain of selected file names the worker takes, one node per name in the given order; null
// for no names.
std::unique_ptr<SelectedFileNode> MakeSelectedFiles(const std::vector<std::string>& names);

// The names of a chain, in its order.
std::vector<std::string> SelectedFileNames(const SelectedFileNode* first);

}  // namespace vlm
