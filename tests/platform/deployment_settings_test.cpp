/*
 * Checks how LoadDeploymentSettings layers its sources and how the address parsers accept or
 * refuse text. The first and last tests load the same temporary folder several times. Each time
 * they add one more source: a deployment.ini, then environment variables through ScopedEnv, then a
 * DeploymentOverrides. They expect each later source to win only for the fields it actually sets.
 * The two table tests run ParseHostPort and ParseServiceAddress over accepted and refused inputs,
 * such as bracketed IPv6 forms, bad ports and control characters, and compare host, port,
 * encryption and host line.
 */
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
    // The three variables are cleared first so that values set in the calling environment cannot
    // take the place of the defaults checked just below.
    ScopedEnv s("VELLUMOR_SERVER", nullptr), d("VELLUMOR_DOMAIN", nullptr),
        w("VELLUMOR_WEB_HOST", nullptr);
    // The folder is empty and no variable is set, so every field must fall back to its kDefault
    // constant.
    auto settings = LoadDeploymentSettings(tmp.path());
    EXPECT_EQ(settings.serverAddress, kDefaultServerAddress);
    EXPECT_EQ(settings.serviceDomain, kDefaultServiceDomain);
    EXPECT_EQ(settings.webHost, kDefaultWebHost);

    // The keys sit under the [Deployment] section, and this file replaces all three defaults at
    // once.
    test::WriteFileBytes(
        tmp.path() + "/deployment.ini",
        "[Deployment]\nServerAddress=10.0.0.1\nServiceDomain=ini.example\nWebHost=www.ini\n");
    settings = LoadDeploymentSettings(tmp.path());
    EXPECT_EQ(settings.serverAddress, "10.0.0.1");
    EXPECT_EQ(settings.serviceDomain, "ini.example");
    EXPECT_EQ(settings.webHost, "www.ini");

    // Only the server and domain variables are set, so webHost must still come from the ini. This
    // shows the layering is decided field by field, not source by source.
    ScopedEnv s2("VELLUMOR_SERVER", "10.0.0.2:81"), d2("VELLUMOR_DOMAIN", "env.example");
    settings = LoadDeploymentSettings(tmp.path());
    EXPECT_EQ(settings.serverAddress, "10.0.0.2:81");
    EXPECT_EQ(settings.serviceDomain, "env.example");
    EXPECT_EQ(settings.webHost, "www.ini");

    // Only webHost is set on the overrides, and serverAddress keeps its environment value:
    // override fields left unset do not hide the layers below.
    DeploymentOverrides over;
    over.webHost = "127.0.0.1:9000";
    settings = LoadDeploymentSettings(tmp.path(), over);
    EXPECT_EQ(settings.serverAddress, "10.0.0.2:81");
    EXPECT_EQ(settings.webHost, "127.0.0.1:9000");
}

// Without a port, 80 is used. Port 0, 65536, an empty host, an empty port and a non-digit port are
// all refused, while 65535 is still accepted. Unbracketed text with several colons, such as
// "2001:db8::7", is taken whole as an IPv6 host on port 80. A port after an IPv6 host needs
// brackets, and the brackets must hold an IPv6 address, so "[host]:80" and "[]:80" fail.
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
        {"[::1]:8780", true, "::1", 8780},
        {"[::1]", true, "::1", 80},
        {"::1", true, "::1", 80},
        {"2001:db8::7", true, "2001:db8::7", 80},
        {"[2001:db8::7]:443", true, "2001:db8::7", 443},
        {"[::1]:", false, "", 0},
        {"[::1]8780", false, "", 0},
        {"[::1", false, "", 0},
        {"[]:80", false, "", 0},
        {"[host]:80", false, "", 0},
        {"[::1]:0", false, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        auto hp = ParseHostPort(c.in);
        // ASSERT ends the test on a mismatch, so hp is never dereferenced when it is empty but the
        // case expected a value.
        ASSERT_EQ(hp.has_value(), c.ok);
        if (c.ok) {
            EXPECT_EQ(hp->host, c.host);
            EXPECT_EQ(hp->port, c.port);
        }
    }
}

