// Encrypted connections end to end: the worker and vlmupload against vlm-server serving TLS with
// certificates made here. The whole service works over it (upload, resume after a cut, download,
// version and help file); certificates that must not be accepted are refused with a status that
// says why and without a byte of a request; a mismatch of plain and encrypted ends is told as
// such; a handshake nobody answers yields to a cancel; and on the wire nothing of the protocol
// is readable.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "faults/loopback_proxy.h"
#include "platform/net/tls_socket.h"
#include "support/child_process.h"
#include "support/pattern_bytes.h"
#include "support/refusing_port.h"
#include "support/test_certificates.h"
#include "support/wait_for.h"
#include "support/worker_upload_fixture.h"

namespace vlm::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Far beyond what a child process or a queued connection takes: only a hang reaches it.
constexpr auto kChildLimit = 60s;

// The certificates of the fixture's server, made before the server starts: valid for 127.0.0.1
// only, so that "localhost" is another name.
struct ServerCertificates {
    TempFolder folder_{"vlm-tls"};
    CertificateFiles tls_ =
        MakeCertificates(folder_.path(), "server", {.subjectAltName = "IP:127.0.0.1"});
};

std::vector<std::string> TlsServerArgs(const CertificateFiles& files,
                                       std::vector<std::string> more = {}) {
    std::vector<std::string> args{"--tls-cert", files.certificateFile, "--tls-key", files.keyFile};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// The worker against a vlm-server that serves TLS, over https:// addresses with the server's
// authority configured.
class TlsUpload : protected ServerCertificates, public WorkerUploadFixture {
protected:
    explicit TlsUpload(std::vector<std::string> more = {})
        : WorkerUploadFixture(TlsServerArgs(tls_, std::move(more))) {
        ChangeSettings(worker_, [&](DeploymentSettings& settings) {
            settings.serverAddress = "https://" + server_.uploadAddress();
        });
        ChangeSettings(worker_, [&](DeploymentSettings& settings) {
            settings.webHost = "https://" + server_.webAddress();
        });
        ChangeSettings(worker_,
                       [&](DeploymentSettings& settings) { settings.caFile = tls_.caFile; });
    }

    // A verify command against `address`; its outcome.
    int32_t VerifyAt(const std::string& address) {
        ChangeSettings(worker_,
                       [&](DeploymentSettings& settings) { settings.serverAddress = address; });
        worker_.Reset();
        worker_.SetCredentials(kUploadAccount, kUploadPassword);
        return Run(&CTransferWorker::PostVerifyLogin);
    }

    const fs::path work_{local_ / "Work"};
};

TEST_F(TlsUpload, UploadDownloadVersionAndHelpFile) {
    const std::string bytes = PatternBytes(70000);
    WriteFileBytes(work_ / "a.bin", bytes);
    WriteFileBytes(work_ / "sub" / "b.txt", "in a subfolder");
    EXPECT_EQ(Upload(work_), RESULT_SUCCEEDED) << Status();
    EXPECT_EQ(Got(), (UploadCounts{2, 0, 0, 0}));
    EXPECT_EQ(Stored(kUploadDest, "a.bin"), bytes);
    EXPECT_EQ(Stored("My Files\\Work\\sub", "b.txt"), "in a subfolder");
    // Kept-alive encrypted connections carry the presence tests of a second run.
    EXPECT_EQ(Upload(work_), RESULT_SUCCEEDED) << Status();
    EXPECT_EQ(Got(), (UploadCounts{0, 0, 2, 0}));

    EXPECT_EQ(Run(&CTransferWorker::PostFolderFileList), RESULT_SUCCEEDED) << Status();
    const std::string list = worker_.GetResultText().value_or("");
    const size_t comma = list.find(',', list.find(',') + 1);
    const std::string id = list.substr(comma + 1, list.find(';') - comma - 1);
    ASSERT_FALSE(id.empty()) << list;
    const std::string target = (local_ / "copy.bin").string();
    worker_.Reset();
    worker_.SetCredentials(kUploadAccount, kUploadPassword);
    worker_.SetServerFileId(id);
    EXPECT_EQ(Run(&CTransferWorker::PostFileInfo), RESULT_SUCCEEDED) << Status();
    worker_.SetDownloadPath(target);
    EXPECT_EQ(Run(&CTransferWorker::PostDownloadFile), RESULT_SUCCEEDED) << Status();
    EXPECT_EQ(ReadFileBytes(target), bytes);

    server_.PutWebFile("version.txt", "1.2.0 Version 1.2 is out");
    EXPECT_EQ(Run(&CTransferWorker::PostGetVersion), RESULT_SUCCEEDED);
    int32_t major, minor, build;
    EXPECT_EQ(worker_.GetVersionInfo(major, minor, build), "Version 1.2 is out");
    server_.PutWebFile("vellumhelp-1.0.1.chm", PatternBytes(5000));
    const std::string helpPath = (local_ / "help.chm").string();
    worker_.SetHelpFilePath(helpPath);
    EXPECT_EQ(Run(&CTransferWorker::PostGetHelpFile), RESULT_SUCCEEDED);
    EXPECT_EQ(ReadFileBytes(helpPath), PatternBytes(5000));
}

// Under a speed limit the body goes in pieces with waits between them, each piece handed to the
// encryption before the wait: over TLS too, every file of two transfers is stored whole.
TEST_F(TlsUpload, UnderASpeedLimitEveryFileArrivesWhole) {
    const std::vector<std::pair<std::string, std::string>> files{
        {"a.bin", PatternBytes(70000)}, {"b.bin", PatternBytes(40001)}, {"c.txt", "gamma"}};
    for (const auto& [name, bytes] : files) WriteFileBytes(work_ / name, bytes);
    worker_.SetTransfers(2);
    worker_.Speed().SetRate(64 << 10);
    EXPECT_EQ(Upload(work_), RESULT_SUCCEEDED) << Status();
    EXPECT_EQ(Got(), (UploadCounts{3, 0, 0, 0}));
    for (const auto& [name, bytes] : files) EXPECT_EQ(Stored(kUploadDest, name), bytes) << name;
}

// An authority file that changes is read again, and the context of its old version goes: one
// context per file however often it changes.
TEST_F(TlsUpload, AChangedAuthorityFileIsReadAgainInPlaceOfTheOld) {
    const auto other = MakeCertificates(folder_.path(), "other");
    const fs::path authority = local_ / "authority.pem";
    const size_t before = ClientContextsHeld();
    for (int change = 0; change < 6; ++change) {
        const bool right = change % 2 == 0;
        SCOPED_TRACE(change);
        fs::copy_file(right ? tls_.caFile : other.caFile, authority,
                      fs::copy_options::overwrite_existing);
        // Changed for certain, even within the file system's time resolution.
        fs::last_write_time(authority,
                            fs::file_time_type::clock::now() + std::chrono::hours(change));
        ChangeSettings(worker_,
                       [&](DeploymentSettings& settings) { settings.caFile = authority.string(); });
        EXPECT_EQ(VerifyAt("https://" + server_.uploadAddress()),
                  right ? RESULT_SUCCEEDED : RESULT_FAILED)
            << Status();
    }
    EXPECT_LE(ClientContextsHeld(), before + 1);
}

// vlm-server does not start on TLS files it cannot use, and says which file and why.
TEST(TlsServerStart, UnusableFilesAreRefusedWithTheReason) {
    TempFolder folder("vlm-tls");
    const auto mine = MakeCertificates(folder.path(), "mine");
    const auto other = MakeCertificates(folder.path(), "other");
    const struct {
        const char* name;
        std::string certificate;
        std::string key;
        std::string says;
    } cases[] = {
        {"missing certificate", folder.path() + "/none.pem", mine.keyFile,
         "cannot read " + folder.path() + "/none.pem: No such file or directory"},
        {"key of another certificate", mine.certificateFile, other.keyFile,
         "the key " + other.keyFile + " does not belong to the certificate " +
             mine.certificateFile},
        {"a key for the certificate", mine.keyFile, mine.keyFile,
         mine.keyFile + " is not a certificate chain in PEM form"},
        {"a certificate for the key", mine.certificateFile, mine.certificateFile,
         mine.certificateFile + " is not an unencrypted private key in PEM form"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            ServerProcess server(
                ServerProcessOptions{{}, {}, {"--tls-cert", c.certificate, "--tls-key", c.key}});
            ADD_FAILURE() << "the server started";
        } catch (const std::runtime_error& refused) {
            EXPECT_NE(std::string(refused.what()).find("vlm-server: " + c.says), std::string::npos)
                << refused.what();
        }
    }
}

class TlsCutUpload : public TlsUpload {
protected:
    // Switches at the start: the control request cannot reach an encrypted server.
    TlsCutUpload() : TlsUpload({"--cut-put-after", "100000", "--cut-put-count", "2"}) {}
};

TEST_F(TlsCutUpload, StreamCutMidPutResumesToAByteIdenticalFile) {
    const std::string bytes = PatternBytes(300000);
    WriteFileBytes(work_ / "big.bin", bytes);
    worker_.SetTransfers(1);  // the cut PUT goes on a kept-alive connection and is repeated
    EXPECT_EQ(Upload(work_), RESULT_FAILED);
    EXPECT_EQ(Got().failed, 1);
    const auto held = server_.PartialCopySize(kUploadAccount, kUploadDest, "big.bin");
    ASSERT_TRUE(held);
    EXPECT_GT(*held, 0);
    EXPECT_LT(*held, 300000);

    EXPECT_EQ(Upload(work_), RESULT_SUCCEEDED) << Status();
    EXPECT_EQ(Got(), (UploadCounts{0, 1, 0, 0}));
    EXPECT_EQ(Stored(kUploadDest, "big.bin"), bytes);
    EXPECT_FALSE(server_.PartialCopySize(kUploadAccount, kUploadDest, "big.bin"));
}

// Certificates the client must refuse: each on a server of its own.
TEST_F(TlsUpload, RefusedCertificatesStopTheUploadBeforeARequest) {
    const struct {
        const char* name;
        CertificateTerms terms;
        bool trustedAuthority;  // the client is given the server's authority
        const char* host;
        const char* says;
    } cases[] = {
        {"untrusted authority",
         {},
         false,
         "127.0.0.1",
         "is not trusted (unable to get local issuer certificate)"},
        {"other name",
         {.subjectAltName = "DNS:elsewhere.example"},
         true,
         "127.0.0.1",
         "is for another host name"},
        {"name not covered",
         {.subjectAltName = "IP:127.0.0.1"},
         true,
         "localhost",
         "is for another host name"},
        {"expired", {.validFromDays = -10, .validToDays = -1}, true, "127.0.0.1", "has expired"},
        {"not yet valid",
         {.validFromDays = 2, .validToDays = 10},
         true,
         "127.0.0.1",
         "is not valid yet"},
    };
    WriteFileBytes(work_ / "a.txt", "never sent");
    int made = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto files =
            MakeCertificates(folder_.path(), "case" + std::to_string(++made), c.terms);
        ServerProcess refusing(ServerProcessOptions{{}, {}, TlsServerArgs(files)});
        const std::string host = c.host + (":" + std::to_string(refusing.uploadPort()));
        Prepare(work_, {"a.txt"});
        ChangeSettings(worker_, [&](DeploymentSettings& settings) {
            settings.serverAddress = "https://" + host;
        });
        ChangeSettings(worker_, [&](DeploymentSettings& settings) {
            settings.caFile = c.trustedAuthority ? files.caFile : tls_.caFile;
        });
        EXPECT_EQ(Run(&CTransferWorker::PostUpload), RESULT_FAILED);
        const std::string expected = "Upload stopped: The certificate of " + host + " " + c.says;
        EXPECT_EQ(Status(), expected);
        // One whole line of the log.
        const std::string log = ResultsLog();
        const size_t at = log.find(expected + "\n");
        ASSERT_NE(at, std::string::npos) << log;
        EXPECT_TRUE(at == 0 || log[at - 1] == '\n') << log;
        EXPECT_EQ(at, log.rfind(expected)) << log;
        // The handshake ended on the client's word; no request reached the server.
        EXPECT_EQ(refusing.Log().find("rereza2.dll"), std::string::npos) << refusing.Log();
        EXPECT_TRUE(prompter_.Prompts().empty());  // a refusal is not offered for a retry
    }
}

