// Connect and Disconnect: the status lines, the retry dialogue and the flag word.
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/loopback_socket.h"
#include "support/protocol_fixture.h"
#include "support/refusing_port.h"

namespace vlm::test {
namespace {

using Connection = ProtocolTest;

TEST_F(Connection, ConnectsAndNamesTheServiceDomain) {
    StartPeer({});
    // The status names the service domain, not the loopback address actually dialled.
    EXPECT_TRUE(client.Connect(session.settings.serverAddress));
    EXPECT_NE(client.m_pSocket, nullptr);
    // After a fresh connect the flag word holds exactly FLAG_CONNECTED.
    EXPECT_EQ(client.m_dwFlags, CServiceClient::FLAG_CONNECTED);
    EXPECT_EQ(Status(), "Connected to vellumor.example");
    EXPECT_TRUE(prompter.Prompts().empty());
}

TEST_F(Connection, ConnectsByHostName) {
    // "localhost" may resolve to ::1 first; the peer listens on 127.0.0.1 only.
    StartPeer({});
    EXPECT_TRUE(client.Connect("localhost:" + std::to_string(peer->port())));
}

TEST_F(Connection, AlreadyConnectedKeepsTheSocket) {
    ConnectTo({});
    const auto* first = client.m_pSocket.get();
    // A second Connect returns true on the existing socket and only changes the status text.
    EXPECT_TRUE(client.Connect(session.settings.serverAddress));
    EXPECT_EQ(client.m_pSocket.get(), first);
    EXPECT_EQ(Status(), "Already connected to vellumor.example");
}

TEST_F(Connection, DisconnectClearsOnlyTheConnectionFlags) {
    ConnectTo({});
    // Bit 2 stands for a flag Disconnect does not own; it must survive while FLAG_CONNECTED and
    // FLAG_CLOSE are cleared.
    client.m_dwFlags |= CServiceClient::FLAG_CLOSE | 2;
    ledger.SetStatusText("before");
    EXPECT_TRUE(client.Disconnect());
    EXPECT_EQ(client.m_pSocket, nullptr);
    EXPECT_EQ(client.m_dwFlags, 2u);
    EXPECT_EQ(Status(), "before");
}

TEST_F(Connection, DisconnectWithoutSocketChangesNothing) {
    client.m_dwFlags = 2;
    // With no socket, Disconnect reports false and leaves every flag as it was.
    EXPECT_FALSE(client.Disconnect());
    EXPECT_EQ(client.m_dwFlags, 2u);
}

TEST_F(Connection, RetryDialogueAnsweredYesThenNo) {
    RefusingPort refusing;
    // Yes leads to one more attempt and No ends it, so two attempts give two identical questions.
    prompter.SetAnswers({true, false});
    EXPECT_FALSE(client.Connect(refusing.address()));

    const std::string failure =
        "Connect to " + refusing.address() + " failed: the address refused the connection";
    const auto prompts = prompter.Prompts();
    ASSERT_EQ(prompts.size(), 2u);
    for (const auto& p : prompts) {
        EXPECT_TRUE(p.question);
        EXPECT_EQ(p.caption, "Vellumor Upload");
        EXPECT_EQ(p.text, "Connect to vellumor.example failed. Retry?");
        EXPECT_EQ(p.detail, failure);
    }
    // The status keeps the last failure's wording, which is also the questions' detail.
    EXPECT_EQ(Status(), failure);
    EXPECT_EQ(client.m_pSocket, nullptr);
    EXPECT_EQ(client.m_dwFlags & CServiceClient::FLAG_CONNECTED, 0u);
    // False here confirms that the failed attempts left no socket behind.
    EXPECT_FALSE(client.Disconnect());
}

TEST_F(Connection, UnusableAddressesGoThroughTheDialogue) {
    // In order: a port above 65535, an empty host, a port that is not a number, and an unclosed
    // IPv6 bracket.
    for (const char* address : {"127.0.0.1:99999", ":80", "127.0.0.1:http", "[::1"}) {
        SCOPED_TRACE(address);
        EXPECT_FALSE(client.Connect(address));
        EXPECT_EQ(Status(), std::string("Connect to ") + address +
                                " failed: the address is not [https://|http://]HOST[:PORT]");
    }
    // Four prompts for four addresses: with no answers scripted, each address is asked about once
    // and not retried.
    EXPECT_EQ(prompter.Prompts().size(), 4u);
}

// Each kind of failure: the status and the question's detail name the address tried and the
// reason, in plain words.
TEST_F(Connection, EachFailureNamesTheAddressAndTheReason) {
    // This 500 ms is the figure the "no answer within 500 ms" texts report.
    session.receiveTimeout = std::chrono::milliseconds(500);
    const RefusingPort refusing;
    const UnansweredPort silent;
    const RefusingPort speechless(true);  // takes the connection and never says a word
    const struct {
        std::string address;
        std::string says;
    } cases[] = {
        {refusing.address(), refusing.address() + " failed: the address refused the connection"},
        {"no-such-host.invalid:8780",
         "no-such-host.invalid:8780 failed: the name could not be found"},
        {"http://no-such-host.invalid",
         "no-such-host.invalid:80 failed: the name could not be found"},
        {silent.address(), silent.address() + " failed: no answer within 500 ms"},
        {"https://" + silent.address(), silent.address() + " failed: no answer within 500 ms"},
        {"https://" + speechless.address(),
         speechless.address() + " failed: no answer within 500 ms"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_FALSE(client.Connect(c.address));
        EXPECT_EQ(Status(), "Connect to " + c.says);
        ASSERT_FALSE(prompter.Prompts().empty());
        EXPECT_EQ(prompter.Prompts().back().text, "Connect to vellumor.example failed. Retry?");
        EXPECT_EQ(prompter.Prompts().back().detail, "Connect to " + c.says);
    }
}

TEST_F(Connection, WithoutPrompterTheAnswerIsNo) {
    RefusingPort refusing;
    // Without a front end, no question can be asked, so the failure is taken as a No and not
    // retried.
    ledger.SetFrontEnd(nullptr);
    EXPECT_FALSE(client.Connect(refusing.address()));
    EXPECT_EQ(client.m_pSocket, nullptr);
}

TEST_F(Connection, ConnectThatIsNeverAcceptedTimesOut) {
    session.receiveTimeout = std::chrono::milliseconds(200);
    const UnansweredPort busy;
    // The port never accepts, so the attempt ends at the 200 ms receive time-out and asks once.
    EXPECT_FALSE(client.Connect(busy.address()));
    EXPECT_EQ(prompter.Prompts().size(), 1u);
}

TEST_F(Connection, ACancelEndsAConnectThatIsNeverAccepted) {
    const UnansweredPort busy;
    session.receiveTimeout = std::chrono::seconds(60);
    std::thread canceller([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        // Cancel is called from another thread while Connect is still waiting on the unaccepted
        // port.
        ledger.Cancel();
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(client.Connect(busy.address()));
    canceller.join();
    // Far below the time-out: the cancel, not the time-out, ended the attempt.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_EQ(client.m_pSocket, nullptr);
    EXPECT_TRUE(prompter.Prompts().empty());  // nobody waits for a cancelled command's answer
}

}  // namespace
}  // namespace vlm::test
