#pragma once

// Windows only: whether the program may keep its files beside itself.

#include <functional>
#include <string>

namespace vlm {

// Whether this user may create files in `folder`. The probe is a file that the system deletes as
// it closes, so nothing stays behind, not even when the program ends in between.
bool FolderWritable(const std::string& folder);

// `programFolder` when `writable` says the user may write there, else DataFolder().
std::string OutputFolderOf(const std::string& programFolder,
                           const std::function<bool(const std::string& folder)>& writable);

}  // namespace vlm
