#pragma once

#include <cstdio>
#include <string>

namespace vlm {

// std::fopen for the program's UTF-8 paths (the wide call on Windows, whose narrow one reads the
// path in the system's code page). Null with errno set on a failure.
std::FILE* OpenFileStream(const std::string& path, const char* mode);

}  // namespace vlm
