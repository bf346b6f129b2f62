#include <windows.h>

#include <cerrno>
#include <cstdlib>

#include "platform/file_stream.h"
#include "platform/wide_text.h"

namespace vlm {

std::FILE* OpenFileStream(const std::string& path, const char* mode) {
    return ::_wfopen(WidePath(path).c_str(), Widen(mode).c_str());
}

void ClearStreamError() {
    errno = 0;
    _doserrno = 0;
}

int LastStreamError() {
    // The C library keeps the system's code of a failed call beside the errno it made of it.
    if (_doserrno != 0) return static_cast<int>(_doserrno);
    // A failure of the library's own (a bad argument) has none.
    switch (errno) {
        case EINVAL:
            return ERROR_INVALID_PARAMETER;
        case ENOMEM:
            return ERROR_NOT_ENOUGH_MEMORY;
        case ENOSPC:
            return ERROR_DISK_FULL;
        case EACCES:
            return ERROR_ACCESS_DENIED;
        case ENOENT:
            return ERROR_FILE_NOT_FOUND;
        default:
            return ERROR_WRITE_FAULT;
    }
}

}  // namespace vlm
