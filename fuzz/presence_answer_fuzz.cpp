// The answer to the presence test (HEAD of a file name): interim replies, the status line, the
// conclusion and the stored file's or the partial copy's description.
#include <cstddef>
#include <cstdint>

#include "fuzz/replying_peer.h"
#include "protocol/service_client.h"
#include "worker/transfer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vlm::fuzz::FuzzedCommand command;
    command.file.destFolderId = "7";
    command.file.currentFileName = "report.pdf";
    command.file.fileSize = 5000;
    vlm::CServiceClient& client = command.client;
    const vlm::fuzz::ReplyingPeer peer(client, {reinterpret_cast<const char*>(data), size});

    command.own.presence.TestAlreadyUploaded();
    vlm::fuzz::RequireWithinLimits(command);
    return 0;
}