TEST_F(TlsUpload, VlmuploadExitsWithTheRefusal) {
    const auto other = MakeCertificates(folder_.path(), "other");
    ChildProcess child(VLMUPLOAD_EXECUTABLE,
                       {"verify", "--server", "https://" + server_.uploadAddress(), "--ca-file",
                        other.caFile, "--login", kUploadAccount},
                       {{"VELLUMOR_PASSWORD", kUploadPassword},
                        {"VELLUMOR_DATA_DIR", folder_.path()},
                        {"VELLUMOR_CONFIG_DIR", folder_.path()}},
                       "");
    EXPECT_EQ(child.Wait(kChildLimit), 1);
    EXPECT_NE(child.Err().find("The certificate of " + server_.uploadAddress() + " is not trusted"),
              std::string::npos)
        << child.Err();
}

TEST_F(TlsUpload, PlainAndEncryptedEndsThatDoNotMatchAreToldSo) {
    // A plain server on an https:// address answers the greeting with plain HTTP (a quick
    // head time-out makes it answer soon).
    ServerProcess plain(ServerProcessOptions{{}, {}, {"--head-timeout", "1"}});
    EXPECT_EQ(VerifyAt("https://" + plain.uploadAddress()), RESULT_FAILED);
    EXPECT_EQ(Status(), plain.uploadAddress() +
                            " answered without encryption: its address must begin with http://");
    // An encrypted server on a plain address refuses the request in plain words: the login
    // check has its answer, and it is that refusal.
    VerifyAt("http://" + server_.uploadAddress());
    EXPECT_EQ(worker_.GetConclusion(),
              "Error: this server takes encrypted connections only (https://)");
}

