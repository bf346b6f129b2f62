#pragma once

#include <cstdio>
#include <string>

namespace vlm {

// std::fopen for the program's UTF-8 paths (the wide call on Windows, whose narrow one reads the
// path in the system's code page). Null with errno set on a failure.
std::FILE* OpenFileStream(const std::string& path, const char* mode);

// A stream's failures in the code space of the rest of the platform layer (SystemErrorText):
// errno on POSIX; on Windows the system's code behind the C library's errno, so that a status
// never names a C library number with a Windows text. ClearStreamError before the call,
// LastStreamError after it failed; never 0.
void ClearStreamError();
int LastStreamError();

}  // namespace vlm
