// The worker thread: commands posted and polled as the dialogs do, one at a time, each ending
// disconnected with its outcome published last.
#include <chrono>
#include <thread>

#include "support/played_worker.h"
#include "support/protocol_fixture.h"
#include "support/wait_for.h"

namespace vlm::test {
namespace {

using namespace std::chrono_literals;

// Polls like a dialog's timer (faster) until the posted command has ended.
int32_t Poll(const CTransferWorker& worker) {
    for (int i = 0; i < 2000; ++i) {
        const int32_t result = worker.Snapshot().result;
        if (result != RESULT_BUSY) return result;
        std::this_thread::sleep_for(5ms);
    }
    return RESULT_BUSY;
}

const PeerExchange kAccepted{
    true, {"HTTP/1.1 200 OK\r\nX-VLM-CONCLUSION: successful\r\n\r\n"}, false};

class WorkerThread : public ProtocolTest {
protected:
    void TearDown() override { worker.Stop(); }

    // Starts the worker thread on the fixture's session, folder and prompter.
    void StartWorker() {
        worker.SetSettings(session.settings);
        worker.SetReceiveTimeout(session.receiveTimeout);
        worker.SetCredentials(*session.loginId, *session.password);
        worker.SetDestFolderId(*folder.destFolderId);
        worker.SetPrompter(&prompter);
        worker.Start();
    }

    PlayedWorker worker;
};

TEST_F(WorkerThread, EachCommandOpensItsOwnConnectionAndEndsDisconnected) {
    // Each exchange is played on a connection of its own; both requests arrive complete only
    // when the second command connects anew.
    PeerExchange closing = kAccepted;
    closing.closeAfter = true;
    StartPeer({closing, closing});
    StartWorker();
    for (int i = 0; i < 2; ++i) {
        worker.PostVerifyLogin();
        EXPECT_EQ(Poll(worker), RESULT_SUCCEEDED);
        EXPECT_EQ(worker.GetConclusion(), "successful");
    }
    const auto requests = peer->Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0], requests[1]);
}

// The window changes the proxy setting while a command runs (the version look of a login dialog
// cancelled): the running command keeps the setting it started with, the next one takes the
// new one; no string is written while the worker thread reads it.
TEST_F(WorkerThread, AProxySettingGivenDuringACommandIsTheNextCommands) {
    const std::string version = "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\n1.0.1 ";
    // A plain proxy slow to answer, then the web host reached directly.
    ScriptedPeer proxy({{true, {"", version}, true, 300ms}});
    StartPeer({{true, {version}, true}});
    session.settings.webHost = peer->address();
    session.settings.proxy = proxy.address();
    StartWorker();
    worker.PostGetVersion();
    // Once the command runs, on its way to the proxy.
    ASSERT_TRUE(WaitFor([&] { return !worker.Snapshot().statusText.empty(); }));
    worker.SetProxySetting("none");
    EXPECT_EQ(worker.ProxySetting(), "none");
    EXPECT_EQ(Poll(worker), RESULT_SUCCEEDED);
    worker.PostGetVersion();
    EXPECT_EQ(Poll(worker), RESULT_SUCCEEDED);
    ASSERT_EQ(proxy.Requests().size(), 1u);
    EXPECT_TRUE(proxy.Requests()[0].starts_with("GET http://" + peer->address() +
                                                "/uploadmanager/version.txt HTTP/1.1\r\n"))
        << proxy.Requests()[0];
    ASSERT_EQ(peer->Requests().size(), 1u);
    EXPECT_TRUE(peer->Requests()[0].starts_with("GET /uploadmanager/version.txt HTTP/1.1\r\n"))
        << peer->Requests()[0];
}

TEST_F(WorkerThread, AFailedCommandIsPublishedAsFailed) {
    session.settings.serverAddress = "127.0.0.1:1";
    StartWorker();
    worker.PostFolderList();
    EXPECT_EQ(Poll(worker), RESULT_FAILED);
    ASSERT_EQ(prompter.Prompts().size(), 1u);
    EXPECT_EQ(prompter.Prompts()[0].text, "Connect to vellumor.example failed. Retry?");
}

TEST_F(WorkerThread, AWakeUpWithoutACommandRunsNothing) {
    StartWorker();
    worker.PublishResult(RESULT_SUCCEEDED);
    worker.RequestCancel();  // wakes the thread without a command
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(worker.Result(), RESULT_SUCCEEDED);
    EXPECT_FALSE(worker.PendingCommand());
    // The thread still serves the next real command.
    StartPeer({kAccepted});
    worker.SetSettings(session.settings);
    worker.PostVerifyLogin();
    EXPECT_EQ(Poll(worker), RESULT_SUCCEEDED);
}

TEST_F(WorkerThread, StopAndResetWaitForACommandStuckOnASilentServer) {
    // The server never answers and the time-out is far away: Reset and Stop must break the
    // wait instead of releasing what the command still uses.
    session.receiveTimeout = 60s;
    StartPeer({{true, {}, false}});
    StartWorker();
    worker.PostVerifyLogin();
    std::this_thread::sleep_for(100ms);
    const auto start = std::chrono::steady_clock::now();
    worker.Reset();
    EXPECT_NE(worker.Result(), RESULT_BUSY);
    EXPECT_FALSE(worker.CurrentSession().loginId.has_value());
    worker.Stop();
    EXPECT_FALSE(worker.IsRunning());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
    EXPECT_FALSE(worker.PendingCommand());
}

TEST_F(WorkerThread, StopRightAfterAPostAlwaysEndsTheThread) {
    // However the quit meets the command being taken, the thread ends.
    session.settings.serverAddress = "127.0.0.1:1";
    for (int i = 0; i < 300; ++i) {
        StartWorker();
        worker.PostFolderList();
        if (i % 2) std::this_thread::yield();
        worker.Stop();
        ASSERT_FALSE(worker.IsRunning()) << i;
    }
}

TEST_F(WorkerThread, StopWithoutCommandLeavesTheResult) {
    StartWorker();
    worker.PublishResult(RESULT_SUCCEEDED);
    worker.Stop();
    EXPECT_EQ(worker.Result(), RESULT_SUCCEEDED);
    EXPECT_FALSE(worker.IsRunning());
}

}  // namespace
}  // namespace vlm::test
