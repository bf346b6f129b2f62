#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "protocol/server_folder.h"
#include "worker/transfer_growth.h"

namespace vlm {

// Tells which folder `name` inside the server folder `parentId` is, if the server has it.
using ServerFolderLookup =
    std::function<std::optional<std::string>(const std::string& parentId, const std::string& name)>;

// Files sent at the same time: a fixed number up to kMaxTransfers, or kAutoTransfers, as many
// as pay (see TransferGrowth), the default. A fixed number goes as high as the automatic one.
inline constexpr int32_t kAutoTransfers = 0;
inline constexpr int32_t kDefaultTransfers = kAutoTransfers;
inline constexpr int32_t kMaxTransfers = TransferGrowth::kCeiling;

// A folder for the upload to create first, for the files to go into.
struct NewServerFolder {
    std::string name;
    std::optional<std::string> parentFolderId;
};

// One upload as the selection describes it.
struct UploadPlan {
    std::string localFolder;
    // Files chosen in the file list; none: the local folder is walked.
    std::vector<std::string> selectedFiles;
    bool includeSubfolders = false;
    // Where the files go, unless a new folder is to be made for them.
    ServerFolder destination;
    std::optional<NewServerFolder> newFolder;
    // A dry run: presence tests only; no folder is created and no file sent. `findServerFolder`
    // tells which folders exist already.
    bool dryRun = false;
    ServerFolderLookup findServerFolder;
    // Files sent at the same time, each on a connection of its own.
    int32_t transfers = 1;
    // Where the upload writes what became of its files; not owned, none when null.
    std::FILE* resultsLog = nullptr;
};

}  // namespace vlm
