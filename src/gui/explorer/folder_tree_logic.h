#pragma once

#include <optional>
#include <string>
#include <vector>

#include "gui/explorer/folder_tree_host.h"
#include "platform/drives.h"

namespace vlm {

inline constexpr const char* kMyComputer = "My Computer";
inline constexpr const char* kLastPathKey = "LastPath";
// The longest "LastPath" the profile keeps.
inline constexpr size_t kMaxSavedPathLength = 259;

// The rules of the folder tree, free of any window: "My Computer" with the drives below it and
// their folders filled lazily as items are opened or selected. Every folder opened or selected
// fills the file list, becomes the current path and the process's current directory.
class FolderTreeLogic {
public:
    explicit FolderTreeLogic(FolderTreeHost& host) : host_(host) {}

    // Window creation: the root, one item per drive (each with a placeholder child, so it shows
    // an expand button without being read), then the root opened.
    void Populate(const std::vector<Drive>& drives);

    // The full path of `item`: "My Computer" for the root, the drive's path for a drive,
    // e.g. "/home/ann/Reports" for a folder.
    std::string GetItemPath(TreeItem item) const;

    // The notification sent before `item` opens (`opening`) or closes. True cancels the change:
    // an item whose folder no longer exists is removed from the tree instead.
    bool OnItemExpanding(TreeItem item, bool opening);
    // The notification sent before `item` becomes selected.
    void OnSelectionChanging(TreeItem item);

    // Opens the tree along `saved` as deep as its folders still exist and selects the deepest
    // one found. The drive is the one whose path is the longest prefix of `saved`; the rest is
    // matched folder by folder, case-sensitively. Nothing happens without a matching drive.
    void RestorePath(const std::string& saved);

    // "LastPath" of the profile: restored at the first update, saved when the window goes.
    void RestoreLastPath();
    // Returns 0, or the errno of the failure.
    int SaveLastPath() const;

    const std::string& CurrentPath() const { return m_strCurrentPath; }
    // The folder Start Upload takes: the folder or drive last opened or selected. None until
    // one has been, and none while "My Computer" or a placeholder is selected, "My Computer"
    // was opened or closed last, or the last folder could not be entered. A folder restored
    // from "LastPath" counts as chosen.
    const std::optional<std::string>& ChosenFolder() const { return chosenFolder_; }

private:
    int FillFolder(TreeItem item, const std::string& path);
    void SetCurrentPath(const std::string& path);
    void AddPlaceholder(TreeItem item);
    void SelectAndOpen(TreeItem item);
    TreeItem ChildWithText(TreeItem parent, const std::string& text) const;

    FolderTreeHost& host_;
    TreeItem root_ = nullptr;
    std::string m_strCurrentPath;
    std::optional<std::string> chosenFolder_;
};

// `path` as the profile can hold it: a path longer than kMaxSavedPathLength becomes its deepest
// ancestor that fits, so the next start still opens as near to it as possible.
std::string PathForProfile(const std::string& path);

}  // namespace vlm
