/*
 * Shows a help topic on Linux by handing every argument to the program's own help viewer.
 */
#include "gui/help/help_page.h"
#include "gui/help/help_viewer.h"

namespace vlm {

void OpenHelpPage(const std::string& path, const std::string& topic, wxWindow* caller,
                  const std::string& webHost) {
    HelpViewer::ShowTopic(path, topic, caller, webHost);
}

}  // namespace vlm
