#pragma once

#include <fstream>
#include <sstream>
#include <string>

namespace vlm::test {

// The whole content of a file; empty when it cannot be read.
inline std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

}  // namespace vlm::test
