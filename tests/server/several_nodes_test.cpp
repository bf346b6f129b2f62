// Several vlm-server nodes on one PostgreSQL database and one shared data folder, as behind a
// load balancer: uploads through both at once, the quota held across them, a node killed in the
// middle of an upload and the upload completed through the other; and an SQLite store moved to
// PostgreSQL. Each test has a fresh database of the test run's PostgreSQL.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

#include "server_test_fixture.h"
#include "store_test_fixture.h"
#include "support/child_process.h"
#include "support/file_bytes.h"

namespace vlm::test {
namespace {

using namespace std::chrono_literals;

// "digest,size,id;": the offset and id of the partial copy a presence test offers.
struct Offer {
    int64_t offset;
    std::string id;
};
Offer OfferOf(const RawReply& presence) {
    const std::string lupin = presence.Field(kFileHeader).value_or("");
    const size_t sizeAt = lupin.find(',') + 1;
    const size_t idAt = lupin.find(',', sizeAt) + 1;
    return {std::stoll(lupin.substr(sizeAt, idAt - 1 - sizeAt)),
            lupin.substr(idAt, lupin.size() - idAt - 1)};
}

// The options of the first node made on a fresh PostgreSQL database, or on SQLite where
// PostgreSQL is not installed (the test then skips in SetUp).
ServerProcessOptions OnPostgres(ServerProcessOptions options,
                                std::optional<std::string>& database) {
    std::string why;
    if (TestPostgres::Programs(why)) database = TestPostgres::Shared().NewDatabase();
    options.database = database;
    return options;
}

// The data folder the nodes share, made before the first node starts.
struct SharedDataFolder {
    TempFolder shared_{"vlm-nodes"};
};

// Node one is the fixture's `server`, node two another vlm-server on the same database and data
// folder.
class SeveralNodesTest : protected SharedDataFolder, public ServerTest {
protected:
    // `args`: more arguments of both nodes.
    explicit SeveralNodesTest(int64_t quota = 64 << 20, std::vector<std::string> args = {})
        : ServerTest(OnPostgres(WithArgs(StandardOptions(quota), args), database_),
                     shared_.Folder("data")),
          args_(std::move(args)) {}
    void SetUp() override {
        std::string why;
        if (!TestPostgres::Programs(why)) GTEST_SKIP() << why;
        ServerProcessOptions second;
        second.database = database_;
        second.extraArgs = args_;
        other_.emplace(second, server.dataFolder());
        docs_ = FolderId("Docs");
    }
    static ServerProcessOptions WithArgs(ServerProcessOptions options,
                                         const std::vector<std::string>& args) {
        options.extraArgs = args;
        return options;
    }

    // What the client does for a file through `node`: the presence test, then the PUT of what
    // the server lacks (the rest after a partial copy it offers). The final conclusion.
    std::string Upload(const ServerProcess& node, const std::string& name,
                       const std::string& content) const {
        const auto presence = ExchangeWith(node, PresenceRequest(name, content, docs_), false);
        const auto answer = presence.Field(kConclusionHeader).value_or("");
        if (answer == "ItsHere") return "ItsHere";
        if (answer == "Resume") {
            const Offer offer = OfferOf(presence);
            return ExchangeWith(node,
                                PutRequest(name, content.substr(offer.offset), docs_,
                                           HeaderLine(kRestartHeader, std::to_string(offer.offset) +
                                                                          "," + offer.id + ";")))
                .Field(kConclusionHeader)
                .value_or("no reply");
        }
        return ExchangeWith(node, PutRequest(name, content, docs_))
            .Field(kConclusionHeader)
            .value_or("no reply");
    }

