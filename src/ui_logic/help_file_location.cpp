/*
 * Picks where the help file lives: an installed copy is preferred, with the fetch folder as the
 * fallback.
 */
#include "ui_logic/help_file_location.h"

#include "platform/folder_listing.h"
#include "platform/path_util.h"
#include "platform/program_location.h"
#include "platform/user_folders.h"

namespace vlm {

std::string HelpFilePath() { return ChooseHelpFilePath(InstalledDataFolder(), OutputFolder()); }

std::string ChooseHelpFilePath(const std::string& installedDataFolder,
                               const std::string& fetchFolder) {
    // An empty installed folder, or one without the file, yields the fetch-folder path even when
    // nothing is there yet.
    if (!installedDataFolder.empty()) {
        std::string installed = JoinPath(installedDataFolder, kHelpFileName);
        if (HelpFilePresent(installed)) return installed;
    }
    return JoinPath(fetchFolder, kHelpFileName);
}

bool HelpFilePresent(const std::string& path) { return KindOfPath(path) != PathKind::kMissing; }

}  // namespace vlm
