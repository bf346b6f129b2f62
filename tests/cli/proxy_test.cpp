// vlmupload through a real HTTP proxy (tinyproxy) started on the loopback: plain requests in
// their absolute form, encrypted ones through CONNECT tunnels checked against the server's own
// certificate, the proxy taken from --proxy or the environment, no_proxy going around it, and
// a proxy that refuses named with its answer.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "support/child_process.h"
#include "support/file_bytes.h"
#include "support/pattern_bytes.h"
#include "support/refusing_port.h"
#include "support/sandbox.h"
#include "support/scripted_peer.h"
#include "support/server_process.h"
#include "support/test_certificates.h"
#include "support/tinyproxy_process.h"

namespace vlm::test {
namespace {

namespace fs = std::filesystem;
using Environment = std::map<std::string, std::string>;

constexpr std::chrono::seconds kRunLimit{60};
// The files of the sample folder uploaded.
constexpr size_t kSampleFiles = 10;

struct Outcome {
    int status;
    std::string out;
    std::string err;
};

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

size_t Count(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// The certificates of the encrypted server, made before it starts: valid for 127.0.0.1 only.
struct Certificates {
    TempFolder folder{"vlm-proxy-tls"};
    CertificateFiles files =
        MakeCertificates(folder.path(), "server", {.subjectAltName = "IP:127.0.0.1"});
};

class ThroughProxy : public ::testing::Test {
protected:
    void SetUp() override {
        if (!TinyproxyProcess::Available())
            GTEST_SKIP() << "tinyproxy is not installed (scripts/setup installs it)";
        plain_ = std::make_unique<ServerProcess>(ServerProcessOptions{{}, {}, {"--demo"}});
        encrypted_ = std::make_unique<ServerProcess>(ServerProcessOptions{
            {},
            {},
            {"--demo", "--tls-cert", tls_.files.certificateFile, "--tls-key", tls_.files.keyFile}});
        WriteFileBytes(sample_ / "b.bin", PatternBytes(70000));
        for (size_t i = 1; i < kSampleFiles; ++i)
            WriteFileBytes(sample_ / ("f" + std::to_string(i) + ".txt"), std::to_string(i));
    }

    // A proxy that lets tunnels through to the encrypted server's ports.
    TinyproxyOptions TunnelsToServer() const {
        return {{encrypted_->uploadPort(), encrypted_->webPort()}, {}};
    }

    // The program's folders in the sandbox, the demo user's password unless given.
    Environment ForChild(Environment environment) const {
        environment["VELLUMOR_DATA_DIR"] = (sandbox_ / "data").string();
        environment["VELLUMOR_CONFIG_DIR"] = (sandbox_ / "config").string();
        environment.emplace("VELLUMOR_PASSWORD", "demo");
        return environment;
    }
    Outcome Run(std::vector<std::string> args, Environment environment = {}) const {
        ChildProcess child(VLMUPLOAD_EXECUTABLE, args, ForChild(std::move(environment)), "");
        const int status = child.Wait(kRunLimit);
        return {status, child.Out(), child.Err()};
    }
    // `command` as the demo user against the plain server, or the encrypted one.
    std::vector<std::string> Plain(std::vector<std::string> command) const {
        std::vector<std::string> args{"--server",   plain_->uploadAddress(),
                                      "--web-host", plain_->webAddress(),
                                      "--login",    "demo"};
        args.insert(args.end(), command.begin(), command.end());
        return args;
    }
    std::vector<std::string> Encrypted(std::vector<std::string> command) const {
        std::vector<std::string> args{"--server",   "https://" + encrypted_->uploadAddress(),
                                      "--web-host", "https://" + encrypted_->webAddress(),
                                      "--ca-file",  tls_.files.caFile,
                                      "--login",    "demo"};
        args.insert(args.end(), command.begin(), command.end());
        return args;
    }
    std::vector<std::string> Upload() const {
        return {"--transfers", "1", "upload", sample_.string(), "MyFiles\\Work"};
    }

    const TempFolder sandboxFolder_{"vlm-cli-proxy"};
    const fs::path sandbox_{sandboxFolder_.path()};
    const fs::path sample_{sandbox_ / "Sample"};
    Certificates tls_;
    std::unique_ptr<ServerProcess> plain_;
    std::unique_ptr<ServerProcess> encrypted_;
};

TEST_F(ThroughProxy, PlainRequestsNameTheServerInTheirAbsoluteForm) {
    const TinyproxyProcess proxy;
    const Outcome uploaded = Run(Plain(Upload()), {{"http_proxy", "http://" + proxy.address()}});
    ASSERT_EQ(uploaded.status, 0) << uploaded.err;
    EXPECT_EQ(plain_->StoredFile("demo", "My Files\\Work\\Sample", "b.bin"), PatternBytes(70000));
    const std::string script = "http://" + plain_->uploadAddress() + "/scripts/";
    EXPECT_GT(Count(proxy.Log(), script), kSampleFiles) << proxy.Log();

    const fs::path fetched = sandbox_ / "fetched.bin";
    const Outcome download = Run(Plain({"--proxy", proxy.address(), "download",
                                        "MyFiles\\Work\\Sample\\b.bin", fetched.string()}));
    ASSERT_EQ(download.status, 0) << download.err;
    EXPECT_EQ(ReadFileBytes(fetched), PatternBytes(70000));

    plain_->PutWebFile("version.txt", "1.2.0 Version 1.2 is out\r\n");
    plain_->PutWebFile("vellumhelp-1.0.1.chm", PatternBytes(5000));
    const Outcome version = Run(Plain({"--proxy", proxy.address(), "version"}));
    EXPECT_EQ(version.status, 0) << version.err;
    EXPECT_EQ(version.out, "1.2.0 Version 1.2 is out\n");
    const fs::path help = sandbox_ / "help.chm";
    const Outcome helpFile = Run(Plain({"--proxy", proxy.address(), "help-file", help.string()}));
    EXPECT_EQ(helpFile.status, 0) << helpFile.err;
    EXPECT_EQ(ReadFileBytes(help), PatternBytes(5000));
    const std::string web = "GET http://" + plain_->webAddress() + "/uploadmanager/";
    EXPECT_TRUE(Contains(proxy.Log(), web + "version.txt")) << proxy.Log();
    EXPECT_TRUE(Contains(proxy.Log(), web + "vellumhelp-1.0.1.chm")) << proxy.Log();
}

TEST_F(ThroughProxy, EncryptedConnectionsGoThroughKeptAliveTunnels) {
    const TinyproxyProcess proxy(TunnelsToServer());
    const std::string tunnel = "CONNECT " + encrypted_->uploadAddress();
    for (const char* variable : {"https_proxy", "HTTPS_PROXY", "all_proxy"}) {
        SCOPED_TRACE(variable);
        const size_t before = Count(proxy.Log(), tunnel);
        const Outcome verified =
            Run(Encrypted({"verify"}), {{variable, "http://" + proxy.address()}});
        EXPECT_EQ(verified.status, 0) << verified.err;
        EXPECT_EQ(Count(proxy.Log(), tunnel), before + 1) << proxy.Log();
    }

    const size_t before = Count(proxy.Log(), tunnel);
    std::vector<std::string> uploadArgs = Encrypted(Upload());
    uploadArgs.insert(uploadArgs.begin(), {"--proxy", "http://" + proxy.address()});
    const Outcome upload = Run(uploadArgs);
    ASSERT_EQ(upload.status, 0) << upload.err;
    EXPECT_EQ(encrypted_->StoredFile("demo", "My Files\\Work\\Sample", "b.bin"),
              PatternBytes(70000));
    // Each file a presence test and a transfer, and the folder's look-ups: the requests share
    // tunnels kept open between them, a few for the whole upload.
    const size_t tunnels = Count(proxy.Log(), tunnel) - before;
    EXPECT_GE(tunnels, 1u);
    EXPECT_LT(tunnels, kSampleFiles / 2) << proxy.Log();

    encrypted_->PutWebFile("version.txt", "1.3.0 Version 1.3\r\n");
    const Outcome version =
        Run(Encrypted({"version"}), {{"https_proxy", "http://" + proxy.address()}});
    EXPECT_EQ(version.status, 0) << version.err;
    EXPECT_EQ(version.out, "1.3.0 Version 1.3\n");
    EXPECT_TRUE(Contains(proxy.Log(), "CONNECT " + encrypted_->webAddress())) << proxy.Log();
}

TEST_F(ThroughProxy, NoProxyAndTheExplicitSettingsGoAroundTheProxy) {
    const TinyproxyProcess proxy(TunnelsToServer());
    const std::string viaProxy = "http://" + proxy.address();
    const Outcome bypassed = Run(Encrypted({"verify"}),
                                 {{"https_proxy", viaProxy}, {"no_proxy", "localhost,127.0.0.1"}});
    EXPECT_EQ(bypassed.status, 0) << bypassed.err;
    const Outcome direct = Run(Plain({"--no-proxy", "verify"}), {{"http_proxy", viaProxy}});
    EXPECT_EQ(direct.status, 0) << direct.err;
    const Outcome fromSite =
        Run(Plain({"verify"}), {{"http_proxy", viaProxy}, {"VELLUMOR_PROXY", "none"}});
    EXPECT_EQ(fromSite.status, 0) << fromSite.err;
    EXPECT_FALSE(Contains(proxy.Log(), "Request")) << proxy.Log();

    // The site's proxy applies where the environment has none; --proxy wins over it.
    WriteFileBytes(sandbox_ / "config" / "deployment.ini",
                   "[Deployment]\nProxy=" + viaProxy + "\n");
    const Outcome siteProxy = Run(Plain({"verify"}));
    EXPECT_EQ(siteProxy.status, 0) << siteProxy.err;
    EXPECT_TRUE(Contains(proxy.Log(), "http://" + plain_->uploadAddress())) << proxy.Log();
}

TEST_F(ThroughProxy, ARefusingProxyIsNamedWithItsAnswerAndNotRetried) {
    const TinyproxyProcess proxy({{encrypted_->uploadPort()}, "ann secret"});
    const std::string name = "The proxy " + proxy.address() + " refused: ";
    const std::string required = name + "407 Proxy Authentication Required";
    // tinyproxy answers credentials it refuses with 401.
    const std::string notAccepted =
        name + "401 Unauthorized (the user name or password was not accepted)";
    struct Case {
        const char* what;
        std::vector<std::string> args;
        Environment environment;
        std::string message;  // empty: the command succeeds
    };
    const Case cases[] = {
        {"no user, CONNECT",
         Encrypted({"--retry", "3", "verify"}),
         {{"https_proxy", proxy.address()}},
         required + " (it needs a user name and password)"},
        {"no user, plain",
         Plain({"--proxy", proxy.address(), "verify"}),
         {},
         required + " (it needs a user name and password)"},
        {"wrong password, CONNECT",
         Encrypted({"--proxy", "ann@" + proxy.address(), "verify"}),
         {{"VELLUMOR_PROXY_PASSWORD", "wrong"}},
         notAccepted},
        {"wrong password, plain",
         Plain({"--proxy", "ann@" + proxy.address(), "verify"}),
         {{"VELLUMOR_PROXY_PASSWORD", "wrong"}},
         notAccepted},
        {"no password to give",
         Plain({"--proxy", "ann@" + proxy.address(), "verify"}),
         {},
         required + " (no password was given)"},
        {"tunnel to a port not allowed",
         Encrypted(
             {"--server", "https://127.0.0.1:1", "--proxy", "ann@" + proxy.address(), "verify"}),
         {{"VELLUMOR_PROXY_PASSWORD", "secret"}},
         name + "403 Access violation"},
        {"right password, CONNECT",
         Encrypted({"--proxy", "ann@" + proxy.address(), "verify"}),
         {{"VELLUMOR_PROXY_PASSWORD", "secret"}},
         ""},
        {"right password, plain",
         Plain({"--proxy", "http://ann@" + proxy.address(), "verify"}),
         {{"VELLUMOR_PROXY_PASSWORD", "secret"}},
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome outcome = Run(c.args, c.environment);
        if (c.message.empty()) {
            EXPECT_EQ(outcome.status, 0) << outcome.err;
            continue;
        }
        EXPECT_EQ(outcome.status, 1);
        EXPECT_TRUE(Contains(outcome.err, c.message)) << outcome.err;
        EXPECT_FALSE(Contains(outcome.err, "Retry?")) << outcome.err;
        EXPECT_FALSE(Contains(outcome.err, "secret")) << outcome.err;
    }
}

// A proxy that asks for no credentials passes on every line it is given: the service behind it
// never receives the proxy user's password, though one is known from the start.
TEST_F(ThroughProxy, AProxyThatAsksForNothingIsGivenNoCredentials) {
    const TinyproxyProcess proxy;
    const PeerExchange verdict{
        true,
        {"HTTP/1.1 200 OK\r\nX-VLM-CONCLUSION: successful login\r\nContent-Length: 0\r\n\r\n"},
        true};
    ScriptedPeer service({verdict, verdict});
    for (const std::string& proxyAddress :
         {"http://ann@" + proxy.address(), "ann@" + proxy.address()}) {
        SCOPED_TRACE(proxyAddress);
        const Outcome verified = Run(
            {"--server", service.address(), "--login", "demo", "--proxy", proxyAddress, "verify"},
            {{"VELLUMOR_PROXY_PASSWORD", "secret"}});
        EXPECT_EQ(verified.status, 0) << verified.err;
    }
    const auto requests = service.Requests();
    ASSERT_EQ(requests.size(), 2u);
    for (const std::string& request : requests) {
        EXPECT_TRUE(Contains(request, "GET /scripts/rereza2.dll?TestId")) << request;
        EXPECT_FALSE(Contains(request, "roxy-Authorization")) << request;
        EXPECT_FALSE(Contains(request, "YW5uOnNlY3JldA==")) << request;
    }
}

// The proxy's password asked on the terminal, as a user at it sees it: the question stands on a
// line of its own with no progress drawn over it, what is typed is not shown, and the first
// Ctrl-C ends the question at once, the terminal showing what is typed again.
TEST_F(ThroughProxy, ThePasswordQuestionHasTheTerminalToItselfAndEndsAtCtrlC) {
    const TinyproxyProcess proxy({{}, "ann secret"});
    const std::string question = "Password of ann for the proxy " + proxy.address() + ": ";
    // No keyring: the question is asked.
    const Environment environment = ForChild(
        {{"DBUS_SESSION_BUS_ADDRESS", ""}, {"XDG_RUNTIME_DIR", (sandbox_ / "run").string()}});
    const auto asked = [&](const std::string& shown) { return Contains(shown, question); };
    const std::vector<std::string> args = Plain({"--proxy", "ann@" + proxy.address(), "verify"});
    {
        ChildProcess answered(VLMUPLOAD_EXECUTABLE, args, environment, "",
                              ChildOutput::kControllingTerminal);
        ASSERT_TRUE(answered.WaitForOutput(asked, kRunLimit)) << answered.Out();
        const size_t at = answered.Out().find(question);
        EXPECT_TRUE(at == 0 || answered.Out()[at - 1] == '\n') << answered.Out();
        EXPECT_FALSE(answered.TerminalEchoes());
        answered.Type("secret\n");
        EXPECT_EQ(answered.Wait(kRunLimit), 0) << answered.Out();
        EXPECT_FALSE(Contains(answered.Out(), "secret")) << answered.Out();
        // Nothing was drawn on the question's line after it.
        const std::string after = answered.Out().substr(at + question.size());
        EXPECT_TRUE(after.starts_with("\r\n")) << answered.Out();
        EXPECT_TRUE(answered.TerminalEchoes());
    }
    ChildProcess interrupted(VLMUPLOAD_EXECUTABLE, args, environment, "",
                             ChildOutput::kControllingTerminal);
    ASSERT_TRUE(interrupted.WaitForOutput(asked, kRunLimit)) << interrupted.Out();
    interrupted.Type("\x03");
    EXPECT_EQ(interrupted.Wait(std::chrono::seconds(30)), 1) << interrupted.Out();
    EXPECT_TRUE(Contains(interrupted.Out(), "vlmupload: the login check interrupted"))
        << interrupted.Out();
    EXPECT_TRUE(interrupted.TerminalEchoes());
}

TEST_F(ThroughProxy, AnAbsentProxyAndAnUnusableSettingAreNamed) {
    const RefusingPort refusing;
    const Outcome absent = Run(Plain({"--proxy", refusing.address(), "--retry", "2", "verify"}));
    EXPECT_EQ(absent.status, 1);
    EXPECT_TRUE(
        Contains(absent.err, "The proxy " + refusing.address() +
                                 " could not be reached: the address refused the connection"))
        << absent.err;
    EXPECT_FALSE(Contains(absent.err, "Retry?")) << absent.err;

    const Outcome socks =
        Run(Plain({"--json", "verify"}), {{"http_proxy", "socks5://ann:secret@127.0.0.1:1080"}});
    EXPECT_EQ(socks.status, 1);
    EXPECT_TRUE(Contains(socks.err, "(http_proxy) cannot be used")) << socks.err;
    EXPECT_TRUE(Contains(socks.err, "SOCKS")) << socks.err;
    EXPECT_TRUE(Contains(socks.out, "socks5://ann:***@127.0.0.1:1080")) << socks.out;

    const Outcome usage = Run(Plain({"--proxy", "https://127.0.0.1:3128", "verify"}));
    EXPECT_EQ(usage.status, 2);
    EXPECT_TRUE(
        Contains(usage.err, "--proxy: the proxy https://127.0.0.1:3128 is an https:// proxy"))
        << usage.err;
    // The password in an address of any form is shown nowhere: not in a message, not in the
    // JSON outcome, not in what --verbose tells.
    for (const auto& [option, value] : std::vector<std::pair<std::string, std::string>>{
             {"--proxy", "https://ann:secret@127.0.0.1:3128"},
             {"--proxy", "ann:se/cret@127.0.0.1:3128"},
             {"http_proxy", "socks5://ann:secret@127.0.0.1:1080"},
             {"http_proxy", "http://ann:sec@ret@127.0.0.1:3128"}}) {
        SCOPED_TRACE(value);
        const bool asOption = option.starts_with("--");
        std::vector<std::string> args{"--verbose", "--json", "verify"};
        if (asOption) args.insert(args.begin(), {option, value});
        const Outcome outcome =
            Run(Plain(args), asOption ? Environment{} : Environment{{option, value}});
        EXPECT_NE(outcome.status, 0);
        for (const char* part : {"secret", "se/cret", "sec@ret"}) {
            EXPECT_FALSE(Contains(outcome.err, part)) << outcome.err;
            EXPECT_FALSE(Contains(outcome.out, part)) << outcome.out;
        }
    }
}

}  // namespace
}  // namespace vlm::test
