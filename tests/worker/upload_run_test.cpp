// The upload run against a scripted peer under real conditions: connections the server
// closes without saying so, a file failing at the first, a middle or the last place of a folder,
// the answers about one file never reaching the next, partial copies as long as the file,
// absurd quota figures, the folder the front ends see during the walk, and the destination an
// upload into a new folder leaves for the next commands.
#include "worker/upload_run.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

#include "platform/path_util.h"
#include "platform/system_error.h"
#include "protocol/file_digest.h"
#include "protocol/status_texts.h"
#include "support/memory_content.h"
#include "support/protocol_fixture.h"
#include "support/refusing_port.h"
#include "support/sandbox.h"
#include "worker/selected_files.h"

namespace vlm::test {
namespace {

const std::string kOk = "HTTP/1.1 200 OK\r\n";
const std::string kRoom = "X-VLM-LARCH: 100000000,0\r\n";

PeerExchange Reply(const std::string& bytes, bool closeAfter = false) {
    return {true, {bytes}, closeAfter};
}
// The request is read, and the connection closed without a reply: a server that had closed a
// kept-alive connection while the request was on its way.
PeerExchange Dropped() { return {true, {}, true}; }

PeerExchange Presence(const std::string& word, const std::string& lupin = "",
                      bool closeAfter = false) {
    return Reply(kOk + "X-VLM-CONCLUSION: " + word + "\r\n" + kRoom +
                     (lupin.empty() ? "" : "X-VLM-LUPIN: " + lupin + "\r\n") + "\r\n",
                 closeAfter);
}
PeerExchange Stored(bool closeAfter = false) {
    return Reply(kOk + "X-VLM-CONCLUSION: OK\r\n" + kRoom + "\r\n", closeAfter);
}
PeerExchange FileCount(int files) {
    return Reply(kOk + "X-VLM-CONCLUSION: OK," + std::to_string(files) + "\r\n\r\n");
}
PeerExchange Created(const std::string& id) {
    return Reply(kOk + "Content-Length: " + std::to_string(id.size() + 2) + "\r\n\r\n" + id +
                 "\r\n");
}

std::string Method(const std::string& request) { return request.substr(0, request.find(' ')); }
std::string FileNameOf(const std::string& request) {
    const size_t start = request.find('?') + 1;
    return request.substr(start, request.find(' ', start) - start);
}
bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class UploadConditions : public ProtocolTest {
protected:
    UploadConditions() {
        plan.localFolder = folder_.path();
        plan.includeSubfolders = true;
    }

    // A new upload from the same local folder, as a front end starts it after the last one.
    void NextUpload() {
        client.Disconnect();
        ledger.Reset();
        plan = {};
        folder = {"17", std::nullopt};
        plan.localFolder = folder_.path();
        plan.includeSubfolders = true;
    }

    // Files of `size` bytes ("x" each) chosen in the file list, in this order.
    void Select(const std::vector<std::string>& names, size_t size = 3000) {
        for (const auto& name : names) folder_.File(name, size);
        plan.selectedFiles = names;
    }

    std::vector<std::string> Methods() {
        std::vector<std::string> methods;
        for (const auto& request : peer->Requests()) methods.push_back(Method(request));
        return methods;
    }

    int32_t Failed() const { return ledger.Snapshot().filesFailed; }

    TempFolder folder_;
};

TEST_F(UploadConditions, ConnectionsTheServerClosedAreNeverTakenForAFailure) {
    const struct {
        const char* name;
        std::vector<PeerExchange> script;
        std::vector<std::string> methods;
    } cases[] = {
        {"closed after every reply without a word",
         {Presence("NotHere", "", true), Stored(true), Presence("NotHere", "", true), Stored(true)},
         {"HEAD", "PUT", "HEAD", "PUT"}},
        {"closed when the next request came",
         {Presence("NotHere"), Dropped(), Stored(), Presence("NotHere"), Dropped(), Stored()},
         {"HEAD", "PUT", "PUT", "HEAD", "PUT", "PUT"}},
        {"presence test of the second file dropped",
         {Presence("NotHere"), Stored(), Dropped(), Presence("NotHere"), Stored()},
         {"HEAD", "PUT", "HEAD", "HEAD", "PUT"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NextUpload();
        Select({"a.txt", "b.txt"});
        StartPeer(c.script);
        EXPECT_TRUE(RunUpload()) << Status();
        EXPECT_EQ(ledger.Snapshot().newCount, 2);
        EXPECT_EQ(Failed(), 0);
        EXPECT_EQ(Methods(), c.methods);
    }
}

TEST_F(UploadConditions, ARepeatedRequestIsTheSameBytes) {
    // A partial copy of 1000 bytes that agrees with the file: the PUT resumes, and its repeat
    // resumes from the same offset with the same restart line.
    Select({"a.txt"});
    const std::string held(1000, 'x');
    const std::string lupin = EncodeDigest(Md5Of(held.data(), held.size())) + ",1000,88;";
    StartPeer({Presence("Resume", lupin), Dropped(), Stored()});
    EXPECT_TRUE(RunUpload()) << Status();
    const auto requests = peer->Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1], requests[2]);
    EXPECT_TRUE(Has(requests[2], "X-VLM-RESTART: 1000,88;\r\n")) << requests[2];
    EXPECT_TRUE(Has(requests[2], "Content-Length: 2000\r\n")) << requests[2];
    EXPECT_EQ(ledger.Snapshot().updatedCount, 1);
}

// One transfer is the plain sequence: each file's presence test and then its PUT, in the order of
// the files, every request on the one kept-alive connection, byte for byte as written out here;
// a speed limit changes when the bytes go, never which.
TEST_F(UploadConditions, OneTransferSendsThePlainSequenceOnOneConnection) {
    const std::string body(3000, 'x');
    const std::string presence =
        "Connection: Keep-Alive\r\nX-VLM-LUPIN: " + EncodeDigest(Md5Of(body.data(), body.size())) +
        ",3000\r\nX-VLM-BLACMANGE: 17\r\n";
    const std::string put = "Content-Length: 3000\r\nX-VLM-BLACMANGE: 17\r\n";
    for (const int64_t limit : {int64_t{0}, int64_t{16} << 10}) {
        SCOPED_TRACE(limit);
        NextUpload();
        plan.transfers = 1;
        speedLimit.SetRate(limit);
        Select({"b.txt", "a.txt", "c.txt"});
        StartPeer({Presence("NotHere"), Stored(), Presence("NotHere"), Stored(),
                   Presence("NotHere"), Stored()});
        EXPECT_TRUE(RunUpload()) << Status();
        std::vector<std::string> expected;
        for (const char* name : {"b.txt", "a.txt", "c.txt"}) {
            expected.push_back(Expand(ExpectedRequestHead("HEAD", name, presence)));
            expected.push_back(Expand(ExpectedRequestHead("PUT", name, put)) + body);
        }
        EXPECT_EQ(peer->Requests(), expected);
        EXPECT_EQ(ledger.Snapshot().newCount, 3);
    }
}

// One transfer, the server busy for a moment: the file waits and goes again, the same bytes on
// a new connection, and nothing fails; a busy answer to the presence test likewise.
TEST_F(UploadConditions, OnOneTransferAPushedBackFileWaitsAndGoesAgain) {
    const PeerExchange busy = Reply(
        "HTTP/1.1 503 Service Unavailable\r\nX-VLM-CONCLUSION: Error: the server is busy, try "
        "again later\r\nConnection: close\r\nContent-Length: 0\r\n\r\n",
        true);
    Select({"a.txt", "b.txt"});
    StartPeer({Presence("NotHere"), busy, Presence("NotHere"), Stored(), busy, busy,
               Presence("NotHere"), Stored()});
    EXPECT_TRUE(RunUpload()) << Status();
    EXPECT_EQ(Methods(), (std::vector<std::string>{"HEAD", "PUT", "HEAD", "PUT", "HEAD", "HEAD",
                                                   "HEAD", "PUT"}));
    const auto requests = peer->Requests();
    EXPECT_EQ(requests[1], requests[3]);
    EXPECT_EQ(requests[4], requests[6]);
    EXPECT_EQ(ledger.Snapshot().newCount, 2);
    EXPECT_EQ(Failed(), 0);
    EXPECT_EQ(ResultsLog().find("Unable to upload"), std::string::npos) << ResultsLog();
}

TEST_F(UploadConditions, ARequestFailingOnANewConnectionIsNotRepeated) {
    Select({"a.txt", "b.txt"});
    StartPeer({Dropped(), Presence("NotHere"), Stored()});
    EXPECT_FALSE(RunUpload());
    EXPECT_EQ(Methods(), (std::vector<std::string>{"HEAD", "HEAD", "PUT"}));
    EXPECT_EQ(ledger.Snapshot().newCount, 1);
    EXPECT_EQ(Failed(), 1);
    EXPECT_TRUE(Has(ResultsLog(),
                    "Unable to upload file a.txt: Connection lost to "
                    "vellumor.example\n"))
        << ResultsLog();
}

TEST_F(UploadConditions, AServerThatIsGoneStopsTheUploadAfterAFewFiles) {
    Select({"a.txt", "b.txt", "c.txt", "d.txt", "e.txt"});
    StartPeer({Dropped(), Dropped(), Dropped()});
    EXPECT_FALSE(RunUpload());
    EXPECT_EQ(peer->Requests().size(), 3u);
    EXPECT_EQ(Failed(), 3);
    EXPECT_EQ(Status(),
              "Upload stopped: 3 files in a row lost their connection to "
              "vellumor.example");
    EXPECT_TRUE(Has(ResultsLog(), "\n" + Status() + "\n")) << ResultsLog();
}

TEST_F(UploadConditions, AnUnreachableServerStopsTheUploadNamingTheAddressAndTheReason) {
    Select({"a.txt"});
    const RefusingPort refusing;
    session.settings.serverAddress = refusing.address();
    EXPECT_FALSE(RunUpload());
    EXPECT_EQ(Status(), "Upload stopped: cannot connect to vellumor.example (Connect to " +
                            refusing.address() + " failed: the address refused the connection)");
}

TEST_F(UploadConditions, AFailedPresenceTestAnywhereInAFolderFailsOnlyThatFile) {
    for (const size_t failing : {0u, 1u, 2u}) {
        SCOPED_TRACE(failing);
        TempFolder folder;
        for (const char* name : {"a.txt", "b.txt", "c.txt"}) folder.File(name, 3000);
        NextUpload();
        plan.localFolder = folder.path();
        std::vector<PeerExchange> script = {FileCount(3)};
        for (size_t i = 0; i < 3; ++i) {
            script.push_back(i == failing ? Reply("HTTP/1.1 500 Internal Server Error\r\n\r\n")
                                          : Presence("ItsHere"));
        }
        StartPeer(script);
        EXPECT_FALSE(RunUpload());
        const auto requests = peer->Requests();
        ASSERT_EQ(requests.size(), 4u);
        EXPECT_EQ(ledger.Snapshot().matchedCount, 2);
        EXPECT_EQ(Failed(), 1);
        EXPECT_EQ(Status(), "1 file could not be uploaded");
        EXPECT_TRUE(Has(ResultsLog(), "Unable to upload file " + FileNameOf(requests[failing + 1]) +
                                          ": " + std::string(kStatusServerError) + "\n"))
            << ResultsLog();
    }
}

TEST_F(UploadConditions, WhatTheServerSaidOfAFailedFileNeverReachesTheNext) {
    // Two subfolders with a file each, walked in whichever order the disk gives: the first one's
    // server folder holds a partial copy whose completion is refused; the second one's is empty,
    // so its file goes without a presence test and must go as new.
    folder_.File("s1/f.bin", 3000);
    folder_.File("s2/f.bin", 3000);
    StartPeer({Created("101"), FileCount(1), Presence("Resume", EncodeDigest({}) + ",100,88;"),
               Reply(kOk + "X-VLM-CONCLUSION: Error: refused\r\n\r\n", true), Created("102"),
               FileCount(0), Stored(), FileCount(0)});
    EXPECT_FALSE(RunUpload());
    const auto requests = peer->Requests();
    ASSERT_EQ(requests.size(), 8u);
    EXPECT_EQ(Method(requests[6]), "PUT");
    EXPECT_FALSE(Has(requests[6], "X-VLM-LUPIN")) << requests[6];
    EXPECT_FALSE(Has(requests[6], "X-VLM-RESTART")) << requests[6];
    EXPECT_EQ(ledger.Snapshot().newCount, 1);
    EXPECT_EQ(ledger.Snapshot().updatedCount, 0);
    EXPECT_EQ(Failed(), 1);
    // The reason is the server's conclusion, not the status the send began with.
    EXPECT_TRUE(Has(ResultsLog(), "Unable to upload file f.bin: Error: refused\n")) << ResultsLog();
    const auto reports = ledger.FileReports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].reason, "Unable to upload file f.bin: Error: refused");
    EXPECT_EQ(reports[0].brief, "not uploaded: Error: refused");
}

