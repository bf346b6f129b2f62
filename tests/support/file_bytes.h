#pragma once

#include <filesystem>
#include <string>

namespace vlm::test {

// The whole content of a file; empty when it cannot be read.
std::string ReadFileBytes(const std::filesystem::path& path);

// Writes `bytes` as the whole content of the file, creating its folders first.
void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes);

}  // namespace vlm::test
