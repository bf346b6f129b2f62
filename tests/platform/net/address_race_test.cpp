// Connecting to the addresses of a name: the order they are tried in, the race between them
// with the resolver's answer injected, and the reserved names that are never looked up.
#include "platform/net/address_race.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "platform/net/tcp_socket.h"
#include "support/loopback_socket.h"
#include "support/refusing_port.h"

namespace vlm::test {
namespace {

using namespace std::chrono_literals;

// Far beyond the race's stagger: a connect that waited for it would show as a test that takes
// half a minute, never as a pass.
constexpr auto kLongTimeout = 30s;

NetworkAddress Numeric(const std::string& host, uint16_t port) {
    const NameLookup lookup = LookUpName(host, port);
    EXPECT_EQ(lookup.addresses.size(), 1u) << host;
    return lookup.addresses.at(0);
}

// A resolver that answers every name with `addresses`, in this order.
Resolver Answering(std::vector<NetworkAddress> addresses) {
    return [addresses](const std::string&, uint16_t) { return NameLookup{addresses, {}, {}}; };
}

TEST(AddressRace, IPv6ComesFirstAndTheFamiliesTakeTurns) {
    const auto v4a = Numeric("127.0.0.1", 1), v4b = Numeric("127.0.0.2", 1),
               v4c = Numeric("127.0.0.3", 1);
    const auto v6a = Numeric("::1", 1), v6b = Numeric("::2", 1);
    const struct {
        std::vector<NetworkAddress> resolved;
        std::vector<std::string> tried;
    } cases[] = {
        {{v4a, v4b, v6a, v6b}, {"[::1]:1", "127.0.0.1:1", "[::2]:1", "127.0.0.2:1"}},
        {{v4a, v4b, v4c, v6a}, {"[::1]:1", "127.0.0.1:1", "127.0.0.2:1", "127.0.0.3:1"}},
        {{v6a, v6b}, {"[::1]:1", "[::2]:1"}},
        {{v4a}, {"127.0.0.1:1"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> tried;
        for (const auto& address : RaceOrder(c.resolved)) tried.push_back(address.Text());
        EXPECT_EQ(tried, c.tried);
    }
}

// The first address never answers; the second, begun while the first is still pending, wins,
// and the first is given up.
TEST(AddressRace, ASecondAddressWinsWhileTheFirstGetsNoAnswer) {
    const UnansweredPort silent;
    const LoopbackListener answering(Backlog(4));
    TcpSocket socket;
    const auto result = socket.Connect(
        {"upload.example", 80}, kLongTimeout, nullptr,
        Answering({Numeric("127.0.0.1", silent.port()), Numeric("127.0.0.1", answering.port())}));
    ASSERT_EQ(result, TcpSocket::ConnectResult::kConnected);
    const ConnectReport& report = socket.Report();
    ASSERT_NE(report.Winner(), nullptr);
    EXPECT_EQ(report.Winner()->address, answering.address());
    ASSERT_EQ(report.attempts.size(), 2u);
    EXPECT_EQ(report.attempts[0].address, silent.address());
    EXPECT_EQ(report.attempts[0].error, ECANCELED);
    EXPECT_EQ(report.failure, ConnectFailure::kNone);
    EXPECT_TRUE(answering.WaitForConnection(5s));

    // The connection works: bytes reach the listener.
    const UniqueSocket accepted = answering.Accept();
    ASSERT_EQ(socket.Send("x", 1), 1);
    char got = 0;
    EXPECT_EQ(ReceiveSome(accepted.Get(), &got, 1), 1);
    EXPECT_EQ(got, 'x');
}

// A refusal hands over to the next address at once; when every address fails, each is told.
TEST(AddressRace, EveryAddressIsTriedAndEachFailureTold) {
    const RefusingPort refusingA, refusingB;
    const LoopbackListener answering(Backlog(4));
    TcpSocket socket;
    const auto refusedFirst =
        Answering({Numeric("127.0.0.1", refusingA.port()), Numeric("127.0.0.1", answering.port())});
    ASSERT_EQ(socket.Connect({"upload.example", 80}, kLongTimeout, nullptr, refusedFirst),
              TcpSocket::ConnectResult::kConnected);
    EXPECT_EQ(socket.Report().attempts.at(0).error, ECONNREFUSED);
    EXPECT_EQ(socket.Report().Winner()->address, answering.address());

    const auto allRefuse =
        Answering({Numeric("127.0.0.1", refusingA.port()), Numeric("127.0.0.1", refusingB.port())});
    EXPECT_EQ(socket.Connect({"upload.example", 80}, kLongTimeout, nullptr, allRefuse),
              TcpSocket::ConnectResult::kConnectFailed);
    EXPECT_EQ(socket.LastError(), ECONNREFUSED);
    EXPECT_EQ(socket.Report().failure, ConnectFailure::kRefused);
    EXPECT_EQ(ConnectFailureText(socket.Report()),
              "Connect to upload.example:80 failed: " + refusingA.address() +
                  ": the address refused the connection; " + refusingB.address() +
                  ": the address refused the connection");
}

// Nothing answers: a cancel ends the race long before its time-out, and every attempt is closed.
TEST(AddressRace, ACancelEndsARaceNobodyAnswers) {
    const UnansweredPort silentA, silentB;
    std::atomic<bool> cancelled{false};
    std::thread canceller([&cancelled] {
        std::this_thread::sleep_for(1s);
        cancelled = true;
    });
    TcpSocket socket;
    const auto result = socket.Connect(
        {"upload.example", 80}, kLongTimeout, &cancelled,
        Answering({Numeric("127.0.0.1", silentA.port()), Numeric("127.0.0.1", silentB.port())}));
    canceller.join();
    EXPECT_EQ(result, TcpSocket::ConnectResult::kConnectFailed);
    EXPECT_EQ(socket.LastError(), ECANCELED);
    EXPECT_EQ(socket.Report().failure, ConnectFailure::kCancelled);
    EXPECT_EQ(socket.Report().attempts.size(), 2u);  // the second began while the first waited
}

// A name with many addresses that do not answer: no more than eight are tried at once, so many
// transfers racing them cannot take every descriptor the process has.
TEST(AddressRace, AtMostEightAttemptsAreInFlight) {
    const UnansweredPort silent;
    const std::vector<NetworkAddress> addresses(20, Numeric("127.0.0.1", silent.port()));
    const RaceOutcome outcome = RaceConnect(addresses, 1s, nullptr, 1ms);
    EXPECT_EQ(outcome.socket, kNoSocket);
    EXPECT_EQ(outcome.attempts.size(), kMaxAttemptsInFlight);
    for (const ConnectAttempt& attempt : outcome.attempts) EXPECT_EQ(attempt.error, ETIMEDOUT);

    // An attempt that fails makes room for the next at once.
    const RefusingPort refusing;
    const LoopbackListener answering(Backlog(4));
    std::vector<NetworkAddress> someRefuse(7, Numeric("127.0.0.1", silent.port()));
    someRefuse.push_back(Numeric("127.0.0.1", refusing.port()));
    someRefuse.push_back(Numeric("127.0.0.1", answering.port()));
    const RaceOutcome won = RaceConnect(someRefuse, kLongTimeout, nullptr, 1ms);
    EXPECT_NE(won.socket, kNoSocket);
    if (won.socket != kNoSocket) CloseSocket(won.socket);
    EXPECT_EQ(won.attempts.size(), 9u);
}

TEST(AddressRace, ReservedInvalidNamesAreNeverLookedUp) {
    for (const char* name : {"no-such-host.invalid", "UPLOAD.Invalid", "x.invalid.", "invalid"}) {
        SCOPED_TRACE(name);
        const NameLookup lookup = LookUpName(name, 80);
        EXPECT_TRUE(lookup.addresses.empty());
        EXPECT_EQ(lookup.failure, ConnectFailure::kNameNotFound);
    }
    EXPECT_EQ(LookUpName("::1", 8780).addresses.at(0).Text(), "[::1]:8780");
    EXPECT_TRUE(IsNumericAddress("::1"));
    EXPECT_TRUE(IsNumericAddress("10.0.0.1"));
    EXPECT_FALSE(IsNumericAddress("upload.example"));
}

}  // namespace
}  // namespace vlm::test
