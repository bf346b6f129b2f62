#include "platform/deployment_settings.h"

#include <gtest/gtest.h>

#include <string>

#include "support/file_bytes.h"
#include "support/sandbox.h"

namespace vlm {
namespace {

using test::ScopedEnv;
using test::TempFolder;

TEST(DeploymentSettings, DefaultsThenIniThenEnvironmentThenOverrides) {
    TempFolder tmp;
    ScopedEnv s("VELLUMOR_SERVER", nullptr), d("VELLUMOR_DOMAIN", nullptr),
        w("VELLUMOR_WEB_HOST", nullptr);
    auto settings = LoadDeploymentSettings(tmp.path());
    EXPECT_EQ(settings.serverAddress, kDefaultServerAddress);
    EXPECT_EQ(settings.serviceDomain, kDefaultServiceDomain);
    EXPECT_EQ(settings.webHost, kDefaultWebHost);

    test::WriteFileBytes(
        tmp.path() + "/deployment.ini",
        "[Deployment]\nServerAddress=10.0.0.1\nServiceDomain=ini.example\nWebHost=www.ini\n");
    settings = LoadDeploymentSettings(tmp.path());
    EXPECT_EQ(settings.serverAddress, "10.0.0.1");
    EXPECT_EQ(settings.serviceDomain, "ini.example");
    EXPECT_EQ(settings.webHost, "www.ini");

    ScopedEnv s2("VELLUMOR_SERVER", "10.0.0.2:81"), d2("VELLUMOR_DOMAIN", "env.example");
    settings = LoadDeploymentSettings(tmp.path());
    EXPECT_EQ(settings.serverAddress, "10.0.0.2:81");
    EXPECT_EQ(settings.serviceDomain, "env.example");
    EXPECT_EQ(settings.webHost, "www.ini");

    DeploymentOverrides over;
    over.webHost = "127.0.0.1:9000";
    settings = LoadDeploymentSettings(tmp.path(), over);
    EXPECT_EQ(settings.serverAddress, "10.0.0.2:81");
    EXPECT_EQ(settings.webHost, "127.0.0.1:9000");
}

TEST(DeploymentSettings, HostPortTable) {
    const struct {
        const char* in;
        bool ok;
        const char* host;
        uint16_t port;
    } cases[] = {
        {"10.1.2.3", true, "10.1.2.3", 80},
        {"10.1.2.3:8780", true, "10.1.2.3", 8780},
        {"www.example:1", true, "www.example", 1},
        {"host:65535", true, "host", 65535},
        {"host:0", false, "", 0},
        {"host:65536", false, "", 0},
        {"host:", false, "", 0},
        {":80", false, "", 0},
        {"", false, "", 0},
        {"host:8a", false, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        auto hp = ParseHostPort(c.in);
        ASSERT_EQ(hp.has_value(), c.ok);
        if (c.ok) {
            EXPECT_EQ(hp->host, c.host);
            EXPECT_EQ(hp->port, c.port);
        }
    }
}

}  // namespace
}  // namespace vlm
