#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "protocol/service_client.h"
#include "support/scripted_peer.h"
#include "support/scripted_prompter.h"
#include "worker/transfer_worker.h"

namespace vlm::test {

// Every request of these tests is built in this second, so its token and proof are fixed.
inline constexpr int64_t kFixedSecond = 1157000000;

// The two authentication lines for `login` and `password` at `second`, computed from their
// definition: the credential text "login:token" in Base64, and the proof
// MD5(MD5(password) + credential) in Base64.
std::string ExpectedAuthLines(const std::string& login, const std::string& password,
                              int64_t second = kFixedSecond);

// The real client over loopback against a scripted peer, with the worker's credentials, domain
// and destination set, a scripted prompter and a results log in a temporary file.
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
    std::string ResultsLog() const;
    bool Flag(uint32_t flag) const { return (client.m_dwFlags & flag) != 0; }

    FixedClock clock{kFixedSecond};
    ScopedClockOverride clockOverride{clock};
    CTransferWorker worker;
    ScriptedPrompter prompter;
    CServiceClient client{worker};
    std::unique_ptr<ScriptedPeer> peer;

private:
    std::FILE* log_;
};

}  // namespace vlm::test
