/*
 * Decides where output goes. FolderWritable creates a hidden, delete-on-close file to test whether
 * the user may create files in a folder. OutputFolderOf keeps the program's folder when the probe
 * passes, else uses DataFolder.
 */
#include <windows.h>

#include "platform/path_util.h"
#include "platform/user_folders.h"
#include "platform/wide_text.h"
#include "platform/writable_folder.h"

namespace vlm {

bool FolderWritable(const std::string& folder) {
    if (folder.empty()) return false;
    // A name no other probe takes at the same moment.
    const std::string name = ".vellumor-write-probe-" + std::to_string(::GetCurrentProcessId()) +
                             "-" + std::to_string(::GetCurrentThreadId()) + "-" +
                             std::to_string(::GetTickCount64());
    // CREATE_NEW fails instead of opening an existing file, and DELETE access lets the file be
    // removed as the handle closes.
    const HANDLE probe = ::CreateFileW(
        WidePath(JoinPath(folder, name)).c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
        FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (probe == INVALID_HANDLE_VALUE) return false;
    ::CloseHandle(probe);
    return true;
}

std::string OutputFolderOf(const std::string& programFolder,
                           const std::function<bool(const std::string& folder)>& writable) {
    // An empty program folder skips the probe.
    if (!programFolder.empty() && writable(programFolder)) return programFolder;
    return DataFolder();
}

}  // namespace vlm
