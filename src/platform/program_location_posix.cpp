/*
 * Finds the running executable through the /proc/self/exe link. The install data folder is derived
 * from it by a relative path fixed at build time.
 */
#include <unistd.h>

#include <vector>

#include "platform/path_util.h"
#include "platform/program_location.h"

// The install rules set this from their own bin and data folders; the default is theirs too.
#ifndef VLM_DATA_FROM_PROGRAM_FOLDER
#define VLM_DATA_FROM_PROGRAM_FOLDER "../share/vellumor-upload-manager"
#endif

namespace vlm {

std::string ProgramFolder() {
    std::vector<char> buffer(4096);
    const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    // readlink does not terminate its text and cuts it silently, so a result that fills the whole
    // buffer may be cut and is refused.
    if (length <= 0 || static_cast<size_t>(length) >= buffer.size()) return {};
    const std::string path(buffer.data(), static_cast<size_t>(length));
    const size_t slash = path.rfind(kPathSeparator);
    if (slash == std::string::npos) return {};
    // An executable at "/prog" gives "/" rather than an empty folder.
    return slash == 0 ? std::string(1, kPathSeparator) : path.substr(0, slash);
}

std::string InstalledDataFolderOf(const std::string& programFolder) {
    if (programFolder.empty()) return {};
    return JoinPath(programFolder, VLM_DATA_FROM_PROGRAM_FOLDER);
}

std::string InstalledDataFolder() { return InstalledDataFolderOf(ProgramFolder()); }

}  // namespace vlm
