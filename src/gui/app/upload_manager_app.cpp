/*
 * Names the application, lets wxApp handle the standard command line, then builds and shows the
 * main window around the app's worker; a failed Create destroys the window and ends start-up.
 */
#include "gui/app/upload_manager_app.h"

#include "gui/app/main_frame.h"
#include "platform/profile_strings.h"

namespace vlm {

bool CUploadManagerApp::OnInit() {
    SetAppName(kApplicationName);
    SetAppDisplayName(kApplicationName);
    if (!wxApp::OnInit()) return false;
    auto* frame = new CMainFrame(worker_);
    if (!frame->Create()) {
        frame->Destroy();
        return false;
    }
    frame->Show();
    frame->Update();
    return true;
}

}  // namespace vlm
