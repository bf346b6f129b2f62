#pragma once

#include <cstddef>
#include <cstdint>

#include "protocol/presence_exchange.h"
#include "protocol/service_client.h"

namespace vlm {

// The upload of the client's current file.
class UploadExchange {
public:
    explicit UploadExchange(CServiceClient& client);

    // Sends fileSize bytes of `content` as new, replacing or resumed, as the presence test left
    // serverFileSize and serverFileId: a partial copy (0 < serverFileSize <= fileSize) is
    // completed when its digest agrees with the file's first part, else sent again from 0.
    bool PutFile(const FileContent& content);
    // False, with the fault kTooLarge, for a file too large to upload.
    bool CheckUploadSize(int64_t size);
    // The current file counts as new, or as updated when it replaced or completed a stored copy.
    void CountUploaded();

private:
    // After a success reply that is not plainly the service's: true when the presence test
    // finds `content` stored whole; otherwise the fault kNotConfirmed (nothing for a cancel).
    bool ConfirmStored(const FileContent& content);
    // The blocks of an upload body from `offset`. False when PutFile must end with false;
    // true when the reply is to be read (also after a full block could not be sent).
    bool SendBody(const FileContent& content, int64_t offset);
    // Sends `length` bytes in the pieces the speed limit allows, each once it allows it; what
    // the connection holds back goes out before a wait, so the server never sees it idle for
    // long. False when a send failed, or when a cancel came during a wait (nothing more was
    // sent then).
    bool SendPaced(const uint8_t* data, size_t length);

    CServiceClient& client_;
    FileRecord& file_;
    PresenceExchange presence_;
};

}  // namespace vlm
