// The built vlmupload program end to end against vlm-server: each command's success path,
// refusals, an unreachable server, usage errors, the upload's summary and logs.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/file_reader.h"
#include "platform/fs_path.h"
#include "platform/path_util.h"
#include "platform/system_error.h"
#include "support/file_bytes.h"
#include "support/pattern_bytes.h"
#include "support/refusing_port.h"
#include "support/scripted_peer.h"
#include "support/tcp_relay.h"
#include "support/test_certificates.h"
#include "vlmupload_fixture.h"

namespace vlm::test {
namespace {

// A captive portal in front of the service, as on an http:// path through a hotel's network:
// it answers every upload itself with a page of its own, and passes each other request on to
// the service, one request a connection.
class PortalInFront {
public:
    explicit PortalInFront(uint16_t servicePort)
        : relay_(0, 16, "127.0.0.1", servicePort, [](UniqueSocket client, UniqueSocket server) {
              return std::make_unique<Passage>(std::move(client), std::move(server));
          }) {}

    // The address vlmupload is pointed at with --server in place of the service's own upload
    // address, so every upload request crosses the portal first.
    std::string address() const { return relay_.address(); }

private:
    // One relayed connection that carries a single request and its reply, then ends. The portal's
    // behaviour lives wholly in PassOne.
    class Passage final : public RelayedConnection {
    public:
        Passage(UniqueSocket client, UniqueSocket server)
            : RelayedConnection(std::move(client), std::move(server)) {
            // PassOne is the only step handed to Serve. The lambda captures `this`, so the step
            // runs against this Passage's own client and server sockets.
            Serve({[this] { PassOne(); }});
        }

    private:
        // A head and the body its Content-Length announces, read from `socket` into `message`;
        // `withBody` false for the reply to a HEAD.
        static bool ReadMessage(NativeSocket socket, std::string& message, bool withBody) {
            // The head is read one byte at a time, so that nothing past its blank line is taken
            // from the socket; a head cut off before "\r\n\r\n" returns false.
            char c = 0;
            while (!message.ends_with("\r\n\r\n")) {
                if (ReceiveSome(socket, &c, 1) != 1) return false;
                message += c;
            }
            // The match is case-sensitive and takes the first occurrence. The 16 skipped is the
            // length of "Content-Length: ", so "Content-Length: 26\r\n" gives 26 to std::stoul,
            // which stops at the "\r".
            const size_t at = message.find("Content-Length: ");
            // With no Content-Length, or with `withBody` false, no body is read. Otherwise a reply
            // to HEAD would leave the portal waiting for bytes that never come.
            size_t rest =
                withBody && at != std::string::npos ? std::stoul(message.substr(at + 16)) : 0;
            // The body arrives in reads of at most 4096 bytes, each shorter if the peer sends
            // less. A 70000-byte body takes at least 18 reads: 17 full blocks and 368 bytes.
            for (char block[4096]; rest > 0;) {
                const ssize_t got = ReceiveSome(socket, block, std::min(rest, sizeof block));
                // A close or an error before the announced length is reached leaves `message`
                // partial and reports failure.
                if (got <= 0) return false;
                message.append(block, static_cast<size_t>(got));
                rest -= static_cast<size_t>(got);
            }
            return true;
        }

        // The request, body included, is always read before anything is answered. An upload's
        // bytes are therefore taken in full, and the client sees a complete exchange.
        void PassOne() {
            std::string request, reply;
            // Break returns nothing, so returning its call ends PassOne at once when the request
            // could not be read.
            if (!ReadMessage(client(), request, true)) return Break();
            // Any PUT is answered by the portal itself with a 200 and an HTML page. Its
            // Content-Length of 26 is the length of "<html>Sign in first</html>", and the reply
            // carries "Connection: close". The request never reaches the service.
            if (request.starts_with("PUT ")) {
                SendAll(client(),
                        "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 26\r\n"
                        "Connection: close\r\n\r\n<html>Sign in first</html>");
            } else if (SendAll(server(), request) &&
                       ReadMessage(server(), reply, !request.starts_with("HEAD "))) {
                // Other requests are forwarded as read, and the service's reply is returned as
                // read. If the send or the read fails, the client gets nothing before the break.
                SendAll(client(), reply);
            }
            // Every path ends here, so each connection carries one request at most, and a client
            // needs a new connection for its next one.
            Break();
        }
    };

