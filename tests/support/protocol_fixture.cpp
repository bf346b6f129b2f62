/*
 * Prepares each protocol test: credentials, domain, a default destination folder, and a ledger
 * wired to the scripted prompter and a temporary results log. Tests start a scripted peer, drive
 * the client, and compare sent bytes with Expand of literal text, whose "{auth}" lines use the
 * fixed second the clock override pins.
 */
#include "support/protocol_fixture.h"

#include "worker/upload_run.h"

namespace vlm::test {
namespace {

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
    // The search resumes after the inserted text, so a replacement containing `from` is not
    // scanned again.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

}  // namespace

ProtocolTest::ProtocolTest() {
    session.loginId = "demo";
    session.password = "demo";
    session.settings.serviceDomain = "vellumor.example";
    file.destFolderId = "17";  // the folder of a presence test or upload called directly
    ledger.SetFrontEnd(&prompter);
    ledger.SetResultsLog(resultsLog_.file());
}

ProtocolTest::~ProtocolTest() { client.Disconnect(); }

bool ProtocolTest::RunUpload() {
    UploadPlan planned = plan;
    // A plan that makes no new folder and names no destination folder id goes into the fixture's
    // folder.
    if (!planned.newFolder && !planned.destination.destFolderId) planned.destination = folder;
    // The upload writes to the test's results log, as the worker lets it.
    ledger.SetResultsLog(resultsLog_.file());
    UploadRun run(scope, own, std::move(planned));
    const bool uploaded = run.Run();
    uploadedTo = run.Destination();
    newFolderEntered = run.NewFolderEntered();
    return uploaded;
}

void ProtocolTest::StartPeer(std::vector<PeerExchange> script) {
    peer = std::make_unique<ScriptedPeer>(std::move(script));
    session.settings.serverAddress = peer->address();
}

void ProtocolTest::ConnectTo(std::vector<PeerExchange> script) {
    StartPeer(std::move(script));
    // ASSERT_TRUE in a void helper returns only from this helper on failure; the calling test goes
    // on unless it checks for a fatal failure.
    ASSERT_TRUE(client.Connect(session.settings.serverAddress));
}

std::string ProtocolTest::Expand(std::string text) const {
    ReplaceAll(text, "{host}", session.settings.serverAddress);
    ReplaceAll(text, "{auth}",
               ExpectedAuthLines(*session.loginId, *session.password, kFixedSecond));
    return text;
}

std::string ProtocolTest::Status() const { return ledger.Snapshot().statusText; }

}  // namespace vlm::test
