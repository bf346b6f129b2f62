// A node's PostgreSQL failing under it, through a relay that plays the network between them:
// nothing stored is lost, and the node goes on serving.
#include <gtest/gtest.h>

#include <filesystem>

#include "postgres_relay.h"
#include "server/store/postgres_database.h"
#include "server_test_fixture.h"
#include "store_test_fixture.h"

namespace vlm::test {
namespace {

namespace fs = std::filesystem;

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

}  // namespace
}  // namespace vlm::test
