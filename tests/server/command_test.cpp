// The commands of the upload script, request bytes in and reply bytes out.
#include <gtest/gtest.h>

#include "server_test_fixture.h"

namespace vlm::test {
namespace {

using CommandTest = ServerTest;

// Folder id "NO" names no folder. Only the first ten characters of the conclusion are fixed. The
// quota header is the account's limit, then the bytes used: 0 here, 5000 after the 5000-byte
// upload further on.
TEST_F(CommandTest, TestIdAcceptsTheLoginAndReportsTheQuota) {
    const auto reply = Exchange(ScriptHead("GET", "TestId", HeaderLine(kFolderIdHeader, "NO")));
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.Field(kConclusionHeader).value_or("").substr(0, 10), "successful");
    EXPECT_EQ(reply.Field(kQuotaHeader), "1048576,0");
}

// Each entry is "depth:name", a tab, then either the folder id or a rights word (VIEW, NOACCESS),
// ended by a NUL. A further NUL ends the list, and Work at depth 1 follows its parent Docs.
TEST_F(CommandTest, FolderListIsTheDepthFirstEntryListWithRights) {
    const auto reply = Exchange(ScriptHead("GET", "FolderList", HeaderLine(kFolderIdHeader, "NO")));
    EXPECT_EQ(reply.status, 200);
    EXPECT_FALSE(reply.Field(kConclusionHeader).has_value());  // any conclusion refuses the list
    // The NULs are appended as chars, so they stay inside the std::string. A literal containing
    // them would end at the first one.
    const std::string expected = "0:Docs\t" + std::to_string(FolderId("Docs")) + '\0' + "1:Work\t" +
                                 std::to_string(FolderId("Docs\\Work")) + '\0' + "0:Shared\tVIEW" +
                                 '\0' + "0:Hidden\tNOACCESS" + '\0' + '\0';
    EXPECT_EQ(reply.body, expected);
}

TEST_F(CommandTest, FolderCreateMakesASubfolderOnceAndGivesItsId) {
    const int64_t docs = FolderId("Docs");
    // The body is the new id followed by CRLF. It is checked against the id the server finds under
    // the backslash-joined path.
    const auto created = Query("FolderCreate", docs, HeaderLine(kFolderNameHeader, "Reports 2024"));
    EXPECT_EQ(created.Field(kConclusionHeader), "OK");
    const auto id = server.FolderId(kLogin, "Docs\\Reports 2024");
    ASSERT_TRUE(id.has_value());
    EXPECT_EQ(created.body, std::to_string(*id) + "\r\n");

    // Every upload creates its subfolders again: the same folder comes back.
    EXPECT_EQ(Query("FolderCreate", docs, HeaderLine(kFolderNameHeader, "Reports 2024")).body,
              created.body);
}

// Refusals for a view-only parent, a no-access parent, a name holding a backslash, and an empty
// name. Each must carry an Error conclusion, no Content-Length and Connection: close.
TEST_F(CommandTest, FolderCreateRefusalsCarryNoBodyAtAll) {
    struct Case {
        const char* parent;
        const char* name;
    } const cases[] = {
        {"Shared", "New"},  // view only
        {"Hidden", "New"},  // no access
        {"Docs", "a\\b"},   // the service's path separator
        {"Docs", ""},       // no name
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.parent) + " / " + c.name);
        const auto reply =
            Query("FolderCreate", FolderId(c.parent), HeaderLine(kFolderNameHeader, c.name));
        EXPECT_NE(reply.Field(kConclusionHeader).value_or("").find("Error"), std::string::npos);
        // A "Content-Length: 0" would hand the client an empty folder id.
        EXPECT_FALSE(reply.Field(kContentLengthHeader).has_value());
        EXPECT_EQ(reply.Field("Connection"), "close");
    }
    // The refused create under the view-only folder left nothing behind.
    EXPECT_FALSE(server.FolderId(kLogin, "Shared\\New").has_value());
}

