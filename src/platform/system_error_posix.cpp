/*
 * Maps the shared error interface onto errno and strerror.
 */
#include "platform/system_error.h"

#include <cerrno>
#include <cstring>

namespace vlm {

const int kInvalidValueError = EINVAL;

int LastSystemError() { return errno; }

std::string SystemErrorText(int code) { return std::strerror(code); }

}  // namespace vlm
