#include "gui/explorer/folder_tree_logic.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "gui/explorer/text_compare.h"
#include "platform/path_util.h"
#include "platform/profile_strings.h"

namespace vlm {
namespace {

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
    return kTreeFixedDrive;
}

bool EndsWithSeparator(const std::string& text) {
    return !text.empty() && text.back() == kPathSeparator;
}

// A drive's path ends with the separator and exists as long as the drive is listed; any other
// path must name a folder now.
bool IsExistingFolder(const std::string& path) {
    return EndsWithSeparator(path) || IsFolderPath(path);
}

std::string ErrorText(int error) { return std::generic_category().message(error); }

}  // namespace

void FolderTreeLogic::Populate(const std::vector<Drive>& drives) {
    root_ = host_.AddRoot(kMyComputer, kTreeMyComputer);
    for (const auto& drive : drives) {
        const TreeImage image = DriveImage(drive.type);
        AddPlaceholder(host_.AppendItem(root_, drive.path, image, image));
    }
    host_.ExpandItem(root_);
}

std::string FolderTreeLogic::GetItemPath(TreeItem item) const {
    std::string path;
    for (TreeItem at = item; at; at = host_.Parent(at)) {
        std::string text = host_.Text(at);
        if (!path.empty() && !EndsWithSeparator(text)) text += kPathSeparator;
        path.insert(0, text);
    }
    const std::string rootPrefix = std::string(kMyComputer) + kPathSeparator;
    if (path.compare(0, rootPrefix.size(), rootPrefix) == 0) path.erase(0, rootPrefix.size());
    return path;
}

bool FolderTreeLogic::OnItemExpanding(TreeItem item, bool opening) {
    const std::string path = GetItemPath(item);
    if (path != kMyComputer) {
        if (!IsExistingFolder(path)) {
            host_.DeleteItem(item);
            return true;
        }
        host_.DeleteChildren(item);
        if (opening) {
            FillFolder(item, path);
        } else if (HasSubfolder(path)) {
            AddPlaceholder(item);
        }
    }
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
    host_.DeleteChildren(item);
    FillFolder(item, path);
    SetCurrentPath(path);
}

int FolderTreeLogic::FillFolder(TreeItem item, const std::string& path) {
    std::vector<FolderItem> entries;
    const int error = ListFolder(path, entries);
    if (error != 0 && entries.empty()) {
        // Nothing could be read: the item shows no children and the file list stays as it was.
        host_.ReportProblem("Cannot read " + path + ": " + ErrorText(error));
        return 0;
    }
    std::vector<FolderItem> files;
    std::vector<std::string> folders;
    for (auto& entry : entries) {
        if (entry.isFolder) {
            folders.push_back(std::move(entry.name));
        } else {
            files.push_back(std::move(entry));
        }
    }
    host_.ShowFiles(files);

    std::sort(folders.begin(), folders.end(), [](const std::string& a, const std::string& b) {
        const int order = CompareNoCase(a, b);
        return order != 0 ? order < 0 : a < b;
    });
    for (const auto& name : folders) {
        const TreeItem child = host_.AppendItem(item, name, kTreeFolder, kTreeOpenFolder);
        if (HasSubfolder(JoinPath(path, name))) AddPlaceholder(child);
    }
    if (error != 0) host_.ReportProblem("Could not read all of " + path + ": " + ErrorText(error));
    return static_cast<int>(folders.size());
}

void FolderTreeLogic::SetCurrentPath(const std::string& path) {
    m_strCurrentPath = path;
    // Only real folders become the current directory; "My Computer" is no folder at all.
    if (path.empty() || path.front() != kPathSeparator) {
        chosenFolder_.reset();
        return;
    }
    std::error_code error;
    std::filesystem::current_path(path, error);
    if (error) {
        // A folder that cannot be entered cannot be uploaded either.
        chosenFolder_.reset();
        host_.ReportProblem("Cannot enter " + path + ": " + error.message());
        return;
    }
    chosenFolder_ = path;
}

void FolderTreeLogic::AddPlaceholder(TreeItem item) {
    host_.AppendItem(item, "", kTreeCdRomDrive, kTreeCdRomDrive);
}

void FolderTreeLogic::SelectAndOpen(TreeItem item) {
    host_.SelectItem(item);
    host_.ToggleItem(item);
}

TreeItem FolderTreeLogic::ChildWithText(TreeItem parent, const std::string& text) const {
    for (TreeItem child = host_.FirstChild(parent); child; child = host_.NextSibling(child)) {
        if (host_.Text(child) == text) return child;
    }
    return nullptr;
}

void FolderTreeLogic::RestorePath(const std::string& saved) {
    TreeItem parent = nullptr;
    size_t matched = 0;
    for (TreeItem drive = host_.FirstChild(root_); drive; drive = host_.NextSibling(drive)) {
        const std::string text = host_.Text(drive);
        if (text.size() > matched && saved.compare(0, text.size(), text) == 0) {
            parent = drive;
            matched = text.size();
        }
    }
    if (!parent) return;
    SelectAndOpen(parent);

    std::string_view rest = std::string_view(saved).substr(matched);
    while (!rest.empty()) {
        const size_t separator = rest.find(kPathSeparator);
        const std::string name(rest.substr(0, separator));
        rest =
            separator == std::string_view::npos ? std::string_view() : rest.substr(separator + 1);
        const TreeItem folder = name.empty() ? nullptr : ChildWithText(parent, name);
        if (!folder) return;
        SelectAndOpen(folder);
        parent = folder;
    }
}

void FolderTreeLogic::RestoreLastPath() { RestorePath(ReadProfileString(kLastPathKey)); }

int FolderTreeLogic::SaveLastPath() const {
    return WriteProfileString(kLastPathKey, PathForProfile(m_strCurrentPath));
}

std::string PathForProfile(const std::string& path) {
    if (path.size() <= kMaxSavedPathLength) return path;
    const size_t cut = path.rfind(kPathSeparator, kMaxSavedPathLength);
    if (cut == std::string::npos) return {};
    return cut == 0 ? std::string(1, kPathSeparator) : path.substr(0, cut);
}

}  // namespace vlm