    static inline std::optional<std::string> database_;
    const std::vector<std::string> args_;
    std::optional<ServerProcess> other_;
    int64_t docs_ = 0;
};

// Both nodes upload the same tree into one folder at the same moment, in opposite orders, so
// that they meet on every name: each file ends up stored once and whole, and a re-run through
// either node finds every file the other stored.
TEST_F(SeveralNodesTest, UploadsThroughBothAtOnceLeaveOneWholeFileEachThatBothMatch) {
    std::vector<std::pair<std::string, std::string>> files;
    for (int i = 0; i < 24; ++i) {
        files.emplace_back("f" + std::to_string(i) + ".bin",
                           PatternBytes(1000 + (i * 7919) % 300000, static_cast<unsigned char>(i)));
    }
    std::atomic<int> failures{0};
    auto uploadAll = [&](const ServerProcess& node, bool reverse) {
        for (size_t k = 0; k < files.size(); ++k) {
            const auto& [name, content] = files[reverse ? files.size() - 1 - k : k];
            const std::string outcome = Upload(node, name, content);
            if (outcome != "OK" && outcome != "ItsHere") {
                ++failures;
                ADD_FAILURE() << name << ": " << outcome;
            }
        }
    };
    std::thread first([&] { uploadAll(server, false); });
    std::thread second([&] { uploadAll(*other_, true); });
    first.join();
    second.join();
    EXPECT_EQ(failures, 0);

    for (const ServerProcess* node : {&server, &*other_}) {
        for (const auto& [name, content] : files) {
            EXPECT_EQ(Upload(*node, name, content), "ItsHere") << name;
        }
        EXPECT_EQ(
            ExchangeWith(*node, ScriptHead("GET", "FolderFileCount",
                                           HeaderLine(kFolderIdHeader, std::to_string(docs_))))
                .Field(kConclusionHeader),
            "OK," + std::to_string(files.size()));
    }
    for (const auto& [name, content] : files) EXPECT_EQ(Stored(name), content) << name;
    EXPECT_EQ(BlobCount(), static_cast<int>(files.size()));
}

class SeveralNodesQuotaTest : public SeveralNodesTest {
protected:
    SeveralNodesQuotaTest() : SeveralNodesTest(100000) {}
};

// Ten uploads of 15,000 bytes to a 100,000-byte account, half through each node, all under way
// at once: exactly six fit, whichever node they reached.
TEST_F(SeveralNodesQuotaTest, TheQuotaHoldsAcrossNodesUnderConcurrentUploads) {
    const std::string content = PatternBytes(15000);
    std::vector<std::unique_ptr<RawHttpConnection>> uploads;
    std::vector<std::string> requests;
    for (int i = 0; i < 10; ++i) {
        const ServerProcess& node = i % 2 ? *other_ : server;
        uploads.push_back(std::make_unique<RawHttpConnection>(node.uploadPort()));
        requests.push_back(PutRequest("u" + std::to_string(i) + ".bin", content, docs_));
        // The head and half of the body: the upload holds its space, or is refused at once.
        ASSERT_TRUE(uploads.back()->Send(requests.back().substr(0, requests.back().size() - 7500)));
    }
    int stored = 0, refused = 0;
    for (size_t i = 0; i < uploads.size(); ++i) {
        uploads[i]->Send(requests[i].substr(requests[i].size() - 7500));  // refused: closed
        const auto reply = uploads[i]->ReadReply();
        ASSERT_TRUE(reply.has_value()) << i;
        const auto conclusion = reply->Field(kConclusionHeader).value_or("");
        stored += conclusion == "OK";
        refused += conclusion == "Error: quota exceeded";
    }
    EXPECT_EQ(stored, 6);
    EXPECT_EQ(refused, 4);
    EXPECT_EQ(Query("FolderFileCount", docs_).Field(kQuotaHeader), "100000,90000");
}

// A node dies with SIGKILL while a file streams in: the client's next try, through the other
// node, resumes from what the dead node had recorded and completes the file byte-identical.
TEST_F(SeveralNodesTest, ANodeKilledMidUploadIsCompletedThroughTheOther) {
    const std::string content = PatternBytes(3 << 20, 9);
    const std::string request = PutRequest("big.bin", content, docs_);
    const size_t head = request.size() - content.size();
    RawHttpConnection connection(server.uploadPort());
    ASSERT_TRUE(connection.Send(request.substr(0, head + (1 << 20))));
    // An upload records what arrived every couple of seconds, at its next bytes.
    std::this_thread::sleep_for(2500ms);
    ASSERT_TRUE(connection.Send(request.substr(head + (1 << 20), 64 << 10)));
    ASSERT_TRUE(WaitFor([&] {
        return server.PartialCopySize(kLogin, "Docs", "big.bin").value_or(0) >= (1 << 20);
    }));
    server.Crash();

    // The dead node's hold on the name lapses; the presence test waits for it.
    const auto presence = ExchangeWith(*other_, PresenceRequest("big.bin", content, docs_), false);
    ASSERT_EQ(presence.Field(kConclusionHeader), "Resume");
    EXPECT_GE(OfferOf(presence).offset, 1 << 20);
    EXPECT_EQ(Upload(*other_, "big.bin", content), "OK");
    EXPECT_EQ(Stored("big.bin"), content);
    EXPECT_FALSE(server.PartialCopySize(kLogin, "Docs", "big.bin").has_value());
}

// The two nodes behind a real load balancer (HAProxy, TCP mode, the PROXY line on), which
// connects to them from 127.0.0.9, their only trusted balancer.
class BalancerTest : public SeveralNodesTest {
protected:
    BalancerTest()
        : SeveralNodesTest(64 << 20, {"--trusted-proxy", "127.0.0.9", "--max-per-address", "4",
                                      "--head-timeout", "60"}) {}
    void SetUp() override {
        SeveralNodesTest::SetUp();
        if (IsSkipped()) return;
        if (::access(kHaproxy, X_OK) != 0) {
            GTEST_SKIP() << "HAProxy is not installed (" << kHaproxy
                         << "); scripts/setup installs the package haproxy";
        }
        port_ = FreePort();
        const std::string config = shared_ / "haproxy.cfg";
        WriteFileBytes(config,
                       "global\n    maxconn 200\n"
                       "defaults\n    mode tcp\n    timeout connect 5s\n"
                       "    timeout client 60s\n    timeout server 60s\n"
                       "frontend upload\n    bind 127.0.0.1:" +
                           std::to_string(port_) +
                           "\n    default_backend nodes\n"
                           "backend nodes\n    balance roundrobin\n"
                           "    server one 127.0.0.1:" +
                           std::to_string(server.uploadPort()) +
                           " send-proxy source 127.0.0.9\n"
                           "    server two 127.0.0.1:" +
                           std::to_string(other_->uploadPort()) + " send-proxy source 127.0.0.9\n");
        balancer_.emplace(kHaproxy, std::vector<std::string>{"-db", "-f", config},
                          std::map<std::string, std::string>{}, "");
        ASSERT_TRUE(WaitFor([&] {
            try {
                return RawHttpConnection(port_).Send("");
            } catch (const std::runtime_error&) {
                return false;  // not listening yet
            }
        })) << balancer_->Err();
    }
    static uint16_t FreePort() {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        ::close(fd);
        return ntohs(address.sin_port);
    }
    // One exchange through the balancer from `client`.
    RawReply Through(const std::string& request, const char* client, bool withBody = true) const {
        RawHttpConnection connection(port_, client);
        EXPECT_TRUE(connection.Send(request));
        return connection.ReadReply(withBody).value_or(RawReply{});
    }
    std::string Logs() const { return server.Log() + other_->Log(); }

