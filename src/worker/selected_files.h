#pragma once

#include <memory>
#include <string>
#include <vector>

#include "worker/transfer_worker.h"

namespace vlm {

// The chain of selected file names the worker takes, one node per name in the given order; null
// for no names.
std::unique_ptr<SelectedFileNode> MakeSelectedFiles(const std::vector<std::string>& names);

// The names of a chain, in its order.
std::vector<std::string> SelectedFileNames(const SelectedFileNode* first);

}  // namespace vlm
