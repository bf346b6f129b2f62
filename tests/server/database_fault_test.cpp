// A node's PostgreSQL failing under it, through a relay that plays the network between them:
// nothing stored is lost, and the node goes on serving.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <memory>
#include <vector>

#include "postgres_relay.h"
#include "server/store/postgres_database.h"
#include "server_test_fixture.h"
#include "store_test_fixture.h"

namespace vlm::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Every file and partial copy of the database has its blob in the data folder.
void ExpectEveryRowHasItsBlob(const std::string& database, const std::string& dataFolder) {
    server::PostgresDatabase db(database);
    auto rows = db.Prepare("SELECT name, blob FROM files");
    while (rows.Step()) {
        EXPECT_TRUE(fs::exists(fs::path(dataFolder) / "blobs" / rows.Bytes(1)))
            << rows.Bytes(0) << " names a blob that is gone: " << rows.Bytes(1);
    }
}

// The connection breaks just as the answer to the COMMIT that wrote the file's row comes back:
// the row is there, and so must its blob be. Before, the upload took the lost answer for a
// failure and removed the blob, leaving a stored file whose every download failed.
TEST(DatabaseFaultTest, ACommitWhoseAnswerIsLostLeavesEveryRowWithItsBlob) {
    std::optional<std::string> database;
    TakeTestDatabase(StoreKind::kPostgres, database);
    if (::testing::Test::IsSkipped()) return;
    PostgresRelay relay(*database);
    TempFolder root("vlm-lost-commit");
    ServerProcessOptions options = ServerTest::StandardOptions();
    options.database = relay.Database();
    const ServerProcess node(options, root.Folder("data"));
    const int64_t docs = node.FolderId(kLogin, "Docs").value_or(0);
    const std::string content = PatternBytes(8000, 2);
    struct Case {
        const char* name;
        const char* switches;
        bool unreachable;  // after the loss, until the reply: the outcome can't be asked for
        std::optional<std::string> conclusion;  // none: the connection is cut without a reply
    } const cases[] = {
        {"stored.bin", "reset", false, "OK"},
        {"cut.bin", "cut-put-after=3000&cut-put-count=1", false, std::nullopt},
        {"unknown.bin", "reset", true, "Error: server failure"},
    };
    int lost = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(node.SetSwitches(c.switches));
        relay.LoseCommitAnswerAfter("INSERT INTO files", c.unreachable);
        RawHttpConnection connection(node.uploadPort());
        ASSERT_TRUE(connection.Send(ServerTest::PutRequest(c.name, content, docs)));
        const auto reply = connection.ReadReply();
        relay.SetReachable(true);
        EXPECT_EQ(relay.LostAnswers(), ++lost);
        if (c.conclusion) {
            ASSERT_TRUE(reply.has_value());
            EXPECT_EQ(reply->Field(kConclusionHeader), c.conclusion);
        } else {
            EXPECT_FALSE(reply.has_value());
        }
        ExpectEveryRowHasItsBlob(*database, node.dataFolder());
    }
    EXPECT_TRUE(node.StoredFile(kLogin, "Docs", "stored.bin") == content);
    EXPECT_EQ(node.PartialCopySize(kLogin, "Docs", "cut.bin"), 3000);
    // Committed, though the node could not tell: stored whole all the same.
    EXPECT_TRUE(node.StoredFile(kLogin, "Docs", "unknown.bin") == content);
}

// Rows of uploads in progress: name holds and space reservations.
int64_t Claims(const std::string& database) {
    server::PostgresDatabase db(database);
    auto count = db.Prepare(
        "SELECT (SELECT COUNT(*) FROM upload_names) + (SELECT COUNT(*) FROM reservations)");
    count.Step();
    return count.Int(0);
}

