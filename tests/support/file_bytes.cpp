/*
 * Reads and writes whole files as raw bytes for tests, with paths taken from UTF-8 text through
 * FsPath or as standard library paths.
 */
#include "support/file_bytes.h"

#include <fstream>
#include <iterator>

#include "platform/fs_path.h"

namespace vlm::test {

TestPath::TestPath(const std::string& utf8) : path(FsPath(utf8)) {}

std::string ReadFileBytes(const TestPath& file) {
    std::ifstream in(file.path, std::ios::binary);
    // An unopened stream gives an empty iterator range, hence the empty string.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFileBytes(const TestPath& file, const std::string& bytes) {
    if (file.path.has_parent_path()) std::filesystem::create_directories(file.path.parent_path());
    std::ofstream(file.path, std::ios::binary) << bytes;
}

}  // namespace vlm::test
