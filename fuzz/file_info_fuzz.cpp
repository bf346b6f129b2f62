// The answer to "FileInfo" (HEAD): the stored file's digest, size, id and name.
#include <cstddef>
#include <cstdint>

#include "fuzz/replying_peer.h"
#include "protocol/service_client.h"
#include "worker/transfer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vlm::fuzz::FuzzedCommand command;
    command.file.serverFileId = "42";
    vlm::CServiceClient& client = command.client;
    const vlm::fuzz::ReplyingPeer peer(client, {reinterpret_cast<const char*>(data), size});

    command.own.queries.RunInfoQuery("FileInfo", {});
    vlm::fuzz::RequireWithinLimits(command);
    return 0;
}
