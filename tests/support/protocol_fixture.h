#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "protocol/service_client.h"
#include "support/password_proof.h"
#include "support/request_head.h"
#include "support/scripted_peer.h"
#include "support/scripted_prompter.h"
#include "support/temp_stream.h"
#include "worker/run_ledger.h"
#include "worker/speed_limit.h"
#include "worker/transfer.h"
#include "worker/upload_plan.h"

namespace vlm::test {

// The tests of this folder state the exact bytes the client must send as literal text
// ("X-VLM-BLACMANGE: 17\r\n"), never through the header catalogue the client itself uses: they
// are its independent oracle. ExpectedRequestHead writes the common part of a request head out
// the same way, and ExpectedAuthLines computes the login lines from their definition.

// Every request of these tests is built in this second, so its token and proof are fixed.
inline constexpr int64_t kFixedSecond = 1157000000;

// The real client over loopback against a scripted peer: a command's own connection, with the
// session's credentials and domain set, a folder to name, a scripted prompter and a results log
// in a temporary file.
class ProtocolTest : public ::testing::Test {
protected:
    ProtocolTest();
    ~ProtocolTest() override;

    // Starts the peer and points the session's server address at it.
    void StartPeer(std::vector<PeerExchange> script);
    // The same, then connects the client.
    void ConnectTo(std::vector<PeerExchange> script);
    // `text` with "{host}" replaced by the server address and "{auth}" by the expected
    // authentication lines of the session's credentials.
    std::string Expand(std::string text) const;
    std::string Status() const;
    // The server folder the commands name.
    ServerFolder Folder() const { return folder; }
    std::string ResultsLog() const { return resultsLog_.Text(); }
    bool Flag(uint32_t flag) const { return (client.m_dwFlags & flag) != 0; }
    // The upload of `plan` (into Folder() unless it names a folder) on the command's own
    // connection.
    bool RunUpload();

    FixedClock clock{kFixedSecond};
    ScopedClockOverride clockOverride{clock};
    Session session;
    RunLedger ledger;
    SpeedLimit speedLimit;
    ScriptedPrompter prompter;
    ServerFolder folder{"17", std::nullopt};
    // The upload RunUpload runs; one transfer, since the scripted peers play one connection.
    UploadPlan plan;
    // Where the last RunUpload sent the files, and whether it made the plan's new folder.
    ServerFolder uploadedTo;
    bool newFolderEntered = false;
    // The body a list query brought back.
    std::optional<std::string> resultText;
    const CommandScope scope{ledger, session, speedLimit};
    FileRecord file;
    Transfer own{scope, file};
    CServiceClient& client = own.client;
    PresenceExchange& presence = own.presence;
    UploadExchange& upload = own.upload;
    QueryExchanges& queries = own.queries;
    DownloadExchange& download = own.download;
    WebHostExchanges& webHost = own.webHost;
    std::unique_ptr<ScriptedPeer> peer;

private:
    TempStream resultsLog_;
};

}  // namespace vlm::test
