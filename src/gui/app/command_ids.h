#pragma once

#include <wx/defs.h>

namespace vlm {

// The main window's commands. The toolkit takes no command number above 32767, so they are
// numbered after its own (the resource numbers of the original are noted); About and Exit are
// the toolkit's standard commands.
enum CommandId : int {
    ID_VIEW_LARGEICON = wxID_HIGHEST + 1,  // 32771
    ID_VIEW_SMALLICON,                     // 32772
    ID_VIEW_DETAILS,                       // 32773
    ID_VIEW_LIST,                          // 32774
    ID_START_UPLOAD_TOOL,                  // 32777
    ID_START_UPLOAD,                       // 32778
    ID_INCLUDE_SUBFOLDERS,                 // 32779
    ID_HELP_TOPICS,                        // 32780
    ID_NEXT_PANE,                          // 57680
    ID_PREV_PANE,                          // 57681
    ID_VIEW_TOOLBAR,                       // 59392
    ID_VIEW_STATUS_BAR,                    // 59393
    ID_VIEW_RESULTS_LOG,                   // ours: File > View Results Log
    ID_SIMULTANEOUS_TRANSFERS,             // ours: Options > Simultaneous Transfers
    ID_PROXY,                              // ours: Options > Proxy
    ID_SPEED_LIMIT,                        // ours: Options > Speed Limit
    ID_APP_ABOUT = wxID_ABOUT,             // 57664
    ID_APP_EXIT = wxID_EXIT,               // 57665
};

}  // namespace vlm
