#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "protocol/file_record.h"
#include "protocol/server_folder.h"
#include "worker/upload_plan.h"

namespace vlm {

// The commands a front end posts to the worker, each carrying all it needs besides the session.

// The login check ("TestId"), naming `folder`.
struct VerifyLogin {
    ServerFolder folder;
};
// The account's folder tree.
struct FolderList {
    ServerFolder folder;
};
// The stored files of `folder`.
struct FolderFileList {
    ServerFolder folder;
};
// The description of the stored file `serverFileId` (at most kMaxServerFileId characters).
struct FileInfo {
    ServerFolder folder;
    std::string serverFileId;
};
struct Upload {
    UploadPlan plan;
};
// The stored file FileInfo described (its id, size, digest and name in `stored`) to `path`;
// without `replaceExisting` nothing already there is ever replaced.
struct Download {
    FileRecord stored;
    std::string path;
    bool replaceExisting = true;
};
// The web host's help file to `path`.
struct GetHelpFile {
    std::string path;
};
// The web host's version file.
struct GetVersion {};
// One line (`text`, without line breaks) for the server's log, naming `folder`.
struct WriteLog {
    ServerFolder folder;
    std::string text;
};

// `text` for the server's log, naming `folder`: CR and LF become blanks.
WriteLog WriteLogLine(ServerFolder folder, std::string_view text);

using WorkerCommand = std::variant<VerifyLogin, FolderList, FolderFileList, FileInfo, Upload,
                                   Download, GetHelpFile, GetVersion, WriteLog>;

// The release the web host's version file announces; each part only when the file names it.
struct VersionInfo {
    int32_t major = 0;
    int32_t minor = 0;
    int32_t build = 0;
    std::optional<std::string> note;
};

// What a finished command brought back besides its status.
struct CommandResult {
    bool succeeded = false;
    // The body of a list or a description.
    std::optional<std::string> resultText;
    // The command's file record at its end: the server's verdict (conclusionText), the file a
    // description named, the last file an upload took.
    FileRecord file;
    // The release a version file announced (a version command only).
    std::optional<VersionInfo> version;
    // The server folder an upload's files went to: its plan's, or the new folder it made (the
    // new folder's parent while it could not be made).
    std::optional<ServerFolder> destination;
    // Whether the upload made (or in a dry run found) the new folder of its plan.
    bool newFolderEntered = false;
};

}  // namespace vlm
