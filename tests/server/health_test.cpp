// GET /healthz on the web port, for a load balancer: 200 while the database and the data folder
// answer, 503 naming the part that does not, in general words, while one does not; the details
// (the database's reason, the folder's path) go to the server's log only.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "postgres_relay.h"
#include "server_test_fixture.h"
#include "store_test_fixture.h"

namespace vlm::test {
namespace {

using HealthTest = ServerTest;

RawReply Health(const ServerProcess& node) {
    RawHttpConnection connection(node.webPort());
    EXPECT_TRUE(connection.Send("GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    return connection.ReadReply().value_or(RawReply{});
}

TEST_F(HealthTest, SaysOkWhileTheStoreAnswersAndWhichPartIsDownWhileItDoesNot) {
    std::optional<std::string> database;
    TakeTestDatabase(StoreKind::kPostgres, database);
    if (IsSkipped()) return;
    PostgresRelay relay(*database);
    ServerProcessOptions throughRelay = StandardOptions();
    throughRelay.database = relay.Database();
    const ServerProcess onPostgres(throughRelay);

    const std::string blobs = server.dataFolder() + "/blobs", away = blobs + ".away";
    struct Case {
        const char* body;
        const ServerProcess& node;
        std::function<void(bool)> setDown;
        std::string logged;  // a detail the log gives
    } const cases[] = {
        {"storage unavailable\n", server,
         [&](bool down) { std::filesystem::rename(down ? blobs : away, down ? away : blobs); },
         "healthz: storage unavailable: " + blobs},
        {"database unavailable\n", onPostgres, [&](bool down) { relay.SetReachable(!down); },
         "healthz: database unavailable: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        const auto healthy = Health(c.node);
        EXPECT_EQ(healthy.status, 200);
        EXPECT_EQ(healthy.body, "ok\n");

        c.setDown(true);
        const auto sick = Health(c.node);
        EXPECT_EQ(sick.status, 503);
        EXPECT_EQ(sick.body, c.body);
        EXPECT_NE(c.node.Log().find(c.logged), std::string::npos) << c.node.Log();

        c.setDown(false);
        EXPECT_TRUE(WaitFor([&] { return Health(c.node).status == 200; }));
    }
}

}  // namespace
}  // namespace vlm::test
