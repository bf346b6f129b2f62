#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "protocol/presence_exchange.h"
#include "protocol/service_client.h"

namespace vlm {

// The download of a stored file the client's file record describes.
class DownloadExchange {
public:
    explicit DownloadExchange(CServiceClient& client);

    // The stored file serverFileId (described by GetFileInfo: its size in serverFileSize, its
    // digest) to `downloadPath`, all or nothing: it grows in a hidden partial copy beside the
    // target and replaces the target only when it came from a 200 reply of the announced length
    // and gives the digest. A cut download is resumed from that partial copy next time; a file
    // already at the target is left alone when it is the stored file and is never continued.
    // Without `replaceExisting` nothing already at the target is ever replaced: the download
    // fails, saying so.
    bool DownloadFile(const std::string& downloadPath, bool replaceExisting = true);

private:
    // The download of DownloadFile once the target was found to need it, into `partial`.
    bool DownloadInto(ReplacementFile& partial, const std::string& path, int64_t storedSize,
                      bool replaceExisting);
    // Why a download's reply header cannot bring the stored file's bytes, when the partial copy
    // holds `held` bytes and `rest` are missing; empty when it can.
    std::string DownloadReplyProblem(std::string_view reply, int64_t held, int64_t rest);
    // The status of a download that failed for `problem`.
    std::string DownloadFailure(std::string_view problem) const;
    // A download failed: `text` says why in the status. Always false.
    bool DownloadFailed(const std::string& text);
    // A read of the local copy a download checks failed with `error`: the status says so
    // (nothing for a cancel). Always false.
    bool DownloadReadFailed(int error);

    CServiceClient& client_;
    FileRecord& file_;
    PresenceExchange presence_;
};

}  // namespace vlm
