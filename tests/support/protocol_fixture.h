#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "protocol/service_client.h"
#include "support/password_proof.h"
#include "support/request_head.h"
#include "support/scripted_peer.h"
#include "support/scripted_prompter.h"
#include "support/temp_stream.h"
#include "worker/transfer.h"
#include "worker/transfer_worker.h"

namespace vlm::test {

// The tests of this folder state the exact bytes the client must send as literal text
// ("X-VLM-BLACMANGE: 17\r\n"), never through the header catalogue the client itself uses: they
// are its independent oracle. ExpectedRequestHead writes the common part of a request head out
// the same way, and ExpectedAuthLines computes the login lines from their definition.

// Every request of these tests is built in this second, so its token and proof are fixed.
inline constexpr int64_t kFixedSecond = 1157000000;

// The real client over loopback against a scripted peer: the worker's own connection, with the
// worker's credentials, domain and destination set, a scripted prompter and a results log in a
// temporary file.
class ProtocolTest : public ::testing::Test {
protected:
    ProtocolTest();
    ~ProtocolTest() override;

    // Starts the peer and points the worker's server address at it.
    void StartPeer(std::vector<PeerExchange> script);
    // The same, then connects the client.
    void ConnectTo(std::vector<PeerExchange> script);
    // `text` with "{host}" replaced by the server address and "{auth}" by the expected
    // authentication lines of the worker's credentials.
    std::string Expand(std::string text) const;
    std::string Status() const;
    // The server folder the worker's commands name.
    ServerFolder Folder() const { return {worker.destFolderId, worker.folderName}; }
    std::string ResultsLog() const { return resultsLog_.Text(); }
    bool Flag(uint32_t flag) const { return (client.m_dwFlags & flag) != 0; }

    FixedClock clock{kFixedSecond};
    ScopedClockOverride clockOverride{clock};
    CTransferWorker worker;
    ScriptedPrompter prompter;
    Transfer own{worker};
    CServiceClient& client = own.client;
    std::unique_ptr<ScriptedPeer> peer;

private:
    TempStream resultsLog_;
};

}  // namespace vlm::test
