#pragma once

#include <string>
#include <string_view>

namespace vlm {

// The type text and the icon of a file, chosen from its name alone: the Type column and the
// row image of the file list. Names are compared upper-cased (ASCII letters only, so the result
// never depends on the locale).
std::string GetFileTypeText(std::string_view name);
int GetFileTypeImage(std::string_view name);

}  // namespace vlm
