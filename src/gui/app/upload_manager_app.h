#pragma once

#include <wx/app.h>

namespace vlm {

// The application: takes the standard command line and opens the main window.
class CUploadManagerApp : public wxApp {
public:
    bool OnInit() override;
};

}  // namespace vlm
