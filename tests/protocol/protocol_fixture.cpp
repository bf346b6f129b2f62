#include "protocol_fixture.h"

#include "protocol/md5.h"
#include "protocol/wire_encoding.h"

namespace vlm::test {
namespace {

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

}  // namespace

std::string ExpectedAuthLines(const std::string& login, const std::string& password,
                              int64_t second) {
    const std::string credential = login + ":" + MakeRequestToken(second);
    const Md5Digest inner = Md5Of(password.data(), password.size());
    std::string proofInput(reinterpret_cast<const char*>(inner.data()), inner.size());
    proofInput += credential;
    const Md5Digest proof = Md5Of(proofInput.data(), proofInput.size());
    return "x-vlm-crunchyfrog: Basic " + *Base64EncodeText(credential) + "\r\n" +
           "X-VLM-RATTART: " +
           *Base64EncodeText({reinterpret_cast<const char*>(proof.data()), proof.size()}) + "\r\n";
}

ProtocolTest::ProtocolTest() : log_(std::tmpfile()) {
    worker.SetCredentials("demo", "demo");
    worker.deployment.serviceDomain = "vellumor.example";
    worker.SetDestFolderId("17");
    worker.prompter = &prompter;
    worker.SetResultsLog(log_);
}

ProtocolTest::~ProtocolTest() {
    client.Disconnect();
    if (log_) std::fclose(log_);
}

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
    ReplaceAll(text, "{auth}", ExpectedAuthLines(*worker.loginId, *worker.password));
    return text;
}

std::string ProtocolTest::Status() const {
    int32_t result;
    std::string text;
    worker.GetStatus(result, text);
    return text;
}

std::string ProtocolTest::ResultsLog() const {
    std::string text;
    if (!log_) return text;
    std::rewind(log_);
    char buffer[1024];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, log_)) > 0;) text.append(buffer, n);
    std::fseek(log_, 0, SEEK_END);  // later lines are appended again
    return text;
}

}  // namespace vlm::test
