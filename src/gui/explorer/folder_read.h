#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/folder_listing.h"

namespace vlm {

// A folder as the tree shows it, read in one go away from the window: its files for the file
// list, its subfolders in the tree's order, each probed for a subfolder of its own.
struct FolderRead {
    struct Child {
        std::string name;
        bool hasSubfolders = false;
    };
    int error = 0;         // errno of opening or reading the folder
    bool missing = false;  // the path no longer names a folder (a drive always exists)
    bool cancelled = false;
    std::vector<FolderItem> files;  // in the order the file system returns them
    std::vector<Child> folders;     // sorted ignoring case
};

// Reads `path` for the tree; stops early, marked cancelled, once `cancelled` is set. A folder
// that is both hidden and a system folder does not exist on this platform: dot-folders show.
FolderRead ReadFolderForTree(const std::string& path, const std::atomic<bool>& cancelled);

using FolderReadFunction =
    std::function<FolderRead(const std::string& path, const std::atomic<bool>& cancelled)>;

// Reads folders on threads of their own, so that a slow or hung file system never holds up the
// window. A read stuck in the file system is left behind, never waited for.
class BackgroundFolderReader {
public:
    explicit BackgroundFolderReader(FolderReadFunction read = ReadFolderForTree);
    // Asks every read under way to stop; does not wait for them.
    ~BackgroundFolderReader();
    BackgroundFolderReader(const BackgroundFolderReader&) = delete;
    BackgroundFolderReader& operator=(const BackgroundFolderReader&) = delete;

    void Start(uint64_t id, const std::string& path);
    // Asks the read to stop early; its result may still come.
    void Cancel(uint64_t id);
    // The reads that have ended since the last call, oldest first.
    std::vector<std::pair<uint64_t, FolderRead>> TakeResults();
    // True while a read started here has not been taken back yet.
    bool Busy() const;

private:
    struct Shared {
        std::mutex lock;
        std::vector<std::pair<uint64_t, FolderRead>> results;
        int running = 0;
    };

    FolderReadFunction read_;
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
    std::unordered_map<uint64_t, std::shared_ptr<std::atomic<bool>>> cancels_;
};

}  // namespace vlm
