#pragma once

#include <string>

namespace vlm {

// The code of the last failed system call of this thread: errno on POSIX, GetLastError() on
// Windows. The platform's functions report failures with these codes.
int LastSystemError();

// The code for a value refused before it reached the system: EINVAL on POSIX,
// ERROR_INVALID_DATA on Windows.
extern const int kInvalidValueError;

// The system's own words for such a code.
std::string SystemErrorText(int code);

}  // namespace vlm
