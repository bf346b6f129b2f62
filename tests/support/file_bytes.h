#pragma once

#include <filesystem>
#include <string>

namespace vlm::test {

// A path as the tests write it: the program's UTF-8 text, or the standard library's path.
struct TestPath {
    TestPath(const std::string& utf8);
    TestPath(const char* utf8) : TestPath(std::string(utf8)) {}
    TestPath(std::filesystem::path native) : path(std::move(native)) {}

    std::filesystem::path path;
};

// The whole content of the file; empty when it cannot be read.
std::string ReadFileBytes(const TestPath& file);

// Writes `bytes` as the whole content of the file, creating its folders first.
void WriteFileBytes(const TestPath& file, const std::string& bytes);

}  // namespace vlm::test
