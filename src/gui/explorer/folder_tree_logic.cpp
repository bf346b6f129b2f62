/*
 * Keeps a folder tree in step with the file system through an abstract host. Populate builds the
 * root, the places and the drives, each with an empty-text placeholder child. Opening, closing or
 * selecting an item starts an asynchronous read keyed by a rising id. OnFolderRead matches each
 * result to its pending entry and either refills the item and the file list or drops an item whose
 * folder is gone, restoring the path saved when the read began. The current path changes as each
 * action starts, but the process's current directory changes only once that path's read returns. A
 * saved path is restored one level per read.
 */
#include "gui/explorer/folder_tree_logic.h"

#include <filesystem>
#include <system_error>

#include "platform/fs_path.h"
#include "platform/path_util.h"
#include "platform/profile_strings.h"
#include "platform/system_error.h"

namespace vlm {
namespace {

// A network drive looks like a fixed one, a RAM disk like a CD-ROM.
TreeImage DriveImage(DriveType type) {
    switch (type) {
        case DriveType::kRemovable:
            return kTreeRemovableDrive;
        case DriveType::kCdRom:
        case DriveType::kRamDisk:
            return kTreeCdRomDrive;
        case DriveType::kFixed:
        case DriveType::kNetwork:
            break;
    }
    // Fixed and network drives, and any value outside the enum, end up here.
    return kTreeFixedDrive;
}

TreeImage PlaceImage(PlaceKind kind) {
    switch (kind) {
        case PlaceKind::kHome:
            return kTreeHome;
        case PlaceKind::kDesktop:
            return kTreeDesktop;
        case PlaceKind::kDocuments:
            return kTreeDocuments;
        case PlaceKind::kDownloads:
            return kTreeDownloads;
        case PlaceKind::kMusic:
            return kTreeMusic;
        case PlaceKind::kPictures:
            return kTreePictures;
        case PlaceKind::kVideos:
            return kTreeVideos;
        case PlaceKind::kTemplates:
            return kTreeTemplates;
        case PlaceKind::kPublicShare:
            break;
    }
    // kPublicShare and any value outside the enum get the public-share image.
    return kTreePublicShare;
}

bool EndsWithSeparator(const std::string& text) {
    return !text.empty() && text.back() == kPathSeparator;
}

// True when `path` is `base` or lies below it.
bool IsWithin(const std::string& path, const std::string& base) {
    // Example: "/home/ann" against base "/home" matches the prefix and has a separator at index 5,
    // so it is within; "/homework" fails that check. A base that already ends in a separator, such
    // as "/" or "C:\", needs no further check.
    if (path.compare(0, base.size(), base) != 0) return false;
    return path.size() == base.size() || EndsWithSeparator(base) ||
           path[base.size()] == kPathSeparator;
}

}  // namespace

void FolderTreeLogic::Populate(const std::vector<Drive>& drives, const std::vector<Place>& places) {
    // Places come before drives among the root's children. Only places go into placePaths_,
    // because a place's label differs from its path, while a drive's text is its path.
    root_ = host_.AddRoot(kMyComputer, kTreeMyComputer);
    for (const auto& place : places) {
        const TreeImage image = PlaceImage(place.kind);
        const TreeItem item = host_.AppendItem(root_, place.label, image, image);
        placePaths_[item] = place.path;
        AddPlaceholder(item);
    }
    for (const auto& drive : drives) {
        const TreeImage image = DriveImage(drive.type);
        AddPlaceholder(host_.AppendItem(root_, drive.path, image, image));
    }
    host_.ExpandItem(root_);
}

std::string FolderTreeLogic::GetItemPath(TreeItem item) const {
    std::string path;
    // Walks from the item up towards the root, prepending each text. A place ends the walk with
    // its stored path, so a folder "Reports" under the place stored as "/home/ann/Documents" gives
    // "/home/ann/Documents/Reports".
    for (TreeItem at = item; at; at = host_.Parent(at)) {
        const auto place = placePaths_.find(at);
        std::string text = place != placePaths_.end() ? place->second : host_.Text(at);
        // A separator goes only between parts and never after text that already ends in one, so
        // drive "C:\" and folder "Work" give "C:\Work".
        if (!path.empty() && !EndsWithSeparator(text)) text += kPathSeparator;
        path.insert(0, text);
        if (place != placePaths_.end()) return path;
    }
    // A walk that reached the root starts with "My Computer" plus a separator, and removing it
    // leaves a drive's path. The root alone has nothing after its text, so it stays "My Computer".
    const std::string rootPrefix = std::string(kMyComputer) + kPathSeparator;
    if (path.compare(0, rootPrefix.size(), rootPrefix) == 0) path.erase(0, rootPrefix.size());
    return path;
}

bool FolderTreeLogic::OnItemExpanding(TreeItem item, bool opening) {
    const std::string path = GetItemPath(item);
    // The root is no folder: it is never read, and SetCurrentPath clears the chosen folder for it.
    if (path == kMyComputer) {
        SetCurrentPath(path);
        return false;
    }
    // Every Read clears justFilled_, so this holds only when the last finished read filled this
    // very path and no read was asked for since.
    if (opening && path == justFilled_) {
        // Selected a moment ago: its children are fresh, no need to read it twice.
        SetCurrentPath(path);
        EnterFolder(path);
        return false;
    }
    if (opening) {
        // The children stay as they are until the read comes back.
        Read(path, Purpose::kOpen);
    } else {
        // Closing drops the children read so far and puts back one placeholder, so the item shows
        // an expand button again; the probe then finds out whether any subfolders remain.
        host_.DeleteChildren(item);
        AddPlaceholder(item);
        Read(path, Purpose::kProbe);
    }
    // Returning false lets the control go on opening or closing; the read's result arrives later
    // through OnFolderRead.
    SetCurrentPath(path);
    return false;
}

void FolderTreeLogic::OnSelectionChanging(TreeItem item) {
    const std::string path = GetItemPath(item);
    // Neither "My Computer" nor a placeholder (which stands for children not read yet) is a
    // folder to upload; a placeholder is not filled either.
    const bool placeholder = host_.Parent(item) && host_.Text(item).empty();
    if (path == kMyComputer || placeholder) {
        chosenFolder_.reset();
        return;
    }
    Read(path, Purpose::kSelect);
    SetCurrentPath(path);
}

void FolderTreeLogic::Read(const std::string& path, Purpose purpose) {
    // Ids start at 1 and only grow, so 0 in listRead_ names no read and AwaitsReadsFrom can
    // compare ids by order.
    const uint64_t id = nextRead_++;
    // The current path and chosen folder are captured before the caller changes them, so
    // ForgetGoneFolder can put them back.
    PendingRead pending{path, purpose, m_strCurrentPath, chosenFolder_};
    justFilled_.clear();
    if (purpose != Purpose::kProbe) {
        // The file list waits for this read from now on: the one before is of no use any more.
        if (reads_.erase(listRead_) != 0) host_.CancelRead(listRead_);
        listRead_ = id;
        // A restore under way ends as soon as any other folder is read for the file list.
        if (restoreAt_ && *restoreAt_ != path) restoreAt_.reset();
        host_.ShowReading();
    }
    reads_.emplace(id, std::move(pending));
    host_.ReadFolder(id, path);
}

void FolderTreeLogic::OnFolderRead(uint64_t id, FolderRead read) {
    const auto found = reads_.find(id);
    if (found == reads_.end()) return;  // cancelled
    const PendingRead pending = std::move(found->second);
    reads_.erase(found);
    const std::string& path = pending.path;
    // The item is looked up again by path because it may have been removed or rebuilt while the
    // read ran; null means the folder is no longer shown in the tree.
    const TreeItem item = FindItem(path);

    if (pending.purpose == Purpose::kProbe) {
        if (read.missing) {
            ForgetGoneFolder(item, pending);
            return;
        }
        // Only a read that found no subfolders and had no error removes the placeholder; otherwise
        // the expand button stays.
        if (item && read.folders.empty() && read.error == 0) {
            // Still closed with its placeholder (not opened again meanwhile): no button.
            const TreeItem child = host_.FirstChild(item);
            if (child && host_.Text(child).empty() && !host_.NextSibling(child))
                host_.DeleteChildren(item);
        }
        // EnterFolder acts only if this path is still the one waiting to be entered.
        EnterFolder(path);
        return;
    }

    // This must be the read the file list waited for, since any newer kSelect or kOpen read would
    // have removed it from reads_.
    listRead_ = 0;
    // Only an opening removes a missing folder from the tree; a selected folder that is gone falls
    // through to the problem report below.
    if (read.missing && pending.purpose == Purpose::kOpen) {
        host_.EndReading();
        ForgetGoneFolder(item, pending);
        return;
    }
    // A read that returned some entries along with an error still shows them, and only the error
    // is reported further down.
    const bool nothingRead = read.error != 0 && read.files.empty() && read.folders.empty();
    if (nothingRead || read.missing) {
        // The item shows no children and the file list keeps its rows.
        if (item) host_.DeleteChildren(item);
        host_.EndReading();
        host_.ReportProblem("Cannot read " + path + ": " + SystemErrorText(read.error));
        EnterFolder(path);
        restoreAt_.reset();
        return;
    }
    host_.ShowFiles(read.files);
    if (item) {
        host_.DeleteChildren(item);
        for (const auto& folder : read.folders) {
            const TreeItem child =
                host_.AppendItem(item, folder.name, kTreeFolder, kTreeOpenFolder);
            if (folder.hasSubfolders) AddPlaceholder(child);
        }
        // Remembering the path lets an opening that follows this selection skip a second read.
        justFilled_ = path;
    }
    if (read.error != 0) {
        host_.ReportProblem("Could not read all of " + path + ": " + SystemErrorText(read.error));
    }
    EnterFolder(path);
    // When a restore waits for this folder, the next name below it is looked up now that its
    // children exist.
    if (item && restoreAt_ == path) ContinueRestore(item);
}

void FolderTreeLogic::ForgetGoneFolder(TreeItem item, const PendingRead& pending) {
    // A folder deleted outside the program leaves the tree when it is opened or closed; the
    // current path stays as it was.
    if (item) ForgetItem(item);
    // The rollback happens only while the gone folder is still current, so a later action that
    // changed the path is kept.
    if (m_strCurrentPath == pending.path) {
        m_strCurrentPath = pending.previousPath;
        chosenFolder_ = pending.previousChosen;
        enterPending_.reset();
    }
}

bool FolderTreeLogic::AwaitsReadsFrom(uint64_t first) const {
    for (const auto& [id, read] : reads_) {
        // An id at or above first is a read started by the current action that is still out; lower
        // ids belong to earlier actions.
        if (id >= first) return true;
    }
    return false;
}

void FolderTreeLogic::ContinueRestore(TreeItem item) {
    host_.ExpandItem(item);
    // restoreRest_ holds the names still to open, in order; a name with no matching child ends the
    // restore at the deepest folder found.
    const TreeItem child =
        restoreRest_.empty() ? nullptr : ChildWithText(item, restoreRest_.front());
    if (!child) {
        restoreAt_.reset();
        return;
    }
    restoreRest_.erase(restoreRest_.begin());
    SelectForRestore(child);
}

void FolderTreeLogic::SelectForRestore(TreeItem item) {
    const std::string path = GetItemPath(item);
    restoreAt_ = path;
    // Selecting an item normally reaches OnSelectionChanging, which reads and so raises nextRead_;
    // an unchanged id shows that no notification came.
    const uint64_t before = nextRead_;
    host_.SelectItem(item);
    // Selecting the item that is selected already tells nobody: read it all the same.
    if (nextRead_ == before) {
        Read(path, Purpose::kSelect);
        SetCurrentPath(path);
    }
}

void FolderTreeLogic::SetCurrentPath(const std::string& path) {
    m_strCurrentPath = path;
    // Only real folders ("/home", "C:\Work") become the current directory; "My Computer" is no
    // folder at all.
    if (!IsAbsolutePath(path)) {
        chosenFolder_.reset();
        enterPending_.reset();
        return;
    }
    chosenFolder_ = path;
    // Entering waits for the read: a folder on a hung file system could hold up the window.
    enterPending_ = path;
}

void FolderTreeLogic::EnterFolder(const std::string& path) {
    // Runs only for the path set by the last SetCurrentPath, and at most once for it, because the
    // pending value is reset before the change.
    if (enterPending_ != path) return;
    enterPending_.reset();
    std::error_code error;
    // The error_code overload reports a failure without throwing.
    std::filesystem::current_path(FsPath(path), error);
    if (error) {
        // A folder that cannot be entered cannot be uploaded either.
        if (chosenFolder_ == path) chosenFolder_.reset();
        host_.ReportProblem("Cannot enter " + path + ": " + error.message());
    }
}

void FolderTreeLogic::AddPlaceholder(TreeItem item) {
    // The empty text is what marks a placeholder; OnSelectionChanging and the probe result
    // recognise it by that alone.
    host_.AppendItem(item, "", kTreeCdRomDrive, kTreeCdRomDrive);
}

void FolderTreeLogic::ForgetItem(TreeItem item) {
    // The entry is removed so that placePaths_ keeps no path for an item that no longer exists.
    placePaths_.erase(item);
    host_.DeleteItem(item);
}

TreeItem FolderTreeLogic::ChildWithText(TreeItem parent, const std::string& text) const {
    for (TreeItem child = host_.FirstChild(parent); child; child = host_.NextSibling(child)) {
        // Texts must match exactly, so the match is case-sensitive and the first of equal names
        // wins.
        if (host_.Text(child) == text) return child;
    }
    return nullptr;
}

TreeItem FolderTreeLogic::FindItem(const std::string& path, std::vector<std::string>* rest) const {
    if (!root_) return nullptr;
    TreeItem base = nullptr;
    size_t matched = 0;
    // Keeps the place or drive with the longest path containing `path`, so for "/home/ann/Work" a
    // place "/home/ann" wins over a drive "/".
    for (TreeItem top = host_.FirstChild(root_); top; top = host_.NextSibling(top)) {
        const std::string topPath = GetItemPath(top);
        if (topPath.size() > matched && IsWithin(path, topPath)) {
            base = top;
            matched = topPath.size();
        }
    }
    if (!base) return nullptr;
    std::vector<std::string> names;
    // Splits what follows the base into names: for base "/home/ann" and path "/home/ann/Work/Old",
    // left is "/Work/Old", which gives "Work" and then "Old". A doubled separator gives an empty
    // name.
    std::string_view left = std::string_view(path).substr(matched);
    while (!left.empty()) {
        if (left.front() == kPathSeparator) left.remove_prefix(1);
        const size_t separator = left.find(kPathSeparator);
        names.emplace_back(left.substr(0, separator));
        left = separator == std::string_view::npos ? std::string_view() : left.substr(separator);
    }
    // With `rest`, the base itself is returned and the restore walks the names later, one read at
    // a time.
    if (rest) {
        *rest = std::move(names);
        return base;
    }
    TreeItem at = base;
    for (const auto& name : names) {
        // An empty name matches no item, so a path with a doubled separator finds nothing.
        at = name.empty() ? nullptr : ChildWithText(at, name);
        if (!at) return nullptr;
    }
    return at;
}

void FolderTreeLogic::RestorePath(const std::string& saved) {
    std::vector<std::string> names;
    const TreeItem base = FindItem(saved, &names);
    if (!base) return;
    restoreRest_ = std::move(names);
    // Selecting the base starts its read; each read that comes back for restoreAt_ opens one more
    // level through ContinueRestore.
    SelectForRestore(base);
}

void FolderTreeLogic::RestoreLastPath() { RestorePath(ReadProfileString(kLastPathKey)); }

int FolderTreeLogic::SaveLastPath() const {
    // The path is shortened first, so the profile never gets more than kMaxSavedPathLength
    // characters.
    return WriteProfileString(kLastPathKey, PathForProfile(m_strCurrentPath));
}

std::string PathForProfile(const std::string& path) {
    if (path.size() <= kMaxSavedPathLength) return path;
    // rfind starting at index kMaxSavedPathLength finds the last separator at or before it, so the
    // part kept never exceeds the limit. A path with no separator there saves nothing.
    const size_t cut = path.rfind(kPathSeparator, kMaxSavedPathLength);
    if (cut == std::string::npos) return {};
    // A drive's root keeps its separator ("/", "C:\").
    std::string ancestor = path.substr(0, cut);
    // When the ancestor is not absolute, the separator at the cut is kept. For a cut at index 0,
    // the ancestor is empty and "/" is returned.
    return IsAbsolutePath(ancestor) ? ancestor : path.substr(0, cut + 1);
}

}  // namespace vlm