// The count comes in the conclusion as "OK,n" and covers only that folder, so Work stays at 0
// after two uploads to Docs.
TEST_F(CommandTest, FolderFileCountAndListDescribeTheStoredFiles) {
    const int64_t docs = FolderId("Docs");
    EXPECT_EQ(Query("FolderFileCount", docs).Field(kConclusionHeader), "OK,0");
    const std::string first = PatternBytes(3000), second = "short";
    ASSERT_EQ(Put("one.bin", first, docs).Field(kConclusionHeader), "OK");
    ASSERT_EQ(Put("two.txt", second, docs).Field(kConclusionHeader), "OK");

    EXPECT_EQ(Query("FolderFileCount", docs).Field(kConclusionHeader), "OK,2");
    EXPECT_EQ(Query("FolderFileCount", FolderId("Docs\\Work")).Field(kConclusionHeader), "OK,0");
    const auto list = Query("FolderFileList", docs);
    // Each list line begins "digest,size," and ends ";name" CRLF. The part between the size and
    // the semicolon is not checked.
    EXPECT_NE(list.body.find(DigestOf(first) + ",3000,"), std::string::npos) << list.body;
    EXPECT_NE(list.body.find(";one.bin\r\n"), std::string::npos) << list.body;
    EXPECT_NE(list.body.find(DigestOf(second) + ",5,"), std::string::npos) << list.body;
    EXPECT_NE(list.body.find(";two.txt\r\n"), std::string::npos) << list.body;
}

TEST_F(CommandTest, FolderQueriesRefuseFoldersTheAccountCannotSee) {
    // "NO", an id no folder has, and the hidden folder's real id must each give an Error
    // conclusion.
    for (const std::string& folder :
         {std::string("NO"), std::string("999"), std::to_string(FolderId("Hidden"))}) {
        SCOPED_TRACE(folder);
        const auto reply =
            Exchange(ScriptHead("GET", "FolderFileCount", HeaderLine(kFolderIdHeader, folder)));
        EXPECT_EQ(reply.Field(kConclusionHeader).value_or("").substr(0, 5), "Error");
    }
}

TEST_F(CommandTest, WriteLogAppendsTheTextToTheAccountLog) {
    const std::string text = "New Files 3, Updated Files 1, Matched Files 7";
    const auto reply = Exchange(ScriptHead(
        "GET", "WTLG", HeaderLine(kFolderIdHeader, "NO") + HeaderLine(kLogTextHeader, text)));
    EXPECT_EQ(reply.Field(kConclusionHeader), "OK");
    // The text is appended as exactly one entry of the account log.
    EXPECT_EQ(server.AccountLog(kLogin), std::vector<std::string>{text});
}

TEST_F(CommandTest, UnknownCommandIsRefusedAndTheConnectionEnds) {
    // A raw connection is used so the test can see the server close the connection after the 400.
    RawHttpConnection connection(server.uploadPort());
    ASSERT_TRUE(
        connection.Send(ScriptHead("GET", "FormatDisk", HeaderLine(kFolderIdHeader, "NO"))));
    const auto reply = connection.ReadReply();
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->status, 400);
    EXPECT_EQ(reply->Field(kConclusionHeader), "Error: unknown command");
    EXPECT_TRUE(connection.WaitForClose());
}

// The presence test's four answers.
TEST_F(CommandTest, PresenceTestSaysWhetherTheFileIsStored) {
    const int64_t docs = FolderId("Docs");
    const std::string content = PatternBytes(5000);
    // NotHere before any upload. After the 5000-byte upload, the same content gives ItsHere and
    // the used figure becomes 5000.
    EXPECT_EQ(Presence("report.doc", content, docs).Field(kConclusionHeader), "NotHere");

    const auto put = Put("report.doc", content, docs);
    ASSERT_EQ(put.Field(kConclusionHeader), "OK");
    const auto same = Presence("report.doc", content, docs);
    EXPECT_EQ(same.Field(kConclusionHeader), "ItsHere");
    EXPECT_EQ(same.Field(kQuotaHeader), "1048576,5000");

    // The name and size are the same but the bytes differ. The reply is Replace, with a File
    // header "0,id;" naming the stored file.
    const auto changed = Presence("report.doc", PatternBytes(5000, 'b'), docs);
    EXPECT_EQ(changed.Field(kConclusionHeader), "Replace");
    EXPECT_EQ(changed.Field(kFileHeader), "0," + FileId("report.doc") + ";");

    // The same name in another folder is another file.
    EXPECT_EQ(Presence("report.doc", content, FolderId("Docs\\Work")).Field(kConclusionHeader),
              "NotHere");
}

