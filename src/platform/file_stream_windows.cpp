#include "platform/file_stream.h"
#include "platform/wide_text.h"

namespace vlm {

std::FILE* OpenFileStream(const std::string& path, const char* mode) {
    return ::_wfopen(WidePath(path).c_str(), Widen(mode).c_str());
}

}  // namespace vlm
