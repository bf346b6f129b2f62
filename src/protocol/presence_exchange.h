#pragma once

#include <string>

#include "protocol/service_client.h"

namespace vlm {

// The presence test of the client's current file, and the restart and replace lines that send
// or fetch the rest of a copy the other side holds.
class PresenceExchange {
public:
    explicit PresenceExchange(CServiceClient& client);

    // Asks whether the destination folder holds currentFileName (fileSize bytes, `digest`) of
    // the file record; the answer is left in its `presence`.
    bool TestAlreadyUploaded();
    // Checks the server's partial copy against `content` and writes the restart line; sets
    // serverFileSize to 0 when it does not match. False only when `content` cannot be read.
    bool BuildRestartHeader(const FileContent& content, std::string& out);
    // The restart line of a download over a local partial copy of serverFileSize bytes;
    // `matches` says whether that copy's digest equals `digest`.
    bool BuildRestart2Header(const FileContent& content, std::string& out, bool& matches);
    bool BuildReplaceHeader(std::string& out);
    // Whether the presence test left a partial copy that the current file could complete: it
    // is then resumed where the copy ends (if its start matches) rather than sent as new.
    bool HoldsPartToResume() const;

private:
    CServiceClient& client_;
    FileRecord& file_;
};

}  // namespace vlm
