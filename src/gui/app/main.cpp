/*
 * Expands to the program's entry point, which creates and runs CUploadManagerApp.
 */
#include "gui/app/upload_manager_app.h"

// wxWidgets creates this application object at start-up and calls its OnInit.
wxIMPLEMENT_APP(vlm::CUploadManagerApp);
