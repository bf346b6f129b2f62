#pragma once

namespace vlm {

class CDriveExplorerView;

// The window's one document. It holds no data; it only lets the folder tree reach the file
// list, which registers itself here on its first update.
struct CDriveExplorerDoc {
    CDriveExplorerView* m_pFileList = nullptr;  // not owned; null until the first update
};

}  // namespace vlm