// The scheme is optional and matched without regard to case. With https, encrypted is set and the
// port defaults to 443; otherwise it defaults to 80. The host line leaves out a default port and
// always brackets an IPv6 host, so "::1" gives "[::1]". Any path (even "/"), user info, another
// scheme, or a control character such as \r, \n, ESC or tab refuses the whole address.
TEST(DeploymentSettings, ServiceAddressTable) {
    const struct {
        const char* in;
        bool ok;
        bool encrypted;
        const char* host;
        uint16_t port;
        const char* hostLine;
    } cases[] = {
        {"10.1.2.3", true, false, "10.1.2.3", 80, "10.1.2.3"},
        {"10.1.2.3:8780", true, false, "10.1.2.3", 8780, "10.1.2.3:8780"},
        {"http://www.example", true, false, "www.example", 80, "www.example"},
        {"http://www.example:81", true, false, "www.example", 81, "www.example:81"},
        {"https://www.example", true, true, "www.example", 443, "www.example"},
        {"https://127.0.0.1:8443", true, true, "127.0.0.1", 8443, "127.0.0.1:8443"},
        {"HTTPS://Upload.Example", true, true, "Upload.Example", 443, "Upload.Example"},
        {"https://", false, false, "", 0, ""},
        {"https://host:0", false, false, "", 0, ""},
        {"https://host/", false, false, "", 0, ""},
        {"https://host:443/path", false, false, "", 0, ""},
        {"https://user@host", false, false, "", 0, ""},
        {"ftp://host", false, false, "", 0, ""},
        {"[::1]:8780", true, false, "::1", 8780, "[::1]:8780"},
        {"https://[::1]", true, true, "::1", 443, "[::1]"},
        {"https://[::1]:8443", true, true, "::1", 8443, "[::1]:8443"},
        {"::1", true, false, "::1", 80, "[::1]"},
        {"https://2001:db8::7", true, true, "2001:db8::7", 443, "[2001:db8::7]"},
        {"http://[::1]/", false, false, "", 0, ""},
        // A line break would add lines of its own to every request naming the address.
        {"upload.example\r\nX-Injected:1", false, false, "", 0, ""},
        {"upload.example:81\n", false, false, "", 0, ""},
        {"https://upload\x1b[2J.example", false, false, "", 0, ""},
        {"upload.example\t", false, false, "", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        const auto address = ParseServiceAddress(c.in);
        ASSERT_EQ(address.has_value(), c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(address->encrypted, c.encrypted);
        EXPECT_EQ(address->endpoint.host, c.host);
        EXPECT_EQ(address->endpoint.port, c.port);
        EXPECT_EQ(address->hostLine, c.hostLine);
        // For every accepted input, HostLineOf applied to the raw text must give the same host
        // line as the parsed address.
        EXPECT_EQ(HostLineOf(c.in), c.hostLine);
    }
}

// Repeats the ini, then environment, then override layering for caFile and proxy. Pointers to
// members let one loop read each settings field and set the matching override.
TEST(DeploymentSettings, AuthorityFileAndProxyFromIniThenEnvironmentThenOverride) {
    const struct {
        const char* key;
        const char* variable;
        std::string DeploymentSettings::*field;
        std::optional<std::string> DeploymentOverrides::*option;
    } cases[] = {
        {"CaFile", "VELLUMOR_CA_FILE", &DeploymentSettings::caFile, &DeploymentOverrides::caFile},
        {"Proxy", "VELLUMOR_PROXY", &DeploymentSettings::proxy, &DeploymentOverrides::proxy},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        // Each case gets a fresh folder, so the ini written for the first key cannot leak into the
        // second.
        TempFolder tmp;
        ScopedEnv none(c.variable, nullptr);
        // With neither an ini nor the variable, these fields are empty strings; there is no
        // default constant for them.
        EXPECT_EQ(LoadDeploymentSettings(tmp.path()).*c.field, "");
        test::WriteFileBytes(tmp.path() + "/deployment.ini",
                             "[Deployment]\n" + std::string(c.key) + "=from-ini\n");
        EXPECT_EQ(LoadDeploymentSettings(tmp.path()).*c.field, "from-ini");
        ScopedEnv env(c.variable, "from-environment");
        EXPECT_EQ(LoadDeploymentSettings(tmp.path()).*c.field, "from-environment");
        DeploymentOverrides over;
        // Writing through the pointer to member sets the optional override for this case's field
        // only.
        over.*c.option = "from-option";
        EXPECT_EQ(LoadDeploymentSettings(tmp.path(), over).*c.field, "from-option");
    }
}

}  // namespace
}  // namespace vlm
