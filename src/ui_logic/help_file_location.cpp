#include "ui_logic/help_file_location.h"

#include <sys/stat.h>

#include "platform/path_util.h"
#include "platform/user_folders.h"

namespace vlm {

std::string HelpFilePath() { return JoinPath(DataFolder(), kHelpFileName); }

bool HelpFilePresent(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

}  // namespace vlm
