#include "support/file_bytes.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/fs_path.h"

namespace vlm::test {

std::string ReadFileBytes(const std::string& path) {
    std::ifstream in(FsPath(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
    const std::filesystem::path file = FsPath(path);
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
}

}  // namespace vlm::test
