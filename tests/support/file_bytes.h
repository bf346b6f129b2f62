#pragma once

#include <string>

namespace vlm::test {

// The whole content of the file at the UTF-8 `path`; empty when it cannot be read.
std::string ReadFileBytes(const std::string& path);

// Writes `bytes` as the whole content of the file at the UTF-8 `path`, creating its folders
// first.
void WriteFileBytes(const std::string& path, const std::string& bytes);

}  // namespace vlm::test
