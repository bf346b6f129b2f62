// The bounds of vlm-server's encrypted listener, which must hold as the plain one's do: one
// client address flooding it with silent connections delays no other client (a connection over
// a limit is refused before its handshake), the head deadline counts from the connection and
// holds inside a TLS record that trickles in, and the interim replies travel inside TLS.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "server_test_fixture.h"
#include "support/raw_tls_connection.h"
#include "support/test_certificates.h"

namespace vlm::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Made before the server starts, which serves with them.
struct ServerCertificates {
    TempFolder folder_{"vlm-tls"};
    CertificateFiles tls_ = MakeCertificates(folder_.path(), "server");
};

class TlsBoundsTest : protected ServerCertificates, public ServerTest {
protected:
    explicit TlsBoundsTest(std::vector<std::string> args)
        : ServerTest(WithTls(tls_, std::move(args))) {}

    static ServerProcessOptions WithTls(const CertificateFiles& files,
                                        std::vector<std::string> args) {
        auto options = StandardOptions();
        options.extraArgs = {"--tls-cert", files.certificateFile, "--tls-key", files.keyFile};
        options.extraArgs.insert(options.extraArgs.end(), args.begin(), args.end());
        return options;
    }

    std::unique_ptr<RawTlsConnection> Connect(std::chrono::milliseconds pause = 0ms) const {
        return std::make_unique<RawTlsConnection>(server.uploadPort(), tls_.caFile, nullptr, pause);
    }
};

class TlsFloodTest : public TlsBoundsTest {
protected:
    // The default head deadline (5 s) and per-address share (32).
    TlsFloodTest() : TlsBoundsTest({}) {}
};

// Hundreds of connections from one address that never begin their handshake: the address's
// share of them waits out the head deadline, the rest are refused at once, without a handshake
// each on the threads that serve everybody; another client is served meanwhile.
TEST_F(TlsFloodTest, SilentConnectionsFromOneAddressDelayNoOtherClient) {
    constexpr int kFlood = 600;
    constexpr int kShare = 32;
    std::vector<std::unique_ptr<RawHttpConnection>> flood;
    for (int i = 0; i < kFlood; ++i) {
        flood.push_back(std::make_unique<RawHttpConnection>(server.uploadPort(), kOtherClient));
    }
    const auto start = Clock::now();
    const auto client = Connect();
    ASSERT_TRUE(client->Send(ScriptHead("GET", "TestId", "")));
    const auto reply = client->ReadReply();
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->Field(kConclusionHeader), "successful login");
    // Answered before a single connection of the flood could have been dropped for its silence.
    EXPECT_LT(Clock::now() - start, 4s);

    for (auto& connection : flood) EXPECT_TRUE(connection->WaitForClose());
    const std::string log = server.Log();
    EXPECT_EQ(Count(log, std::string(kOtherClient) + " refused: already 32 connections"),
              static_cast<size_t>(kFlood - kShare));
    EXPECT_EQ(Count(log, std::string(kOtherClient) + " TLS handshake failed"),
              static_cast<size_t>(kShare));
}

class TlsHeadDeadlineTest : public TlsBoundsTest {
protected:
    TlsHeadDeadlineTest() : TlsBoundsTest({"--head-timeout", std::to_string(kHeadSeconds)}) {}
    static constexpr int kHeadSeconds = 4;
};

// A whole request head in one TLS record, its bytes sent one by one: the record would take half
// a minute, every byte comes long before the receive time-out, and the deadline ends it all the
// same.
TEST_F(TlsHeadDeadlineTest, AHeadTrickledInsideOneRecordEndsAtTheDeadline) {
    const auto start = Clock::now();
    const auto connection = Connect();
    const std::string record = connection->Seal(ScriptHead("GET", "TestId", ""));
    std::atomic<bool> answered{false};
    std::thread trickle([&] {
        for (size_t i = 0; i < record.size() && !answered; ++i) {
            if (!connection->SendEncrypted(record.substr(i, 1))) return;
            std::this_thread::sleep_for(100ms);
        }
    });
    const auto reply = connection->ReadReply(false);
    const auto took = Clock::now() - start;
    answered = true;
    trickle.join();
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->status, 408);
    EXPECT_GT(took, std::chrono::seconds(kHeadSeconds) - 100ms);
    EXPECT_LT(took, std::chrono::seconds(kHeadSeconds) + 4s);
    EXPECT_TRUE(connection->WaitForClose());
}

// The handshake is part of the first head's time: a client that spends most of it on a late
// handshake has only the rest for its head.
TEST_F(TlsHeadDeadlineTest, TheHandshakeCountsAgainstTheFirstHead) {
    const auto start = Clock::now();
    const auto connection = Connect(std::chrono::milliseconds(kHeadSeconds * 1000 * 5 / 8));
    const std::string head = ScriptHead("GET", "TestId", "");
    ASSERT_TRUE(connection->Send(head.substr(0, head.size() / 2)));
    const auto reply = connection->ReadReply(false);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->status, 408);
    // A deadline counted from the handshake's end would come 5/8 of it later.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(kHeadSeconds) + 1s);
}

class TlsInterimTest : public TlsBoundsTest {
protected:
    TlsInterimTest() : TlsBoundsTest({"--interim-continue", "2"}) {}
};

TEST_F(TlsInterimTest, InterimRepliesTravelInsideTls) {
    const auto connection = Connect();
    ASSERT_TRUE(connection->Send(PutRequest("x.txt", "abc", FolderId("Docs"))));
    for (int i = 0; i < 2; ++i) {
        const auto interim = connection->ReadReply(false);
        ASSERT_TRUE(interim.has_value());
        EXPECT_EQ(interim->header, "HTTP/1.1 100 Continue\r\n\r\n");
    }
    const auto final = connection->ReadReply(false);
    ASSERT_TRUE(final.has_value());
    EXPECT_EQ(final->Field(kConclusionHeader), "OK");
    EXPECT_EQ(Stored("x.txt"), "abc");
}

}  // namespace
}  // namespace vlm::test
