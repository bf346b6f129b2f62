#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "protocol/file_fault.h"
#include "protocol/md5.h"

namespace vlm {

inline constexpr size_t kMaxConclusionText = 63;
inline constexpr size_t kMaxServerFileId = 15;

// The server's answer to the presence test of a file.
enum class PresenceAnswer { kNone, kStored, kAbsent, kReplace, kPartial };

// The file an exchange is about and the server's answers about it. The worker's own serves the
// commands that run on one connection; each transfer of an upload that sends several files at
// once has one of its own.
struct FileRecord {
    std::optional<std::string> currentFileName;
    std::optional<std::string> localFolder;   // the folder that holds it
    std::optional<std::string> destFolderId;  // the server folder it goes to
    int32_t fileSize = 0;
    int32_t serverFileSize = 0;
    std::string serverFileId;    // at most 15 characters
    std::string conclusionText;  // at most 63 characters
    Md5Digest digest{};
    // The digest of the whole file, kept when `digest` takes the server's.
    std::optional<Md5Digest> localDigest;
    PresenceAnswer presence = PresenceAnswer::kNone;
    std::optional<std::string> responseBody;  // body bytes of the last reply
    // Why the last exchange could not handle the file, when it was the file's own doing.
    FileFault fault = FileFault::kNone;
    int faultError = 0;  // the system's error of a kUnreadable
};

}  // namespace vlm
