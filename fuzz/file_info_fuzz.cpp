// The answer to "FileInfo" (HEAD): the stored file's digest, size, id and name.
#include <cstddef>
#include <cstdint>

#include "fuzz/replying_peer.h"
#include "protocol/service_client.h"
#include "worker/transfer.h"
#include "worker/transfer_worker.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vlm::CTransferWorker worker;
    worker.SetCredentials("fuzz", "secret");
    worker.SetServerFileId("42");
    vlm::Transfer own(worker);
    vlm::CServiceClient& client = own.client;
    const vlm::fuzz::ReplyingPeer peer(client, {reinterpret_cast<const char*>(data), size});

    client.RunInfoQuery("FileInfo", {worker.destFolderId, worker.folderName});
    vlm::fuzz::RequireWithinLimits(worker);
    return 0;
}