    static constexpr char kHaproxy[] = "/usr/sbin/haproxy";
    uint16_t port_ = 0;
    std::optional<ChildProcess> balancer_;
};

TEST_F(BalancerTest, AnUploadCutThroughTheBalancerResumesThroughIt) {
    const std::string content = PatternBytes(100000, 4);
    for (const ServerProcess* node : {&server, &*other_}) {
        ASSERT_TRUE(node->SetSwitches("cut-put-after=30000&cut-put-count=1"));
    }
    {
        RawHttpConnection cut(port_, kOtherClient);
        ASSERT_TRUE(cut.Send(PutRequest("r.bin", content, docs_)));
        EXPECT_FALSE(cut.ReadReply().has_value());
    }
    ASSERT_TRUE(WaitFor([&] { return server.PartialCopySize(kLogin, "Docs", "r.bin") == 30000; }));
    for (const ServerProcess* node : {&server, &*other_}) ASSERT_TRUE(node->SetSwitches("reset"));

    const auto presence = Through(PresenceRequest("r.bin", content, docs_), kOtherClient, false);
    ASSERT_EQ(presence.Field(kConclusionHeader), "Resume");
    const Offer offer = OfferOf(presence);
    EXPECT_EQ(offer.offset, 30000);
    EXPECT_EQ(Through(PutRequest("r.bin", content.substr(30000), docs_,
                                 HeaderLine(kRestartHeader, "30000," + offer.id + ";")),
                      kOtherClient)
                  .Field(kConclusionHeader),
              "OK");
    EXPECT_EQ(Stored("r.bin"), content);
    // The nodes saw the client, never the balancer.
    EXPECT_EQ(Count(Logs(), " upload 127.0.0.2 PUT "), 2u) << Logs();
    EXPECT_EQ(Count(Logs(), " upload 127.0.0.9 "), 0u) << Logs();
}

// The per-address share is the client's, not the balancer's: one client filling its share
// through the balancer leaves room for another.
TEST_F(BalancerTest, EachClientHasItsOwnShareThroughTheBalancer) {
    std::vector<std::unique_ptr<RawHttpConnection>> silent;
    for (int i = 0; i < 8; ++i) {  // four on each node, the client's whole share there
        silent.push_back(std::make_unique<RawHttpConnection>(port_, "127.0.0.3"));
    }
    // Once the nodes have read the balancer's PROXY lines, the client's next one is refused.
    EXPECT_TRUE(WaitFor(
        [&] { return Through(ScriptHead("GET", "TestId", ""), "127.0.0.3").status == 503; }));
    EXPECT_EQ(Through(ScriptHead("GET", "TestId", ""), kOtherClient).Field(kConclusionHeader),
              "successful login");
    EXPECT_GE(Count(Logs(),
                    " 127.0.0.3 refused: already 4 connections from 127.0.0.3 (through "
                    "127.0.0.9)"),
              1u)
        << Logs();
}

// A PROXY line is believed only from a trusted balancer, and a trusted balancer must send one.
TEST_F(BalancerTest, APROXYLineCountsOnlyFromTheTrustedBalancer) {
    const auto forged = ExchangeWith(
        server, "PROXY TCP4 192.0.2.1 127.0.0.1 5000 80\r\n" + ScriptHead("GET", "TestId", ""));
    EXPECT_EQ(forged.status, 400);
    RawHttpConnection bare(server.uploadPort(), "127.0.0.9");
    ASSERT_TRUE(bare.Send(ScriptHead("GET", "TestId", "")));
    const auto reply = bare.ReadReply();
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->status, 400);
    EXPECT_EQ(reply->Field(kConclusionHeader),
              "Error: the balancer sent no PROXY line before the request");
    EXPECT_EQ(Count(server.Log(), "192.0.2.1"), 0u) << server.Log();
}

// An SQLite store with a stored file, a partial copy and a log line, moved to PostgreSQL by
// import-sqlite: the counts are checked and printed, a second import into the now full database
// is refused, and a server on PostgreSQL serves what the SQLite one held, by the same ids.
using ImportSqliteTest = ServerTest;

TEST_F(ImportSqliteTest, CopiesEverythingWithItsIdsAndChecksTheCounts) {
    std::optional<std::string> database;
    TakeTestDatabase(StoreKind::kPostgres, database);
    if (IsSkipped()) return;
    const int64_t docs = FolderId("Docs");
    const std::string stored = PatternBytes(5000), cut = PatternBytes(8000, 5);
    ASSERT_EQ(Put("a.bin", stored, docs).Field(kConclusionHeader), "OK");
    const std::string fileId = FileId("a.bin");
    ASSERT_TRUE(server.SetSwitches("cut-put-after=3000&cut-put-count=1"));
    RawHttpConnection(server.uploadPort()).Send(PutRequest("cut.bin", cut, docs));
    ASSERT_TRUE(WaitFor([&] { return server.PartialCopySize(kLogin, "Docs", "cut.bin") == 3000; }));
    ASSERT_EQ(Query("WTLG", 0, HeaderLine(kLogTextHeader, "a line")).Field(kConclusionHeader),
              "OK");
    ASSERT_EQ(server.Stop(), 0);

    TempFolder target("vlm-import");
    const std::vector<std::string> import{"--data",  target.path(),   "--database",
                                          *database, "import-sqlite", server.dataFolder()};
    {
        ChildProcess run(ServerProcess::Program(), import, {}, "");
        EXPECT_EQ(run.Wait(60s), 0) << run.Err();
        EXPECT_EQ(run.Out(), "copied from " + server.dataFolder() +
                                 ": 1 accounts, 4 folders, 1 files, 1 partial copies, 1 log "
                                 "lines, 8000 bytes; the counts match\n");
    }
    {
        ChildProcess again(ServerProcess::Program(), import, {}, "");
        EXPECT_EQ(again.Wait(60s), 1);
        EXPECT_NE(again.Err().find("holds accounts already"), std::string::npos) << again.Err();
    }

    ServerProcessOptions onPostgres;
    onPostgres.database = database;
    ServerProcess moved(onPostgres, target.path());
    EXPECT_EQ(moved.FolderId(kLogin, "Docs"), docs);
    EXPECT_EQ(moved.StoredFile(kLogin, "Docs", "a.bin"), stored);
    EXPECT_EQ(moved.PartialCopySize(kLogin, "Docs", "cut.bin"), 3000);
    EXPECT_EQ(moved.AccountLog(kLogin), std::vector<std::string>{"a line"});
    // The account's bytes and the folders' file names came across with their rows.
    EXPECT_EQ(moved.RunCommand({"check"}), 0) << moved.Log();
    const std::string list =
        ExchangeWith(moved, ScriptHead("GET", "FolderFileList",
                                       HeaderLine(kFolderIdHeader, std::to_string(docs))))
            .body;
    EXPECT_NE(list.find("," + fileId + ";a.bin\r\n"), std::string::npos) << list;
    const auto presence = ExchangeWith(moved, PresenceRequest("cut.bin", cut, docs), false);
    ASSERT_EQ(presence.Field(kConclusionHeader), "Resume");
    const Offer offer = OfferOf(presence);
    EXPECT_EQ(ExchangeWith(moved, PutRequest("cut.bin", cut.substr(3000), docs,
                                             HeaderLine(kRestartHeader, "3000," + offer.id + ";")))
                  .Field(kConclusionHeader),
              "OK");
    EXPECT_EQ(moved.StoredFile(kLogin, "Docs", "cut.bin"), cut);
}

// The store moves to PostgreSQL in its own data folder: not while its server runs, nor while a
// server runs on the target database; then the folder is PostgreSQL's, which an SQLite server
// refuses, and a PostgreSQL server serves the file from it.
TEST_F(ImportSqliteTest, MovesTheStoreInItsOwnFolderOnceNoServerRunsThere) {
    std::optional<std::string> database;
    TakeTestDatabase(StoreKind::kPostgres, database);
    if (IsSkipped()) return;
    const std::string content = PatternBytes(5000);
    ASSERT_EQ(Put("a.bin", content, FolderId("Docs")).Field(kConclusionHeader), "OK");
    const std::string folder = server.dataFolder();
    // Expecting the refusal when one is given.
    auto import = [&](const std::string& refusal) {
        ChildProcess run(ServerProcess::Program(),
                         {"--data", folder, "--database", *database, "import-sqlite", folder}, {},
                         "");
        const int status = run.Wait(60s);
        if (!refusal.empty()) {
            EXPECT_EQ(status, 1);
            EXPECT_NE(run.Err().find(refusal), std::string::npos) << run.Err();
        } else {
            EXPECT_EQ(status, 0) << run.Err();
        }
    };
    import("a vlm-server serves " + folder);
    ASSERT_EQ(server.Stop(), 0);
    {
        TempFolder elsewhere("vlm-import");
        ServerProcessOptions onTarget;
        onTarget.database = database;
        const ServerProcess running(onTarget, elsewhere.path());
        import("a vlm-server serves the target database");
    }
    import("");

    EXPECT_THROW(server.Restart(), std::runtime_error) << "an SQLite server took the folder";
    EXPECT_NE(server.Log().find("belongs to a PostgreSQL store"), std::string::npos)
        << server.Log();
    ServerProcessOptions onPostgres;
    onPostgres.database = database;
    const ServerProcess moved(onPostgres, folder);
    EXPECT_TRUE(moved.StoredFile(kLogin, "Docs", "a.bin") == content);
}

}  // namespace
}  // namespace vlm::test