TEST_F(TlsUpload, CancelEndsAHandshakeNobodyAnswers) {
    RefusingPort silent(true);
    // Only the cancel can end the wait within the test's limit.
    worker_.SetReceiveTimeout(1h);
    ChangeSettings(worker_, [&](DeploymentSettings& settings) {
        settings.serverAddress = "https://" + silent.address();
    });
    worker_.SetCredentials(kUploadAccount, kUploadPassword);
    worker_.PostVerifyLogin();
    ASSERT_TRUE(silent.WaitForConnection(kChildLimit));
    worker_.RequestCancel();
    EXPECT_EQ(WaitForEnd(), RESULT_FAILED);
    EXPECT_TRUE(prompter_.Prompts().empty());
}

class TlsSilentServer : public TlsUpload {
protected:
    // Every reply waits far longer than any test: the client waits inside an encrypted receive.
    TlsSilentServer() : TlsUpload({"--delay-ms", "600000"}) {}
};

// A wait inside an encrypted connection ends as a wait on a plain one does: at the receive
// time-out with a status that says so, or at once on a cancel.
TEST_F(TlsSilentServer, ReceiveTimeOutAndCancelEndTheWait) {
    const struct {
        const char* name;
        std::chrono::milliseconds timeout;
        bool cancel;
        const char* status;
    } cases[] = {
        {"time-out", 300ms, false, "No answer in time from vellumor.test"},
        {"cancel", 1h, true, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        worker_.Reset();
        worker_.SetReceiveTimeout(c.timeout);
        worker_.SetCredentials(kUploadAccount, kUploadPassword);
        worker_.PostVerifyLogin();
        if (c.cancel) {
            // The request is out once the status says so: the wait is for the reply.
            ASSERT_TRUE(WaitFor([&] {
                const TransferStatus status = worker_.Snapshot();
                return status.result != RESULT_BUSY || status.statusText == "Verifying Login Id";
            }));
            worker_.RequestCancel();
        }
        EXPECT_EQ(WaitForEnd(), RESULT_FAILED);
        if (c.status) {
            EXPECT_EQ(Status(), c.status);
        }
    }
}

// What crosses the wire, seen by a proxy between the client and the server: with TLS not a
// header name of the protocol nor a byte of the file; without it (the control) both.
TEST_F(TlsUpload, NothingOfTheProtocolCrossesInTheClear) {
    ServerProcess plainServer(ServerProcessOptions{
        {{kUploadAccount, kUploadPassword, std::nullopt}},
        {{kUploadAccount, "My Files", "own"}, {kUploadAccount, kUploadDest, "own"}},
        {}});
    const std::string secret = "a line only the file holds";
    WriteFileBytes(work_ / "secret.txt", secret);
    const struct {
        const char* name;
        bool encrypted;
    } cases[] = {{"over TLS", true}, {"plain, the control", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackProxy proxy(c.encrypted ? server_.uploadPort() : plainServer.uploadPort());
        proxy.Arm({});
        Prepare(work_, {"secret.txt"});
        ChangeSettings(worker_, [&](DeploymentSettings& settings) {
            settings.serverAddress = (c.encrypted ? "https://" : "") + proxy.address();
        });
        if (!c.encrypted) {
            worker_.SetDestFolderId(
                std::to_string(*plainServer.FolderId(kUploadAccount, kUploadDest)));
        }
        EXPECT_EQ(Run(&CTransferWorker::PostUpload), RESULT_SUCCEEDED) << Status();
        const std::string wire = proxy.Transcript();
        EXPECT_GT(wire.size(), secret.size());
        EXPECT_EQ(wire.find("X-VLM-") != std::string::npos, !c.encrypted);
        EXPECT_EQ(wire.find(secret) != std::string::npos, !c.encrypted);
    }
}

}  // namespace
}  // namespace vlm::test
