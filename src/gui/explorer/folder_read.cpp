/*
 * Reads one folder for the tree, and runs such reads on detached threads. ReadFolderForTree splits
 * the listing into files and subfolders, sorts the subfolders, and probes each one for a subfolder
 * until it is cancelled. BackgroundFolderReader starts each read with its own cancel flag; the
 * threads append their results under a mutex to state they share by pointer, and the window thread
 * collects them with TakeResults.
 */
#include "gui/explorer/folder_read.h"

#include <algorithm>
#include <thread>

#include "gui/explorer/text_compare.h"
#include "platform/path_util.h"

namespace vlm {

FolderRead ReadFolderForTree(const std::string& path, const std::atomic<bool>& cancelled) {
    FolderRead read;
    // A drive's path ends with the separator and exists as long as the drive is listed.
    const bool drive = !path.empty() && path.back() == kPathSeparator;
    if (!drive) {
        // A missing folder returns at once with no listing, while a drive skips the check.
        if (const int error = CheckFolder(path); error != 0) {
            read.error = error;
            read.missing = true;
            return read;
        }
    }
    std::vector<FolderItem> entries;
    // A listing error is recorded, but whatever entries were filled are still split and returned.
    read.error = ListFolder(path, entries);
    for (auto& entry : entries) {
        if (entry.isFolder) {
            read.folders.push_back({std::move(entry.name), false});
        } else {
            read.files.push_back(std::move(entry));
        }
    }
    std::sort(read.folders.begin(), read.folders.end(), [](const auto& a, const auto& b) {
        const int order = CompareNoCase(a.name, b.name);
        // Names that tie under CompareNoCase fall back to byte order, so no two distinct names are
        // left unordered.
        return order != 0 ? order < 0 : a.name < b.name;
    });
    for (auto& child : read.folders) {
        // The flag is checked before each probe; a cancelled read returns with the remaining
        // children still marked as having no subfolders.
        if (cancelled) {
            read.cancelled = true;
            break;
        }
        child.hasSubfolders = HasSubfolder(JoinPath(path, child.name));
    }
    return read;
}

BackgroundFolderReader::BackgroundFolderReader(FolderReadFunction read) : read_(std::move(read)) {}

BackgroundFolderReader::~BackgroundFolderReader() {
    // This only sets the flags: the detached threads are never joined, and each keeps Shared alive
    // through its own shared_ptr.
    for (auto& [id, cancel] : cancels_) *cancel = true;
}

void BackgroundFolderReader::Start(uint64_t id, const std::string& path) {
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    cancels_[id] = cancel;
    {
        std::lock_guard<std::mutex> hold(shared_->lock);
        // The read is counted before the thread starts, so Busy is true from this call on and not
        // only once the thread runs.
        ++shared_->running;
    }
    // The thread keeps what it needs alive by itself: the reader may be gone when it ends.
    std::thread([read = read_, shared = shared_, cancel, id, path] {
        FolderRead result = read(path, *cancel);
        std::lock_guard<std::mutex> hold(shared->lock);
        --shared->running;
        shared->results.emplace_back(id, std::move(result));
    }).detach();
}

void BackgroundFolderReader::Cancel(uint64_t id) {
    const auto found = cancels_.find(id);
    if (found == cancels_.end()) return;
    *found->second = true;
    // The flag is dropped here, but a result the thread still delivers arrives through
    // TakeResults.
    cancels_.erase(found);
}

std::vector<std::pair<uint64_t, FolderRead>> BackgroundFolderReader::TakeResults() {
    std::vector<std::pair<uint64_t, FolderRead>> results;
    {
        std::lock_guard<std::mutex> hold(shared_->lock);
        results = std::exchange(shared_->results, {});
    }
    // Reads that have ended no longer need their cancel flags.
    for (const auto& result : results) cancels_.erase(result.first);
    return results;
}

bool BackgroundFolderReader::Busy() const {
    std::lock_guard<std::mutex> hold(shared_->lock);
    // Results not yet taken also count as busy.
    return shared_->running > 0 || !shared_->results.empty();
}

}  // namespace vlm
