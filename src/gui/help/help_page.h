#pragma once

#include <string>

class wxWindow;

namespace vlm {

// Shows `topic` ("intro.html") of the help file at `path`, or one message that says why it
// cannot be shown (`webHost` is where a missing file would have come from); `caller` is the
// window that asks, or null. In the program's own viewer on Linux, in the system's HTML Help
// viewer on Windows.
void OpenHelpPage(const std::string& path, const std::string& topic, wxWindow* caller,
                  const std::string& webHost);

}  // namespace vlm
