// The answer to the presence test (HEAD of a file name): interim replies, the status line, the
// conclusion and the stored file's or the partial copy's description.
#include <cstddef>
#include <cstdint>

#include "fuzz/replying_peer.h"
#include "protocol/service_client.h"
#include "worker/transfer.h"
#include "worker/transfer_worker.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vlm::CTransferWorker worker;
    worker.SetCredentials("fuzz", "secret");
    worker.file.destFolderId = "7";
    worker.file.currentFileName = "report.pdf";
    worker.file.fileSize = 5000;
    vlm::Transfer own(worker);
    vlm::CServiceClient& client = own.client;
    const vlm::fuzz::ReplyingPeer peer(client, {reinterpret_cast<const char*>(data), size});

    client.TestAlreadyUploaded();
    vlm::fuzz::RequireWithinLimits(worker);
    return 0;
}
