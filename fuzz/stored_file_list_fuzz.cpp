// The body of a "FolderFileList" reply: one line per stored file of the folder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "protocol/stored_file_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    const vlm::StoredFileList list = vlm::ParseStoredFileList(body);
    for (const vlm::StoredFileEntry& file : list.files) {
        // Every entry kept is whole: a name, a size, a decimal id and a digest.
        if (file.name.empty() || file.size < 0 || file.id.empty() || file.digest.empty() ||
            file.name.find('\n') != std::string::npos)
            std::abort();
    }
    if (list.files.size() > vlm::kMaxStoredFileEntries) std::abort();
    return 0;
}