TEST_F(UploadConditions, APartialCopyAsLongAsTheFileIsCompletedNeverMatched) {
    const std::string local(3000, 'x');
    const struct {
        const char* name;
        Md5Digest held;
        std::string restartLine, length;
    } cases[] = {
        {"same bytes: completed at its end", Md5Of(local.data(), local.size()),
         "X-VLM-RESTART: 3000,88;\r\n", "Content-Length: 0\r\n"},
        {"other bytes: sent again naming the copy", Md5Of("other", 5), "X-VLM-RESTART: 0,88;\r\n",
         "Content-Length: 3000\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NextUpload();
        Select({"a.txt"});
        StartPeer({Presence("Resume", EncodeDigest(c.held) + ",3000,88;"), Stored()});
        EXPECT_TRUE(RunUpload()) << Status();
        const auto requests = peer->Requests();
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_TRUE(Has(requests[1], c.restartLine)) << requests[1];
        EXPECT_TRUE(Has(requests[1], c.length)) << requests[1];
        EXPECT_EQ(ledger.Snapshot().matchedCount, 0);
        EXPECT_EQ(ledger.Snapshot().updatedCount, 1);
    }
}

TEST_F(UploadConditions, QuotaFiguresOfAnySizeAreComparedWithoutOverflow) {
    const struct {
        const char* larch;
        bool sent;
    } cases[] = {
        {"1,9223372036854775807", false},
        {"9223372036854775807,9223372036854775807", false},
        {"-9223372036854775808,0", false},
        {"100000,100000", false},  // at the quota already
        {"9223372036854775807,-9223372036854775808", true},
        {"9223372036854775807,0", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.larch);
        NextUpload();
        Select({"a.txt"});
        std::vector<PeerExchange> script = {
            Reply(kOk + "X-VLM-CONCLUSION: NotHere\r\nX-VLM-LARCH: " + c.larch + "\r\n\r\n")};
        if (c.sent) script.push_back(Stored());
        StartPeer(script);
        EXPECT_EQ(RunUpload(), c.sent) << Status();
        EXPECT_EQ(peer->Requests().size(), c.sent ? 2u : 1u);
        EXPECT_EQ(ledger.Snapshot().newCount, c.sent ? 1 : 0);
        EXPECT_EQ(Failed(), c.sent ? 0 : 1);
    }
}

// The front ends see the walk in the status: the subfolder while its files are taken, and no
// folder once the upload is over.
TEST_F(UploadConditions, GetLocalFolderNamesTheFolderUnderWay) {
    // Each empty file is announced in a message while the walk is in its folder.
    folder_.File("sub/empty.txt", 0);
    folder_.File("top.txt", 0);
    struct FolderAtEachMessage final : Prompter {
        explicit FolderAtEachMessage(const RunLedger& l) : ledger(l) {}
        bool AskYesNo(const std::string&, const std::string&, const std::string&) override {
            return false;
        }
        void ShowMessage(const std::string&, const std::string& text, const std::string&) override {
            seen.push_back(text + " in " + ledger.Snapshot().folderInProgress.value_or(""));
        }
        const RunLedger& ledger;
        std::vector<std::string> seen;
    } messages(ledger);
    ledger.SetFrontEnd(&messages);
    StartPeer({Created("101"), FileCount(0), FileCount(0)});
    EXPECT_TRUE(RunUpload()) << Status();
    const std::string root = folder_.path();
    EXPECT_EQ(messages.seen,
              (std::vector<std::string>{" File empty.txt has no length in " + JoinPath(root, "sub"),
                                        " File top.txt has no length in " + root}));
    EXPECT_FALSE(ledger.Snapshot().folderInProgress.has_value());
}

// An upload into a new folder tells where the files went, for the commands after it (the
// summary for the server's log); a folder that could not be made leaves its parent named.
TEST_F(UploadConditions, AfterANewFolderTheNextCommandsNameWhereTheFilesWent) {
    const struct {
        const char* name;
        std::vector<PeerExchange> script;
        bool uploaded;
        std::optional<std::string> destFolderId, parentFolderId;
    } cases[] = {
        {"made", {Created("101"), FileCount(0)}, true, "101", std::nullopt},
        {"refused", {Reply(kOk + "X-VLM-CONCLUSION: Error: exists\r\n\r\n")}, false, "17", "17"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NextUpload();
        plan.newFolder = NewServerFolder{"Reports", "17"};
        StartPeer(c.script);
        EXPECT_EQ(RunUpload(), c.uploaded) << Status();
        EXPECT_EQ(uploadedTo.destFolderId, c.destFolderId);
        EXPECT_EQ(uploadedTo.folderName, "Reports");
        EXPECT_EQ(newFolderEntered, !c.parentFolderId.has_value());
    }
}

// What the results log and a file report say of a file an exchange could not handle.
TEST(DescribeFault, SaysWhichFileAndWhy) {
    const struct {
        FileFault fault;
        int error;
        std::string line, brief;
    } cases[] = {
        {FileFault::kChanged, 0, "File a.txt changed while it was read\n",
         "not uploaded: it changed while it was read"},
        {FileFault::kUnreadable, EIO, "Unable to read file a.txt " + std::to_string(EIO) + "\n",
         "not uploaded: " + SystemErrorText(EIO)},
        {FileFault::kNameTooLong, 0, "Unable to upload file a.txt: its name is too long\n",
         "not uploaded: its name is too long"},
        {FileFault::kTooLarge, 0, "Unable to upload file a.txt: it is 2 GB or larger\n",
         "not uploaded: it is 2 GB or larger"},
        {FileFault::kNotConfirmed, 0,
         "Unable to upload file a.txt: the server did not confirm the upload\n",
         "not uploaded: the server did not confirm the upload"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const FaultWords words = DescribeFault(c.fault, c.error, "a.txt");
        EXPECT_EQ(words.line, c.line);
        EXPECT_EQ(words.brief, c.brief);
    }
}

}  // namespace
}  // namespace vlm::test
