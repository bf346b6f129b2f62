#pragma once

#include <string_view>

#include "protocol/service_client.h"
#include "worker/transfer_worker.h"

namespace vlm::fuzz {

// Connects the real protocol client to a peer that has already answered with `reply` and hung
// up: the bytes wait in a socketpair whose far end then stops sending, so the client reads them
// through its own connection code and then sees the end of the connection. The far end stays
// open for reading, so the client's request is taken as a server would take it.
class ReplyingPeer {
public:
    ReplyingPeer(CServiceClient& client, std::string_view reply);
    ~ReplyingPeer();
    ReplyingPeer(const ReplyingPeer&) = delete;
    ReplyingPeer& operator=(const ReplyingPeer&) = delete;

private:
    int farEnd_ = -1;
};

// Ends the run with a crash report when an invariant of the code under test does not hold.
void Require(bool holds, const char* what);

// The texts a reply may fill stay within their limits: the stored file's id, the conclusion and
// the status.
void RequireWithinLimits(const CTransferWorker& worker);

}  // namespace vlm::fuzz
