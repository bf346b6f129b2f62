#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "gui/explorer/folder_read.h"
#include "gui/explorer/folder_tree_host.h"
#include "platform/drives.h"
#include "ui_logic/user_places.h"

namespace vlm {

inline constexpr const char* kMyComputer = "My Computer";
inline constexpr const char* kLastPathKey = "LastPath";
// The longest "LastPath" the profile keeps.
inline constexpr size_t kMaxSavedPathLength = 259;

// The rules of the folder tree, free of any window: "My Computer" with the user's places and
// the drives below it, and their folders filled as items are opened or selected. Every folder
// opened or selected fills the file list, becomes the current path and the process's current
// directory.
//
// Folders are read away from the window (FolderTreeHost::ReadFolder): an item is filled, and
// the file list shows its files, when its read comes back. A newer selection or opening
// cancels the read the file list was waiting for.
class FolderTreeLogic {
public:
    explicit FolderTreeLogic(FolderTreeHost& host) : host_(host) {}

    // Window creation: the root, one item per place and then per drive (each with a placeholder
    // child, so it shows an expand button without being read), then the root opened.
    void Populate(const std::vector<Drive>& drives, const std::vector<Place>& places = {});

    // The full path of `item`: "My Computer" for the root, the drive's path for a drive, the
    // place's path for a place, e.g. "/home/ann/Reports" for a folder.
    std::string GetItemPath(TreeItem item) const;

    // The notification sent before `item` opens (`opening`) or closes. True cancels the change.
    bool OnItemExpanding(TreeItem item, bool opening);
    // The notification sent before `item` becomes selected.
    void OnSelectionChanging(TreeItem item);
    // A read asked for with FolderTreeHost::ReadFolder has come back.
    void OnFolderRead(uint64_t id, FolderRead read);
    // Reads asked for whose results have not come back yet.
    bool AwaitsReads() const { return !reads_.empty(); }
    // The id the next read will have, and whether a read from `first` on has not come back.
    uint64_t NextReadId() const { return nextRead_; }
    bool AwaitsReadsFrom(uint64_t first) const;

    // Opens the tree along `saved` as deep as its folders still exist and selects the deepest
    // one found. The place or drive is the one whose path is the longest prefix of `saved`; the
    // rest is matched folder by folder, case-sensitively, each as its read comes back. Nothing
    // happens without a matching place or drive.
    void RestorePath(const std::string& saved);

    // "LastPath" of the profile: restored at the first update, saved when the window goes.
    void RestoreLastPath();
    // Returns 0, or the errno of the failure.
    int SaveLastPath() const;

    const std::string& CurrentPath() const { return m_strCurrentPath; }
    // The folder Start Upload takes: the folder, place or drive last opened or selected. None
    // until one has been, and none while "My Computer" or a placeholder is selected, "My
    // Computer" was opened or closed last, or the last folder could not be entered. A folder
    // restored from "LastPath" counts as chosen.
    const std::optional<std::string>& ChosenFolder() const { return chosenFolder_; }

private:
    enum class Purpose {
        kSelect,  // its children and the file list
        kOpen,    // the same; a folder gone since leaves the tree
        kProbe,   // closed: only whether it still has subfolders
    };
    struct PendingRead {
        std::string path;
        Purpose purpose;
        // What is put back when the folder turns out to be gone.
        std::string previousPath;
        std::optional<std::string> previousChosen;
    };

    void Read(const std::string& path, Purpose purpose);
    void ForgetGoneFolder(TreeItem item, const PendingRead& pending);
    void ContinueRestore(TreeItem item);
    void SelectForRestore(TreeItem item);
    void SetCurrentPath(const std::string& path);
    void EnterFolder(const std::string& path);
    void AddPlaceholder(TreeItem item);
    void ForgetItem(TreeItem item);
    TreeItem ChildWithText(TreeItem parent, const std::string& text) const;
    // The item whose path is `path`, or null; with `rest`, the longest way down it can go, and
    // the names left over.
    TreeItem FindItem(const std::string& path, std::vector<std::string>* rest = nullptr) const;

    FolderTreeHost& host_;
    TreeItem root_ = nullptr;
    std::unordered_map<TreeItem, std::string> placePaths_;
    std::string m_strCurrentPath;
    std::optional<std::string> chosenFolder_;

    uint64_t nextRead_ = 1;
    std::unordered_map<uint64_t, PendingRead> reads_;
    uint64_t listRead_ = 0;   // the read the file list waits for
    std::string justFilled_;  // filled by the last read: opening it reads nothing again
    std::optional<std::string> enterPending_;  // becomes the current directory once read
    // A restore under way: the folder waited for, and the names below it still to open.
    std::optional<std::string> restoreAt_;
    std::vector<std::string> restoreRest_;
};

// `path` as the profile can hold it: a path longer than kMaxSavedPathLength becomes its deepest
// ancestor that fits, so the next start still opens as near to it as possible.
std::string PathForProfile(const std::string& path);

}  // namespace vlm
