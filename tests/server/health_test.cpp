// GET /healthz on the web port, for a load balancer: 200 while the database and the data folder
// answer, 503 with the reason while one does not.
#include <gtest/gtest.h>

#include <filesystem>

#include "server_test_fixture.h"

namespace vlm::test {
namespace {

using HealthTest = ServerTest;

RawReply Health(const ServerProcess& node) {
    RawHttpConnection connection(node.webPort());
    EXPECT_TRUE(connection.Send("GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    return connection.ReadReply().value_or(RawReply{});
}

TEST_F(HealthTest, SaysOkWhileTheStoreAnswersAndWhyNotWhileItDoesNot) {
    const auto healthy = Health(server);
    EXPECT_EQ(healthy.status, 200);
    EXPECT_EQ(healthy.body, "ok\n");

    const std::filesystem::path blobs = std::filesystem::path(server.dataFolder()) / "blobs";
    std::filesystem::rename(blobs, blobs.string() + ".away");
    const auto sick = Health(server);
    EXPECT_EQ(sick.status, 503);
    EXPECT_EQ(sick.body.rfind("data folder: " + blobs.string(), 0), 0u) << sick.body;

    std::filesystem::rename(blobs.string() + ".away", blobs);
    EXPECT_EQ(Health(server).status, 200);
}

}  // namespace
}  // namespace vlm::test
