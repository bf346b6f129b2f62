/*
 * On POSIX the program's UTF-8 paths go to std::fopen unchanged, and errno is the stream error
 * code.
 */
#include <cerrno>

#include "platform/file_stream.h"

namespace vlm {

std::FILE* OpenFileStream(const std::string& path, const char* mode) {
    return std::fopen(path.c_str(), mode);
}

void ClearStreamError() { errno = 0; }

int LastStreamError() { return errno != 0 ? errno : EIO; }

}  // namespace vlm