TEST_F(CommandTest, FileInfoDescribesAStoredFileById) {
    const int64_t docs = FolderId("Docs");
    const std::string content = PatternBytes(5120);
    ASSERT_EQ(Put("Report.doc", content, docs).Field(kConclusionHeader), "OK");
    const std::string id = FileId("Report.doc");

    // FileInfo is asked with "0,id;". It answers "digest,size,id;name", keeping the stored name's
    // case.
    const auto info = Exchange(
        ScriptHead("HEAD", "FileInfo",
                   HeaderLine(kFolderIdHeader, "NO") + HeaderLine(kFileHeader, "0," + id + ";")),
        false);
    EXPECT_EQ(info.Field(kFileHeader), DigestOf(content) + ",5120," + id + ";Report.doc");

    const auto unknown = Exchange(
        ScriptHead("HEAD", "FileInfo",
                   HeaderLine(kFolderIdHeader, "NO") + HeaderLine(kFileHeader, "0,987654;")),
        false);
    // For an unknown id there is an error conclusion and no File header at all.
    EXPECT_EQ(unknown.Field(kConclusionHeader), "Error: no such file");
    EXPECT_FALSE(unknown.Field(kFileHeader).has_value());
}

TEST_F(CommandTest, DownloadSendsTheFileAndContinuesAMatchingLocalCopy) {
    const int64_t docs = FolderId("Docs");
    const std::string content = PatternBytes(10000);
    ASSERT_EQ(Put("big.bin", content, docs).Field(kConclusionHeader), "OK");
    const std::string id = FileId("big.bin");
    const std::string named = HeaderLine(kFileHeader, "0," + id + ";");

    // A download without a restart header sends the whole file and no Restart header.
    const auto whole = Exchange(ScriptHead("GET", "DownLoad", named));
    EXPECT_EQ(whole.body, content);
    EXPECT_FALSE(whole.Field(kRestartHeader).has_value());

    // The client claims its first 4000 bytes have this digest. When that matches the server's
    // first 4000 bytes, the reply echoes "4000,id;" and the body is the remaining 6000 bytes.
    const std::string restart = DigestOf(content.substr(0, 4000)) + ",4000," + id + ";";
    const auto resumed = Exchange(
        ScriptHead("GET", "DownLoad", named + HeaderLine(kDownloadRestartHeader, restart)));
    EXPECT_EQ(resumed.Field(kRestartHeader), "4000," + id + ";");
    EXPECT_EQ(resumed.body, content.substr(4000));

    // A local copy that differs from the file's first part gets the whole file again.
    const std::string wrong = DigestOf(PatternBytes(4000, 'z')) + ",4000," + id + ";";
    const auto fresh =
        Exchange(ScriptHead("GET", "DownLoad", named + HeaderLine(kDownloadRestartHeader, wrong)));
    EXPECT_FALSE(fresh.Field(kRestartHeader).has_value());
    EXPECT_EQ(fresh.body, content);
}

// An unknown id gives an error with no Content-Length, so no empty body is delivered as the file.
TEST_F(CommandTest, DownloadOfAnUnknownFileHasNoBodyToOverwriteTheLocalCopy) {
    const auto reply =
        Exchange(ScriptHead("GET", "DownLoad", HeaderLine(kFileHeader, "0,424242;")));
    EXPECT_EQ(reply.Field(kConclusionHeader), "Error: no such file");
    EXPECT_FALSE(reply.Field(kContentLengthHeader).has_value());
}

}  // namespace
}  // namespace vlm::test