// Two nodes on one PostgreSQL, an upload under way on each; PostgreSQL stops, the clients hang
// up meanwhile (so each node fails to give its claims back), and it starts again. Each file then
// goes through the other node. Before, the nodes kept the rows of their ended uploads for as long
// as they lived: both files were refused with "being uploaded on another connection", on either
// node, after the presence test's whole wait.
TEST(DatabaseRestartTest, APostgresRestartedMidUploadLeavesNoFileRefused) {
    std::string why;
    if (!TestPostgres::Programs(why)) GTEST_SKIP() << why;
    OwnTestPostgres cluster;
    const std::string database = cluster.NewDatabase();
    TempFolder shared("vlm-restart");
    ServerProcessOptions first = ServerTest::StandardOptions();
    first.database = database;
    ServerProcess one(first, shared.Folder("data"));
    ServerProcessOptions second;
    second.database = database;
    ServerProcess two(second, one.dataFolder());
    const int64_t docs = one.FolderId(kLogin, "Docs").value_or(0);
    const std::string content = PatternBytes(200000, 7);
    const ServerProcess* nodes[] = {&one, &two};
    const std::string names[] = {"one.bin", "two.bin"};

    std::vector<std::unique_ptr<RawHttpConnection>> uploads;
    for (int i = 0; i < 2; ++i) {
        const std::string request = ServerTest::PutRequest(names[i], content, docs);
        uploads.push_back(std::make_unique<RawHttpConnection>(nodes[i]->uploadPort()));
        ASSERT_TRUE(uploads.back()->Send(request.substr(0, request.size() - 100000)));
    }
    ASSERT_TRUE(WaitFor([&] { return Claims(database) == 4; })) << "two names, two reservations";
    cluster.Stop();
    uploads.clear();
    for (const ServerProcess* node : nodes) {
        EXPECT_TRUE(WaitFor([&] {
            return node->Log().find("cannot release the name") != std::string::npos;
        })) << node->Log();
    }
    cluster.Start();

    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(
            ServerTest::ExchangeWith(*nodes[1 - i], ServerTest::PutRequest(names[i], content, docs))
                .Field(kConclusionHeader),
            "OK");
        EXPECT_TRUE(one.StoredFile(kLogin, "Docs", names[i]) == content);
    }
    // The reservations of the ended uploads go too, within two heartbeats.
    EXPECT_TRUE(WaitFor([&] { return Claims(database) == 0; }));
}

// Another session holds alice's account row, as a transaction left open by hand would: alice's
// upload waits for it until the lock's time-out pushes it back (503), and meanwhile bob logs in and
// /healthz answers. Before, the node had one connection behind one lock and no time-out: bob's
// login and /healthz waited for as long as the row stayed locked, and so did alice's upload.
TEST(DatabaseLockTest, AnotherAccountAndHealthAreAnsweredWhileAnAccountsRowIsLocked) {
    std::optional<std::string> database;
    TakeTestDatabase(StoreKind::kPostgres, database);
    if (::testing::Test::IsSkipped()) return;
    ServerProcessOptions options = ServerTest::StandardOptions();
    options.accounts.push_back({"bob", "bob's pass", std::nullopt});
    options.database = database;
    const ServerProcess node(options);
    const int64_t docs = node.FolderId(kLogin, "Docs").value_or(0);
    server::PostgresDatabase holder(*database);
    server::PostgresDatabase watcher(*database);
    auto someoneWaits = [&] {
        return watcher
            .Prepare(
                "SELECT 1 FROM pg_locks JOIN pg_stat_activity USING (pid) WHERE NOT granted AND "
                "datname = current_database()")
            .Step();
    };
    auto ready = [](const std::future<RawReply>& reply) {
        return WaitFor([&] { return reply.wait_for(0s) == std::future_status::ready; });
    };

    auto lock = std::make_unique<server::Transaction>(holder);
    holder.Prepare("SELECT 1 FROM accounts WHERE login = ? FOR UPDATE").Bind(1, kLogin).Run();
    auto alice = std::async(std::launch::async, [&] {
        return ServerTest::ExchangeWith(node,
                                        ServerTest::PutRequest("a.bin", PatternBytes(1000), docs));
    });
    ASSERT_TRUE(WaitFor(someoneWaits)) << "alice's upload waits for her row";
    auto bob = std::async(std::launch::async, [&] {
        return ServerTest::ExchangeWith(node, ScriptHead("GET", "TestId", "", "bob", "bob's pass"));
    });
    auto health = std::async(std::launch::async, [&] {
        RawHttpConnection connection(node.webPort());
        EXPECT_TRUE(connection.Send("GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
        return connection.ReadReply().value_or(RawReply{});
    });
    const bool bobAnswered = ready(bob);
    const bool healthAnswered = ready(health);
    const bool alicePushedBack = ready(alice);
    lock.reset();  // every request ends now, whatever the node did

    EXPECT_TRUE(bobAnswered) << "bob's login waited for alice's row";
    EXPECT_TRUE(healthAnswered) << "/healthz waited for alice's row";
    EXPECT_TRUE(alicePushedBack) << "alice's upload waited for her row without end";
    EXPECT_EQ(bob.get().Field(kConclusionHeader), "successful login");
    EXPECT_EQ(health.get().status, 200);
    const RawReply pushedBack = alice.get();
    EXPECT_EQ(pushedBack.status, 503);
    EXPECT_EQ(pushedBack.Field(kConclusionHeader), "Error: the server is busy, try again later");
    EXPECT_EQ(
        ServerTest::ExchangeWith(node, ServerTest::PutRequest("a.bin", PatternBytes(1000), docs))
            .Field(kConclusionHeader),
        "OK")
        << "once the row is free";
}

}  // namespace
}  // namespace vlm::test
