#pragma once

#include <string_view>

#include "protocol/file_record.h"
#include "protocol/service_client.h"
#include "protocol/session.h"
#include "worker/run_ledger.h"
#include "worker/speed_limit.h"
#include "worker/transfer.h"

namespace vlm::fuzz {

// A command's own connection as a fuzz target drives it: its session (logged in as "fuzz"), its
// ledger and its file record.
struct FuzzedCommand {
    FuzzedCommand() {
        session.loginId = "fuzz";
        session.password = "secret";
    }

    Session session;
    RunLedger ledger;
    SpeedLimit speedLimit;
    FileRecord file;
    Transfer own{{ledger, session, speedLimit}, file};
    CServiceClient& client = own.client;
};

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
void RequireWithinLimits(const FuzzedCommand& command);

}  // namespace vlm::fuzz