    // The relay lives exactly as long as the PortalInFront that owns it; tests keep the portal in
    // scope for the whole run.
    TcpRelay relay_;
};

// The demo login by environment password, then by standard input, and two commands that both check
// the login and refuse a wrong password.
TEST_F(Vlmupload, VerifyAcceptsTheDemoLoginAndRefusesAWrongPassword) {
    const Outcome accepted = RunAsDemo({"verify"});
    EXPECT_EQ(accepted.status, 0) << accepted.err;
    EXPECT_EQ(accepted.out, "successful login\n");

    // The password "demo\n" comes in on standard input with no password in the environment.
    // Success shows that the trailing line break is not taken as part of the password.
    const Outcome fromInput = Run({"--server", server_.uploadAddress(), "--login", "demo",
                                   "--password-stdin", "--quiet", "verify"},
                                  {}, "demo\n");
    EXPECT_EQ(fromInput.status, 0) << fromInput.err;
    // With --quiet, a successful check writes nothing on standard error.
    EXPECT_EQ(fromInput.err, "");

    // Both commands log in first, so both must give the same refusal line. The two spaces after
    // "Error:" are part of that line.
    for (const char* command : {"verify", "folders"}) {
        SCOPED_TRACE(command);
        const Outcome refused = Run(AsDemo({command}), {{"VELLUMOR_PASSWORD", "wrong"}});
        EXPECT_EQ(refused.status, 1);
        EXPECT_EQ(refused.out, "");
        EXPECT_TRUE(Contains(refused.err, "Error:  Invalid login id or password.\n"))
            << refused.err;
    }
}

// A refused port answers at once, so the run ends by the retry count and not by a time-out.
TEST_F(Vlmupload, UnreachableServerFailsWithoutHanging) {
    const RefusingPort refusing;
    // With --retry 0 the first failed connection is answered "No": there is one attempt and no
    // retry.
    const Outcome once =
        Run({"--server", refusing.address(), "--login", "demo", "--retry", "0", "verify"},
            kDemoPassword);
    EXPECT_EQ(once.status, 1);
    // The question names "localhost" whatever address was tried; the actual address appears only
    // in the detail lines checked in the next test.
    EXPECT_TRUE(Contains(once.err, "Connect to localhost failed. Retry? No\n")) << once.err;
    EXPECT_TRUE(Contains(once.err, "vlmupload: the login check failed")) << once.err;

    // With --retry 1 the question is answered "Yes" once, with its count, and then "No" after the
    // second failure.
    const Outcome retried =
        Run({"--server", refusing.address(), "--login", "demo", "--retry", "1", "folders"},
            kDemoPassword);
    EXPECT_EQ(retried.status, 1);
    EXPECT_TRUE(Contains(retried.err, "Retry? Yes (retry 1 of 1)\n")) << retried.err;
    EXPECT_TRUE(Contains(retried.err, "Retry? No\n")) << retried.err;
}

// Each kind of connection failure, on standard error: the question as the window asks it, then
// the address tried and the reason, which the command's error repeats.
TEST_F(Vlmupload, AConnectionFailureNamesTheAddressAndTheReason) {
    // Two causes of failure, a refused connection and a host name that cannot resolve. The
    // reserved .invalid top-level domain never resolves.
    const RefusingPort refusing;
    const struct {
        std::string server;
        std::string says;
    } cases[] = {
        {refusing.address(),
         "Connect to " + refusing.address() + " failed: the address refused the connection"},
        {"no-such-host.invalid:8780",
         "Connect to no-such-host.invalid:8780 failed: the name could not be found"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.server);
        const Outcome outcome =
            Run({"--server", c.server, "--login", "demo", "verify"}, kDemoPassword);
        EXPECT_EQ(outcome.status, 1);
        // The detail line follows the question, indented by two spaces, and the command's final
        // error repeats the same text inside "(status: ...)".
        EXPECT_TRUE(Contains(outcome.err, "Connect to localhost failed. Retry? No\n  " + c.says))
            << outcome.err;
        EXPECT_TRUE(
            Contains(outcome.err, "vlmupload: the login check failed (status: " + c.says + ")\n"))
            << outcome.err;
    }
}

// An address from the environment (as from deployment.ini) holding a line break would add lines
// of its own to every request that names it: it is refused before anything is sent.
TEST_F(Vlmupload, AConfiguredAddressWithALineBreakIsRefused) {
    // A listener standing for a proxy. Nothing should ever connect to it, and the check after the
    // loop confirms that.
    const LoopbackListener proxy(Backlog(4));
    // The first case puts the line break in the server address. The second puts it in the proxy
    // address, with a clean server address, so each field is checked on its own.
    const struct {
        Environment environment;
        std::string says;
    } cases[] = {
        {{{"VELLUMOR_SERVER", "upload.example\r\nX-Injected:1"}},
         "vlmupload: the login check failed (status: Connect to upload.example\\r\\nX-Injected:1 "
         "failed: the address holds a control character)"},
        {{{"VELLUMOR_SERVER", "upload.example:8780"},
          {"http_proxy", "http://" + proxy.address() + "\r\nX-Injected:1"}},
         "holds a control character"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        Environment environment = c.environment;
        // insert never overwrites a key that is already there, so the case's own entries stay and
        // only the demo password is added.
        environment.insert(kDemoPassword.begin(), kDemoPassword.end());
        // The second case already sets http_proxy, holding the line break. The first gets the
        // clean listener address, so a request that got out would still reach the listener.
        if (!environment.contains("http_proxy")) environment["http_proxy"] = proxy.address();
        const Outcome outcome = Run({"--login", "demo", "--retry", "0", "verify"}, environment);
        EXPECT_EQ(outcome.status, 1);
        EXPECT_TRUE(Contains(outcome.err, c.says)) << outcome.err;
    }
    // A zero wait checks only for a connection that is already pending, which after both runs
    // means that neither run sent anything.
    EXPECT_FALSE(proxy.WaitForConnection(std::chrono::milliseconds(0)));
}

// vlm-server on ::1 reached as "[::1]:PORT", plain and encrypted (the certificate is checked
// against the address): an upload, its download and the version file, and --verbose telling
// the address that connected and, encrypted, the protocol and the certificate's subject.
TEST_F(Vlmupload, UploadAndDownloadOverIpv6PlainAndEncrypted) {
    // Without ::1 the server cannot listen there, so the whole test is skipped rather than failed.
    if (!HasIpv6Loopback()) GTEST_SKIP() << "this machine has no IPv6 loopback address (::1)";
    // The certificate names IP ::1 as its alternative name, so a check against the address "[::1]"
    // can succeed with no host name involved.
    const auto certificates =
        MakeCertificates(sandbox_.string(), "six", {.subjectAltName = "IP:::1"});
    const struct {
        const char* scheme;
        const char* folder;
        std::vector<std::string> serverArgs;
    } cases[] = {
        {"", "SixPlain", {}},
        {"https://",
         "SixTls",
         {"--tls-cert", certificates.certificateFile, "--tls-key", certificates.keyFile}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        // Each case starts its own server, apart from the fixture's server_, listening on [::1]
        // only. The TLS case adds the certificate and key.
        std::vector<std::string> serverArgs{"--demo", "--listen", "[::1]"};
        serverArgs.insert(serverArgs.end(), c.serverArgs.begin(), c.serverArgs.end());
        const ServerProcess server({{}, {}, serverArgs});
        const std::string endpoint = "[::1]:" + std::to_string(server.uploadPort());
        // The server's address from the environment, the web host's from the option.
        Environment environment = kDemoPassword;
        environment["VELLUMOR_SERVER"] = c.scheme + endpoint;
        // The web host gets the same scheme on the server's web port. The CA file is passed in
        // both cases. -v turns on the connection lines checked below.
        const auto run = [&](std::vector<std::string> command) {
            std::vector<std::string> args{
                "--web-host", c.scheme + ("[::1]:" + std::to_string(server.webPort())),
                "--ca-file",  certificates.caFile,
                "--login",    "demo",
                "-v"};
            args.insert(args.end(), command.begin(), command.end());
            return Run(args, environment);
        };
        const fs::path folder = sandbox_ / c.folder;
        WriteFileBytes(folder / "six.bin", PatternBytes(50000));
        const Outcome upload = run({"upload", folder.string(), "MyFiles\\Work"});
        ASSERT_EQ(upload.status, 0) << upload.err;
        // The folder is typed as "MyFiles\Work" but stored as "My Files\Work". The local folder's
        // name becomes a new child of it.
        EXPECT_EQ(server.StoredFile("demo", std::string("My Files\\Work\\") + c.folder, "six.bin"),
                  PatternBytes(50000));
        const fs::path copy = sandbox_ / (std::string(c.folder) + ".bin");
        // The download names the stored file by its path, using the service's form "MyFiles\...",
        // with the local folder's name inside it.
        const Outcome download = run(
            {"download", std::string("MyFiles\\Work\\") + c.folder + "\\six.bin", copy.string()});
        EXPECT_EQ(download.status, 0) << download.err;
        EXPECT_EQ(ReadFileBytes(copy), PatternBytes(50000));
        // The version text is placed in the web root of this case's own server.
        server.PutWebFile("version.txt", "1.2.0 Version 1.2 is out");
        const Outcome version = run({"version"});
        EXPECT_EQ(version.status, 0) << version.err;
        EXPECT_TRUE(Contains(version.out, "Version 1.2 is out")) << version.out;

        // The connection lines appear on standard error only because of -v, and they carry the
        // bracketed IPv6 endpoint as typed.
        EXPECT_TRUE(Contains(upload.err, "vlmupload: connection to " + endpoint + " (direct)\n"))
            << upload.err;
        EXPECT_TRUE(Contains(upload.err, "vlmupload:   " + endpoint + ": connected in "))
            << upload.err;
        EXPECT_EQ(Contains(upload.err, "vlmupload:   encrypted with TLSv1."), *c.scheme != 0)
            << upload.err;
        EXPECT_EQ(Contains(upload.err, ", certificate subject CN=six test server\n"),
                  *c.scheme != 0)
            << upload.err;
    }
}

// Each case must leave standard output empty, exit with status 2, and write one line on standard
// error that starts with the expected message.
TEST_F(Vlmupload, UsageErrorsExitWith2AndOneLine) {
    struct Case {
        std::vector<std::string> args;
        Environment environment;
        std::string message;
    };
    // The cases cover no command, an unknown command, no password, an empty password on standard
    // input, a missing DEST, and --transfers out of its range of 1 to 32.
    const Case cases[] = {
        {{}, {}, "vlmupload: no command given"},
        {{"--login", "demo", "sync"}, kDemoPassword, "vlmupload: unknown command 'sync'"},
        {{"--login", "demo", "verify"}, {}, "vlmupload: no password"},
        {{"--login", "demo", "--password-stdin", "verify"},
         kDemoPassword,
         "vlmupload: --password-stdin: no password on standard input"},
        {{"--login", "demo", "upload", "."}, kDemoPassword, "vlmupload: upload needs"},
        {{"--login", "demo", "upload", ".", "Top", "--transfers", "0"},
         kDemoPassword,
         "vlmupload: --transfers needs a whole number from 1 to 32, not '0'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const Outcome outcome = Run(c.args, c.environment);
        EXPECT_EQ(outcome.status, 2);
        EXPECT_EQ(outcome.out, "");
        // rfind with a start of 0 can only match at the front, so this tests that the error begins
        // with the message. "upload needs" is checked as a prefix only.
        EXPECT_EQ(outcome.err.rfind(c.message, 0), 0u) << outcome.err;
        // The first '\n' must be the last character, so the error is exactly one line with its
        // line break.
        EXPECT_EQ(outcome.err.find('\n'), outcome.err.size() - 1) << outcome.err;
    }
    // Help goes to standard output with status 0, and it must list the --transfers and
    // --limit-rate options, each indented by two spaces.
    const Outcome help = Run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: vlmupload", 0), 0u);
    EXPECT_TRUE(Contains(help.out, "\n  --transfers N ")) << help.out;
    EXPECT_TRUE(Contains(help.out, "\n  --limit-rate RATE ")) << help.out;

    // Needs no server and no login: the program's version, then the TLS library's.
    const Outcome version = Run({"--version"});
    EXPECT_EQ(version.status, 0) << version.err;
    // The macro's text joins the literals around it at compile time. The output must begin with
    // the program's version line, and the next line must begin with "OpenSSL ".
    EXPECT_EQ(version.out.rfind("vlmupload " VLM_VERSION_TEXT "\nOpenSSL ", 0), 0u) << version.out;
    EXPECT_EQ(version.err, "");
}

TEST_F(Vlmupload, FoldersPrintsTheDemoTreeAsTheDialogShowsIt) {
    // Each shown folder is a line of its name, a tab and its id. Children are indented two spaces.
    // A view-only folder shows "VIEW" in place of its id.
    const Outcome outcome = RunAsDemo({"folders"});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    // Private (no access) and Deep below it are not shown.
    EXPECT_EQ(outcome.out, "My Files\t" + FolderIdText("My Files") + "\n  Work\t" +
                               FolderIdText("My Files\\Work") + "\n  Shared\tVIEW\n");
}

TEST_F(Vlmupload, UploadPrintsTheSummaryAndWritesTheResultsLogAndTheServerLog) {
    const fs::path sample = sandbox_ / "Sample";
    WriteFileBytes(sample / "a.txt", "alpha");
    WriteFileBytes(sample / "b.bin", PatternBytes(70000));
    WriteFileBytes(sample / "sub" / "c.txt", "gamma");
    const fs::path log = sandbox_ / "results.txt";

    // The upload writes its results log to the path given with --log.
    const Outcome first =
        RunAsDemo({"--log", log.string(), "upload", sample.string(), "MyFiles\\Work"});
    EXPECT_EQ(first.status, 0) << first.err;
    // The summary on standard output: the local folder's path on its own line after a leading
    // blank, then the three counts, here three new files, the one in "sub" included.
    const std::string summary = "Uploading local folder\n " + sample.string() +
                                "\nNew files uploaded 3\nExisting files updated 0\n"
                                "Existing files matched 0\nProcessing local file list complete\n";
    EXPECT_EQ(first.out, summary);
    EXPECT_TRUE(Contains(first.err, "Processing Complete\n")) << first.err;
    // The local folder's name is not a child of Work yet: the upload creates it.
    EXPECT_EQ(Stored("My Files\\Work\\Sample", "a.txt"), "alpha");
    EXPECT_EQ(Stored("My Files\\Work\\Sample", "b.bin"), PatternBytes(70000));
    EXPECT_EQ(Stored("My Files\\Work\\Sample\\sub", "c.txt"), "gamma");

    const std::string logText = ReadFileBytes(log);
    EXPECT_EQ(logText.rfind("Start upload processing ", 0), 0u) << logText;
    // The results log holds the same summary with CRLF line ends, between its start and end lines.
    EXPECT_TRUE(Contains(logText, WithCrLf(summary) + "End upload processing ")) << logText;
    EXPECT_EQ(logText.back(), '\n');
    // One line: line ends become blanks, and a header value loses its trailing ones.
    std::string oneLine = WithCrLf(summary);
    // The summary with every CR and LF turned into a blank. Each "\r\n" becomes two blanks.
    for (char& c : oneLine) c = c == '\r' || c == '\n' ? ' ' : c;
    // Trailing blanks are cut, so "complete\r\n" ends as "complete". The server's one log line for
    // this upload must match the result.
    oneLine.erase(oneLine.find_last_not_of(' ') + 1);
    const auto serverLog = server_.AccountLog("demo");
    ASSERT_EQ(serverLog.size(), 1u);
    EXPECT_EQ(serverLog[0], oneLine);

    // Again, with the results log in its default place: everything is matched.
    const Outcome again = RunAsDemo({"upload", sample.string(), "MyFiles\\Work"});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_TRUE(Contains(again.out,
                         "New files uploaded 0\nExisting files updated 0\n"
                         "Existing files matched 3\n"))
        << again.out;
    // With no --log, the results log goes into the data folder that WithFolders points at the
    // sandbox.
    EXPECT_TRUE(Contains(ReadFileBytes(sandbox_ / "data" / "UploadManager-Results.txt"),
                         "Existing files matched 3\r\n"));
}

// Behind a captive portal that answers every upload with its own page, nothing is stored, and
// nothing counts as uploaded: each file fails with the reason.
TEST_F(Vlmupload, APortalsPageForAnUploadCountsNothing) {
    const fs::path sample = sandbox_ / "Sample";
    WriteFileBytes(sample / "a.txt", "alpha");
    WriteFileBytes(sample / "b.bin", PatternBytes(70000));
    // The portal stands in front of the upload port only. The web host is given directly, so only
    // upload-address requests meet the portal's page.
    const PortalInFront portal(server_.uploadPort());
    const Outcome outcome = Run({"--server", portal.address(), "--web-host", server_.webAddress(),
                                 "--login", "demo", "upload", sample.string(), "MyFiles\\Work"},
                                kDemoPassword);
    // The page comes with a 200, yet the upload fails: a reply without the service's confirmation
    // does not count as stored.
    EXPECT_EQ(outcome.status, 1) << outcome.err;
    EXPECT_TRUE(Contains(outcome.out, "New files uploaded 0\n")) << outcome.out;
    for (const char* name : {"a.txt", "b.bin"}) {
        EXPECT_TRUE(Contains(outcome.err, std::string("vlmupload: ") + name +
                                              ": not uploaded: the server did not confirm the "
                                              "upload\n"))
            << outcome.err;
        // Nothing may reach the server, not even the folder named after the local folder.
        EXPECT_FALSE(Stored("My Files\\Work\\Sample", name));
    }
}

TEST_F(Vlmupload, UploadTargetFollowsTheDestinationDialogsRules) {
    // A local folder named like the destination goes straight into it.
    WriteFileBytes(sandbox_ / "Work" / "w.txt", "w");
    // The local folder is named Work and so is the destination, so its files land in Work itself,
    // with no Work inside Work.
    EXPECT_EQ(RunAsDemo({"upload", (sandbox_ / "Work").string(), "MyFiles\\Work"}).status, 0);
    EXPECT_EQ(Stored("My Files\\Work", "w.txt"), "w");

    // Into the destination's existing child of that name, from another folder named Work.
    WriteFileBytes(sandbox_ / "else" / "Work" / "z.txt", "z");
    // DEST is typed with the space, as `folders` shows it. Work already exists under My Files, so
    // the local Work merges into it.
    EXPECT_EQ(RunAsDemo({"upload", (sandbox_ / "else" / "Work").string(), "My Files"}).status, 0);
    EXPECT_EQ(Stored("My Files\\Work", "z.txt"), "z");
    EXPECT_FALSE(server_.FolderId("demo", "My Files\\Work\\Work"));

    // Selected files go into the destination itself, whatever the local folder's name.
    const fs::path other = sandbox_ / "Other";
    WriteFileBytes(other / "x.txt", "x");
    WriteFileBytes(other / "y.txt", "y");
    WriteFileBytes(other / "sub" / "s.txt", "s");
    // With --files only the named file goes, and it goes into the destination itself, not into a
    // new folder called Other.
    EXPECT_EQ(RunAsDemo({"upload", other.string(), "My Files", "--files", "x.txt"}).status, 0);
    EXPECT_EQ(Stored("My Files", "x.txt"), "x");
    EXPECT_FALSE(Stored("My Files", "y.txt"));

    // Without subfolders the new folder gets only the folder's own files.
    EXPECT_EQ(RunAsDemo({"upload", other.string(), "MyFiles\\Work", "--no-subfolders"}).status, 0);
    EXPECT_EQ(Stored("My Files\\Work\\Other", "y.txt"), "y");
    EXPECT_FALSE(server_.FolderId("demo", "My Files\\Work\\Other\\sub"));

    // Shared is listed as VIEW, so it is refused as a destination with the dialog's own message.
    const Outcome viewOnly = RunAsDemo({"upload", other.string(), "MyFiles\\Shared"});
    EXPECT_EQ(viewOnly.status, 1);
    EXPECT_TRUE(Contains(viewOnly.err,
                         "The Selected Destination Folder is View Only. Please "
                         "select another folder.\n"))
        << viewOnly.err;
    // A folder without access is not shown, so it is no destination either.
    const Outcome hidden = RunAsDemo({"upload", other.string(), "MyFiles\\Private"});
    EXPECT_EQ(hidden.status, 1);
    EXPECT_TRUE(Contains(hidden.err,
                         "vlmupload: no destination folder \"MyFiles\\Private\"; vlmupload "
                         "folders --paths lists the destinations as DEST takes them\n"))
        << hidden.err;
    // A local folder that does not exist fails with the system's error text.
    const Outcome missing = RunAsDemo({"upload", (sandbox_ / "nowhere").string(), "My Files"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_TRUE(Contains(missing.err, "No such file or directory")) << missing.err;
}

TEST_F(Vlmupload, AFileThatFailsOrIsRefusedMakesTheUploadFail) {
    const fs::path sample = sandbox_ / "Sample";
    WriteFileBytes(sample / "big.bin", PatternBytes(100000));
    // Cut twice: a PUT on a kept-alive connection that ends without a reply goes once more.
    ASSERT_TRUE(server_.SetSwitches("cut-put-after=1000&cut-put-count=2"));
    const Outcome cut = RunAsDemo({"upload", sample.string(), "MyFiles\\Work"});
    EXPECT_EQ(cut.status, 1);
    EXPECT_TRUE(Contains(cut.out, "New files uploaded 0\n")) << cut.out;
    EXPECT_TRUE(Contains(cut.err, "vlmupload: 1 file was not uploaded\n")) << cut.err;
    EXPECT_TRUE(
        Contains(cut.err, "vlmupload: big.bin: not uploaded: Connection lost to localhost\n"))
        << cut.err;
    EXPECT_TRUE(Contains(cut.err, "Processing Failed\n")) << cut.err;

    // Over the quota: the file is not uploaded, so neither is the upload a success.
    ASSERT_EQ(server_.RunCommand({"add-user", "bob", "--quota", "10"}, "pw\n"), 0);
    ASSERT_EQ(server_.RunCommand({"add-folder", "bob", "Home"}), 0);
    const Outcome refused = Run({"--server", server_.uploadAddress(), "--login", "bob", "upload",
                                 sample.string(), "Home", "--files", "big.bin"},
                                {{"VELLUMOR_PASSWORD", "pw"}});
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(Contains(refused.err, "File big.bin will exceed your quota. Not Uploaded.\n"))
        << refused.err;
    EXPECT_TRUE(Contains(refused.err, "vlmupload: 1 file was not uploaded\n")) << refused.err;
    EXPECT_TRUE(
        Contains(refused.err, "vlmupload: big.bin: not uploaded: it would exceed your quota\n"))
        << refused.err;
    EXPECT_TRUE(Contains(refused.err, "Processing Failed\n")) << refused.err;

    // Every upload cut: after three files in a row the upload stops, and the files it never
    // reached are counted too.
    const fs::path many = sandbox_ / "Many";
    for (int i = 0; i < 6; ++i)
        WriteFileBytes(many / ("m" + std::to_string(i)), PatternBytes(5000));
    // A count of -1 cuts every PUT. --transfers 1 sends the six files one at a time, so the stop
    // after three failures leaves exactly three unreached.
    ASSERT_TRUE(server_.SetSwitches("cut-put-after=1000&cut-put-count=-1"));
    const Outcome stopped =
        RunAsDemo({"upload", many.string(), "MyFiles\\Work", "--transfers", "1"});
    EXPECT_EQ(stopped.status, 1);
    EXPECT_TRUE(Contains(stopped.err,
                         "vlmupload: 3 files were not uploaded, and 3 files were "
                         "not reached before the upload stopped\n"))
        << stopped.err;
}

TEST_F(Vlmupload, DryRunTellsWhatEachFileWouldGetAndChangesNothing) {
    const fs::path sample = sandbox_ / "Sample";
    WriteFileBytes(sample / "stored.txt", "stored");
    WriteFileBytes(sample / "changed.txt", "before");
    // The first real upload stores stored.txt and the first version of changed.txt.
    ASSERT_EQ(RunAsDemo({"--quiet", "upload", sample.string(), "MyFiles\\Work"}).status, 0);
    WriteFileBytes(sample / "partial.bin", PatternBytes(100000));
    // The second real upload cuts partial.bin after 30000 bytes both times, leaving a partial copy
    // of that size on the server. "reset" then clears the switches.
    ASSERT_TRUE(server_.SetSwitches("cut-put-after=30000&cut-put-count=2"));
    RunAsDemo({"--quiet", "upload", sample.string(), "MyFiles\\Work"});
    ASSERT_TRUE(server_.SetSwitches("reset"));
    WriteFileBytes(sample / "changed.txt", "after");
    WriteFileBytes(sample / "new.txt", "new");
    WriteFileBytes(sample / "sub" / "deeper.txt", "in a folder the server does not have");
    const std::string dest = "My Files\\Work\\Sample";
    const auto partialBefore = server_.PartialCopySize("demo", dest, "partial.bin");
    ASSERT_EQ(partialBefore, 30000);

    const Outcome dry = RunAsDemo({"upload", sample.string(), "MyFiles\\Work", "--dry-run"});
    EXPECT_EQ(dry.status, 0) << dry.err;
    // Five files in all: new.txt and "sub/deeper.txt" are new, changed.txt and the resumable
    // partial.bin are updated, and stored.txt is matched. The totals are 2 new, 2 updated and 1
    // matched.
    const std::string lines[] = {
        "matched\tstored.txt\n",
        "update\tchanged.txt\n",
        "resume at 30000 bytes\tpartial.bin\n",
        "new\tnew.txt\n",
        "new\t" + JoinPath("sub", "deeper.txt") + "\n",
        "Dry run, nothing was sent: 2 new, 2 updated, 1 matched, 0 not uploadable\n",
    };
    for (const auto& line : lines) EXPECT_TRUE(Contains(dry.out, line)) << line << dry.out;

    // Nothing changed on the server, and no line reached its log.
    EXPECT_EQ(Stored(dest, "changed.txt"), "before");
    EXPECT_FALSE(Stored(dest, "new.txt"));
    EXPECT_EQ(server_.PartialCopySize("demo", dest, "partial.bin"), partialBefore);
    EXPECT_FALSE(server_.FolderId("demo", dest + "\\sub"));
    const auto log = server_.AccountLog("demo");
    // Only the two real uploads named Sample in the server's log. The dry run added none.
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](const std::string& line) { return Contains(line, "Sample"); }),
              2);  // the two real uploads above

    // An account with room for the small file only: the large one is refused, as the upload
    // would refuse it, and a name that is not there fails.
    ASSERT_EQ(server_.RunCommand({"add-user", "bob", "--quota", "10"}, "pw\n"), 0);
    ASSERT_EQ(server_.RunCommand({"add-folder", "bob", "Home"}), 0);
    // The three files check in turn that new.txt fits within the quota, that partial.bin would be
    // refused for quota, and that missing.txt cannot be opened. The last two make the run fail.
    const Outcome tight =
        Run({"--server", server_.uploadAddress(), "--login", "bob", "upload", sample.string(),
             "Home", "--files", "new.txt", "partial.bin", "missing.txt", "--dry-run"},
            {{"VELLUMOR_PASSWORD", "pw"}});
    EXPECT_EQ(tight.status, 1) << tight.err;
    for (const char* line : {"new\tnew.txt\n", "refused for quota\tpartial.bin\n",
                             "failed\tmissing.txt\tUnable to open file missing.txt 2\n",
                             "Dry run, nothing was sent: 1 new, 0 updated, 0 matched, 2 not "
                             "uploadable\n"}) {
        EXPECT_TRUE(Contains(tight.out, line)) << line << tight.out;
    }
}

TEST_F(Vlmupload, JsonOutcomeForScripts) {
    const fs::path sample = sandbox_ / "Sample";
    WriteFileBytes(sample / "a.txt", "a");
    // One file that uploads and one that does not exist, so the JSON reports a partial failure
    // with status 1.
    const Outcome upload = RunAsDemo(
        {"--json", "upload", sample.string(), "MyFiles\\Work", "--files", "a.txt", "missing.txt"});
    EXPECT_EQ(upload.status, 1);
    const auto json = nlohmann::json::parse(upload.out);
    EXPECT_EQ(json["command"], "upload");
    EXPECT_EQ(json["succeeded"], false);
    EXPECT_EQ(json["new"], 1);
    EXPECT_EQ(json["failed"], 1);
    ASSERT_EQ(json["failed_files"].size(), 1u);
    EXPECT_EQ(json["failed_files"][0]["file"], "missing.txt");
    EXPECT_EQ(json["failed_files"][0]["reason"], "Unable to open file missing.txt 2");
    // In the system's own words for a file that is not there.
    int missing = 0;
    // Opening the same missing path here fills `missing` with the system's error code, so the
    // expected text is in the system's own words on any platform.
    FileReader::Open(Utf8Text(sample / "missing.txt"), missing);
    EXPECT_TRUE(Contains(
        upload.err, "vlmupload: missing.txt: not uploaded: " + SystemErrorText(missing) + "\n"))
        << upload.err;
    EXPECT_EQ(json["not_reached"], 0);
    // The destination is reported as typed, not in the form `folders` shows it.
    EXPECT_EQ(json["destination"], "MyFiles\\Work");
    EXPECT_TRUE(json.contains("results_log"));

    const Outcome folders = RunAsDemo({"--json", "folders"});
    EXPECT_EQ(folders.status, 0) << folders.err;
    const auto tree = nlohmann::json::parse(folders.out);
    // Entry 1 is Work, after My Files. "path" is the service's form and "destination" is the form
    // DEST takes.
    EXPECT_EQ(tree["folders"][1]["path"], "MyFiles\\Work");
    EXPECT_EQ(tree["folders"][1]["destination"], "My Files\\Work");

    // A refused login: still one object, saying why.
    const Outcome refused = Run(AsDemo({"--json", "verify"}), {{"VELLUMOR_PASSWORD", "wrong"}});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(nlohmann::json::parse(refused.out)["succeeded"], false);
}

TEST_F(Vlmupload, FilesListsWhatADestinationFolderStores) {
    const fs::path sample = sandbox_ / "Sample";
    WriteFileBytes(sample / "a.txt", "alpha");
    WriteFileBytes(sample / "b.bin", PatternBytes(70000));
    ASSERT_EQ(RunAsDemo({"upload", sample.string(), "MyFiles\\Work"}).status, 0);
    // The id the server gave each uploaded file, or "(none)" so that a missing file gives a
    // readable mismatch.
    const auto id = [this](const std::string& name) {
        const auto file = server_.StoredFileId("demo", "My Files\\Work\\Sample", name);
        return file ? std::to_string(*file) : std::string("(none)");
    };

    const Outcome files = RunAsDemo({"files", "MyFiles\\Work\\Sample"});
    EXPECT_EQ(files.status, 0) << files.err;
    // Each listed file is a line of name, size and id, separated by tabs. a.txt holds "alpha", so
    // its size is 5.
    EXPECT_TRUE(Contains(files.out, "a.txt\t5\t" + id("a.txt") + "\n")) << files.out;
    EXPECT_TRUE(Contains(files.out, "b.bin\t70000\t" + id("b.bin") + "\n")) << files.out;

    const Outcome json = RunAsDemo({"--json", "files", "MyFiles\\Work\\Sample"});
    EXPECT_EQ(json.status, 0) << json.err;
    const auto outcome = nlohmann::json::parse(json.out);
    ASSERT_EQ(outcome["files"].size(), 2u);
    // The order of the listed files is not assumed. Only a.txt's fields are checked, its digest
    // included.
    for (const auto& file : outcome["files"]) {
        if (file["name"] != "a.txt") continue;
        EXPECT_EQ(file["size"], 5);
        EXPECT_EQ(file["id"], id("a.txt"));
        EXPECT_EQ(file["digest"], "LBdDo5EwX782ffjk8Gn5+Q==");
    }

    const Outcome missing = RunAsDemo({"files", "MyFiles\\Nowhere"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_TRUE(Contains(missing.err, "no destination folder")) << missing.err;
    // `files` without a folder is a usage error, which exits with 2 rather than 1.
    EXPECT_EQ(RunAsDemo({"files"}).status, 2);
}

// Held to a speed limit, several transfers send every file whole; speeds are the benchmark's.
TEST_F(Vlmupload, UnderASpeedLimitEveryFileArrivesWhole) {
    const fs::path limited = sandbox_ / "Limited";
    const std::vector<std::pair<std::string, std::string>> files{{"a.bin", PatternBytes(70001)},
                                                                 {"b.txt", "beta"},
                                                                 {"c.bin", PatternBytes(2048)},
                                                                 {"d.bin", PatternBytes(30000)}};
    for (const auto& [name, bytes] : files) WriteFileBytes(limited / name, bytes);
    // Three transfers share the 96K limit. Each file must still arrive byte for byte, the
    // four-byte one and the 70001-byte one alike.
    const Outcome outcome = RunAsDemo(
        {"upload", limited.string(), "MyFiles\\Work", "--transfers", "3", "--limit-rate", "96K"});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_TRUE(Contains(outcome.out, "New files uploaded 4\n")) << outcome.out;
    for (const auto& [name, bytes] : files)
        EXPECT_EQ(Stored("My Files\\Work\\Limited", name), bytes) << name;
}

TEST_F(Vlmupload, DownloadFetchesResumesAndRefuses) {
    const fs::path sample = sandbox_ / "Sample";
    WriteFileBytes(sample / "b.bin", PatternBytes(70000));
    ASSERT_EQ(RunAsDemo({"upload", sample.string(), "MyFiles\\Work"}).status, 0);
    const auto file = server_.StoredFileId("demo", "My Files\\Work\\Sample", "b.bin");
    ASSERT_TRUE(file);
    const std::string id = std::to_string(*file);

    const fs::path target = sandbox_ / "copy.bin";
    // Each call runs the same download by id and states which of the three outcomes it must
    // report: "downloaded", "resumed" or "already complete".
    const auto download = [&](const char* how) {
        SCOPED_TRACE(how);
        const Outcome outcome = RunAsDemo({"download", id, target.string()});
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        EXPECT_EQ(outcome.out,
                  "b.bin (70000 bytes): " + std::string(how) + ", " + target.string() + "\n");
        EXPECT_EQ(ReadFileBytes(target), PatternBytes(70000));
    };
    download("downloaded");
    // A shorter file of the user's is replaced by a whole download, never continued; the hidden
    // partial copy of a download cut short is.
    fs::resize_file(target, 3000);
    download("downloaded");
    fs::remove(target);
    // The hidden partial copy sits beside the target, named from the target and the file's id, and
    // holds the first 3000 bytes. The download continues from it.
    WriteFileBytes(sandbox_ / (".copy.bin." + id + ".vlmpart"),
                   PatternBytes(70000).substr(0, 3000));
    download("resumed");
    // The target is now whole, so a third run only confirms that it is complete.
    download("already complete");

    const fs::path nothing = sandbox_ / "nothing.bin";
    // No file is stored under id 999999. The download must fail without creating the local file.
    const Outcome refused = RunAsDemo({"download", "999999", nothing.string()});
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(Contains(refused.err, "vlmupload: no stored file 999999")) << refused.err;
    EXPECT_FALSE(fs::exists(nothing));
}

// Against a service that describes stored file 778 and then answers its download (vlmupload
// runs the two on connections of their own): the file at
// LOCAL_PATH is replaced by the stored file only, and anything else fails with the reason and
// leaves it as it was.
TEST_F(Vlmupload, ADownloadReplacesTheFileWholeOrNotAtAll) {
    const std::string content = PatternBytes(2500);
    const std::string errorPage = "<html><body>502 Bad Gateway</body></html>";
    const struct {
        const char* name;
        PeerExchange reply;
        int status;
        std::string says;  // on standard error
    } cases[] = {
        {"a gateway's error page",
         {true, {"HTTP/1.1 502 Bad Gateway\r\nContent-Length: 42\r\n\r\n" + errorPage}, false},
         1,
         "vlmupload: the download failed (status: Unable to download file Report.doc: the server "
         "answered HTTP/1.1 502 Bad Gateway)\n"},
        {"a body cut short",
         {true, {"HTTP/1.1 200 OK\r\nContent-Length: 2500\r\n\r\n" + content.substr(0, 700)}, true},
         1,
         "vlmupload: the download failed (status: Incomplete reply from localhost)\n"},
        {"other bytes",
         {true, {OkReply(PatternBytes(2501).substr(1))}, false},
         1,
         "vlmupload: the download failed (status: Unable to download file Report.doc: the bytes "
         "received do not match the stored file)\n"},
        {"the stored file", {true, {OkReply(content)}, false}, 0, ""},
    };
    const fs::path target = sandbox_ / "Report.doc";
    const std::string mine = "my own words, not the stored file";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The user's own file is written before each case, so a failed case can be checked to
        // leave it untouched.
        WriteFileBytes(target, mine);
        // A fresh peer serves each case: first the description of file 778, then the case's reply
        // to the download.
        ScriptedPeer service({{true, {FileInfoReply(content, "Report.doc")}, true}, c.reply});
        const Outcome outcome = Run(
            {"--server", service.address(), "--login", "demo", "download", "778", target.string()},
            kDemoPassword);
        EXPECT_EQ(outcome.status, c.status) << outcome.err;
        // Only a success may replace the file. Each failure must leave standard output empty and
        // the user's words in place.
        if (c.status == 0) {
            EXPECT_EQ(outcome.out,
                      "Report.doc (2500 bytes): downloaded, " + target.string() + "\n");
            EXPECT_EQ(ReadFileBytes(target), content);
        } else {
            EXPECT_EQ(outcome.out, "");
            EXPECT_TRUE(Contains(outcome.err, c.says)) << outcome.err;
            EXPECT_EQ(ReadFileBytes(target), mine);
        }
    }
}

TEST_F(Vlmupload, DownloadTakesAStoredFilesPathAndAFolderToPutItIn) {
    const fs::path sample = sandbox_ / "Sample";
    WriteFileBytes(sample / "report.doc", PatternBytes(3000));
    ASSERT_EQ(RunAsDemo({"upload", sample.string(), "MyFiles\\Work"}).status, 0);
    const fs::path into = sandbox_ / "into";
    fs::create_directories(into);

    // Downloading into a folder, the file takes its stored name from the end of the typed path.
    const Outcome byPath =
        RunAsDemo({"download", "MyFiles\\Work\\Sample\\report.doc", into.string()});
    EXPECT_EQ(byPath.status, 0) << byPath.err;
    EXPECT_EQ(ReadFileBytes(into / "report.doc"), PatternBytes(3000));
    // Its folder as `folders` shows it, as DEST takes it.
    const fs::path listed = into / "listed.doc";
    // The folder is given in the form `folders` shows, with the space, and a file path is given as
    // the target.
    const Outcome asListed =
        RunAsDemo({"download", "My Files\\Work\\Sample\\report.doc", listed.string()});
    EXPECT_EQ(asListed.status, 0) << asListed.err;
    EXPECT_EQ(ReadFileBytes(listed), PatternBytes(3000));

    // A path that names no stored file fails with status 1 and repeats the typed path in its
    // error.
    const Outcome missing = RunAsDemo({"download", "MyFiles\\Work\\Sample\\none.doc", "x"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_TRUE(Contains(missing.err, "no stored file \"MyFiles\\Work\\Sample\\none.doc\""))
        << missing.err;
}

// Into a folder, a hostile service's name never lands anywhere the user did not give: not out of
// the folder, not hidden, not with a terminal's instructions in it, and never over a file that
// is there.
TEST_F(Vlmupload, AStoredNameThatWouldLeaveTheFolderIsRefused) {
    const fs::path into = sandbox_ / "into";
    fs::create_directories(into);
    // A file of the user's with the name of one case, so that a download onto an existing file
    // must be refused.
    WriteFileBytes(into / "Report.doc", "my own words");
    const std::string content = PatternBytes(300);
    const struct {
        std::string name;
        // The names cover "..", separators of either kind, a leading dot, control characters, and
        // a name already taken. Minutes.doc is the only one that may land.
        std::string says;  // on standard error; empty: downloaded
    } cases[] = {
        {"..", "\" cannot be a file name in " + into.string() + ": it is no file's name"},
        {"../escaped.doc", "cannot be a file name in " + into.string() + ": it holds a separator"},
        {"a/b.doc", "it holds a separator"},
        {"a\\b.doc", "it holds a separator"},
        {".bashrc",
         "\".bashrc\" cannot be a file name in " + into.string() + ": it begins with a dot"},
        {"a\x1b]0;owned\x07"
         "b.doc",
         "\"a\\x1b]0;owned\\x07b.doc\" cannot be a file name in " + into.string() +
             ": it holds a control character"},
        {"tab\there.doc", "it holds a control character"},
        {"Report.doc", "Unable to download file Report.doc: " + (into / "Report.doc").string() +
                           " is there already; to replace it, give that file's path instead of "
                           "its folder"},
        {"Minutes.doc", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh peer serves each case: the description naming the case's file, then its content.
        ScriptedPeer service(
            {{true, {FileInfoReply(content, c.name)}, true}, {true, {OkReply(content)}, true}});
        const Outcome outcome = Run(
            {"--server", service.address(), "--login", "demo", "download", "778", into.string()},
            kDemoPassword);
        if (c.says.empty()) {
            EXPECT_EQ(outcome.status, 0) << outcome.err;
            EXPECT_EQ(ReadFileBytes(into / c.name), content);
            continue;
        }
        EXPECT_EQ(outcome.status, 1) << outcome.err;
        EXPECT_TRUE(Contains(outcome.err, c.says)) << outcome.err;
        // Whatever the hostile name, the user's Report.doc keeps its words.
        EXPECT_EQ(ReadFileBytes(into / "Report.doc"), "my own words");
    }
    // An empty name is not a description of a stored file at all.
    ScriptedPeer service({{true, {FileInfoReply(content, "")}, true}});
    EXPECT_EQ(
        Run({"--server", service.address(), "--login", "demo", "download", "778", into.string()},
            kDemoPassword)
            .status,
        1);
    // Afterwards the folder holds only the user's file and the one good download. Nothing hidden
    // and nothing partial is left, and nothing escaped to the sandbox.
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(into))
        left.push_back(Utf8Text(entry.path().filename()));
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"Minutes.doc", "Report.doc"}));
    EXPECT_FALSE(fs::exists(sandbox_ / "escaped.doc"));
}

// By a stored file's path, into a folder: the name the user typed, whatever the service's
// description of the file calls it.
TEST_F(Vlmupload, ByPathTheLocalNameIsTheOneTyped) {
    const std::string content = PatternBytes(400);
    // The folder list reply: entries separated by NUL bytes, with a second NUL at the end. Each
    // entry is a number, a colon, the folder's name, a tab and an id.
    const std::string folders = std::string("0:My Files\t100") + '\0' + "1:Work\t101" + '\0' + '\0';
    // The file list reply names report.doc in the same "digest,size,778;name" form that
    // FileInfoReply uses for a single file.
    const std::string files =
        EncodeDigest(Md5Of(content.data(), content.size())) + ",400,778;" + "report.doc\r\n";
    // The five exchanges in the order the path download needs them: the login, the folders, the
    // folder's files, the description of file 778 (which calls it .bashrc), and its content.
    ScriptedPeer service(
        {{true, {"HTTP/1.1 200 OK\r\nX-VLM-CONCLUSION: successful login\r\n\r\n"}, true},
         {true, {OkReply(folders)}, true},
         {true, {OkReply(files)}, true},
         {true, {FileInfoReply(content, ".bashrc")}, true},
         {true, {OkReply(content)}, true}});
    const fs::path into = sandbox_ / "into";
    fs::create_directories(into);
    const Outcome outcome = Run({"--server", service.address(), "--login", "demo", "download",
                                 "MyFiles\\Work\\report.doc", into.string()},
                                kDemoPassword);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(ReadFileBytes(into / "report.doc"), content);
    // The description's name is ignored, not refused: the file lands under the typed name only.
    EXPECT_FALSE(fs::exists(into / ".bashrc"));
    EXPECT_TRUE(Contains(outcome.out, ": downloaded, " + (into / "report.doc").string() + "\n"))
        << outcome.out;
}

// A reader that has gone away (`vlmupload folders | head -0`) is a write that failed, said so.
TEST_F(Vlmupload, AClosedOutputPipeIsAFailedWrite) {
    // --help needs no server and folders needs a login, so both an early write and one made after
    // network work must report the closed pipe.
    for (const auto& args : {std::vector<std::string>{"--help"}, AsDemo({"folders"})}) {
        SCOPED_TRACE(args.back());
        const Outcome outcome = Run(args, kDemoPassword, "", ChildOutput::kClosedPipe);
        // A process ended by SIGPIPE shows here as -1.
        EXPECT_EQ(outcome.status, 1);
        EXPECT_TRUE(Contains(outcome.err, "vlmupload: cannot write the standard output\n"))
            << outcome.err;
    }
}

TEST_F(Vlmupload, VersionAndHelpFileFromTheWebHost) {
    const std::vector<std::string> web{"--web-host", server_.webAddress()};
    // Each command gets only the web host, with no login and no password.
    const auto run = [&](std::vector<std::string> command) {
        command.insert(command.begin(), web.begin(), web.end());
        return Run(command);
    };
    const fs::path help = sandbox_ / "help.chm";

    // Nothing in the web root yet.
    EXPECT_EQ(run({"version"}).status, 1);
    EXPECT_EQ(run({"help-file", help.string()}).status, 1);
    EXPECT_FALSE(fs::exists(help));

    server_.PutWebFile("version.txt", "1.2.0 Version 1.2 is out\r\n");
    const Outcome version = run({"version"});
    EXPECT_EQ(version.status, 0) << version.err;
    // The version line is printed with its CRLF turned into a bare line break.
    EXPECT_EQ(version.out, "1.2.0 Version 1.2 is out\n");

    // help-file fetches this file name from the web root and writes its bytes unchanged to the
    // given path.
    server_.PutWebFile("vellumhelp-1.0.1.chm", PatternBytes(5000));
    const Outcome fetched = run({"help-file", help.string()});
    EXPECT_EQ(fetched.status, 0) << fetched.err;
    EXPECT_EQ(ReadFileBytes(help), PatternBytes(5000));
}

}  // namespace
}  // namespace vlm::test
