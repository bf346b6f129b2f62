#pragma once

#include <string>

namespace vlm {

// The topics the program opens: Help > Help, and the startup tip's way into the help.
inline constexpr const char* kIntroTopic = "intro.html";
inline constexpr const char* kLocalTopic = "local.html";

// The version is part of the name, so that each version fetches its own help file.
inline constexpr const char* kHelpFileName = "vellumhelp-" VLM_VERSION_TEXT ".chm";

// Where the help file is kept once fetched: the per-user data folder.
std::string HelpFilePath();

// True when there is anything at `path`. What it holds is not looked at here: the viewer says
// so when it cannot show it.
bool HelpFilePresent(const std::string& path);

}  // namespace vlm
