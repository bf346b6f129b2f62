#include "support/protocol_fixture.h"

namespace vlm::test {
namespace {

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

}  // namespace

ProtocolTest::ProtocolTest() {
    worker.SetCredentials("demo", "demo");
    worker.deployment.serviceDomain = "vellumor.example";
    worker.SetDestFolderId("17");
    worker.file.destFolderId = "17";  // the folder of a presence test or upload called directly
    // The scripted peers play one connection; several transfers have tests of their own.
    worker.transfers = 1;
    worker.prompter = &prompter;
    worker.SetResultsLog(resultsLog_.file());
}

ProtocolTest::~ProtocolTest() { client.Disconnect(); }

void ProtocolTest::StartPeer(std::vector<PeerExchange> script) {
    peer = std::make_unique<ScriptedPeer>(std::move(script));
    worker.deployment.serverAddress = peer->address();
}

void ProtocolTest::ConnectTo(std::vector<PeerExchange> script) {
    StartPeer(std::move(script));
    ASSERT_TRUE(client.Connect(worker.deployment.serverAddress));
}

std::string ProtocolTest::Expand(std::string text) const {
    ReplaceAll(text, "{host}", worker.deployment.serverAddress);
    ReplaceAll(text, "{auth}", ExpectedAuthLines(*worker.loginId, *worker.password, kFixedSecond));
    return text;
}

std::string ProtocolTest::Status() const {
    return worker.Snapshot().statusText;
}

}  // namespace vlm::test
