/*
 * Finds the executable's folder from its module file name, growing the buffer until the name fits.
 */
#include <windows.h>

#include <vector>

#include "platform/path_util.h"
#include "platform/program_location.h"
#include "platform/wide_text.h"

namespace vlm {

std::string ProgramFolder() {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD length =
            ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return {};
        // A length equal to the buffer size means the name was cut. The buffer then doubles,
        // starting from MAX_PATH, and the search gives up once it reaches 32768 wide characters.
        if (length < buffer.size()) {
            return PathFolder(Narrow(std::wstring_view(buffer.data(), length)));
        }
        if (buffer.size() >= 32768) return {};
        buffer.resize(buffer.size() * 2);
    }
}

// An installation keeps the help file beside the programs.
std::string InstalledDataFolderOf(const std::string& programFolder) { return programFolder; }

std::string InstalledDataFolder() { return InstalledDataFolderOf(ProgramFolder()); }

}  // namespace vlm
