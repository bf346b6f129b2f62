#pragma once

#include <string>

namespace vlm {

// The topics the program opens: Help > Help, and the startup tip's way into the help.
inline constexpr const char* kIntroTopic = "intro.html";
inline constexpr const char* kLocalTopic = "local.html";

// The version is part of the name, so that each version fetches its own help file.
inline constexpr const char* kHelpFileName = "vellumhelp-" VLM_VERSION_TEXT ".chm";

// Where the help file is: the copy an installation put beside the program (see
// InstalledDataFolder) when there is one, else the program's output folder (see OutputFolder),
// where it is fetched to.
std::string HelpFilePath();

// The same choice between the installed data folder and the folder a help file is fetched to.
std::string ChooseHelpFilePath(const std::string& installedDataFolder,
                               const std::string& fetchFolder);

// True when there is anything at `path`. What it holds is not looked at here: the viewer says
// so when it cannot show it.
bool HelpFilePresent(const std::string& path);

}  // namespace vlm
