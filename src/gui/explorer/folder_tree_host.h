#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/folder_listing.h"

namespace vlm {

// An item of the folder tree; null for "no item".
using TreeItem = void*;

// Images of the folder tree: icons 130 to 136 in number order, then the places and the drive
// types those icons do not tell apart.
enum TreeImage : int {
    kTreeCdRomDrive = 0,
    kTreeFolder = 1,
    kTreeFixedDrive = 2,
    kTreeRemovableDrive = 3,
    kTreeMyComputer = 4,
    kTreeOpenFolder = 5,
    // The places before the drives; drawn after the seven icons above.
    kTreeHome = 7,
    kTreeDesktop,
    kTreeDocuments,
    kTreeDownloads,
    kTreeMusic,
    kTreePictures,
    kTreeVideos,
    kTreeTemplates,
    kTreePublicShare,
    kTreeImageCount
};

// What the folder tree's rules need from the tree control and the rest of the window. The window
// implements it over the real control; tests implement it over a tree in memory.
class FolderTreeHost {
public:
    virtual ~FolderTreeHost() = default;

    virtual TreeItem AddRoot(const std::string& text, TreeImage image) = 0;
    virtual TreeItem AppendItem(TreeItem parent, const std::string& text, TreeImage image,
                                TreeImage selectedImage) = 0;
    virtual TreeItem Parent(TreeItem item) const = 0;
    virtual TreeItem FirstChild(TreeItem item) const = 0;
    virtual TreeItem NextSibling(TreeItem item) const = 0;
    virtual std::string Text(TreeItem item) const = 0;
    virtual void DeleteItem(TreeItem item) = 0;
    virtual void DeleteChildren(TreeItem item) = 0;

    // These behave as when the user does them: they send the expanding and selection-changing
    // notifications, which come back to FolderTreeLogic. Opening an item without children
    // does nothing.
    virtual void SelectItem(TreeItem item) = 0;
    virtual void ExpandItem(TreeItem item) = 0;
    virtual void ToggleItem(TreeItem item) = 0;

    // Reads `path` away from the window (see ReadFolderForTree) and hands the result to
    // FolderTreeLogic::OnFolderRead with `id`, later, never from inside this call.
    virtual void ReadFolder(uint64_t id, const std::string& path) = 0;
    // The read is no longer wanted: it may stop early, and its result need not come back.
    virtual void CancelRead(uint64_t id) = 0;

    // The file list says it is reading until ShowFiles or EndReading.
    virtual void ShowReading() = 0;
    // The file list shows again the rows it had.
    virtual void EndReading() = 0;
    // The file list: delete all rows, then insert each file in order (each at the top).
    virtual void ShowFiles(const std::vector<FolderItem>& files) = 0;
    // A folder that could not be read or entered; the window shows it in its status bar.
    virtual void ReportProblem(const std::string& text) = 0;
};

}  // namespace vlm
