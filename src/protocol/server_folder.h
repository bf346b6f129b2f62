#pragma once

#include <optional>
#include <string>

namespace vlm {

// The server folder a request names: its id (none, or empty: "NO") and, when set, its name.
struct ServerFolder {
    std::optional<std::string> destFolderId;
    std::optional<std::string> folderName;
};

}  // namespace vlm
