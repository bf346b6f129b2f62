// The presence test (HEAD with the file's digest and size): its request byte for byte and how
// each answer of the server lands in the shared state.
#include <string>

#include "protocol/status_texts.h"
#include "protocol/wire_encoding.h"
#include "support/pattern_bytes.h"
#include "support/protocol_fixture.h"

namespace vlm::test {
namespace {

// The server's digest of its partial copy: MD5("held part"), computed outside this program.
const std::string kServerDigestText = "Je2WFc+F2KoAhHSQOCdr1g==";
// The 16 bytes that the LUPIN text kServerDigestText must decode to; the cases whose serverDigest
// is true expect file.digest to equal this array afterwards.
const Md5Digest kServerDigest = {37, 237, 150, 21,  207, 133, 216, 170,
                                 0,  132, 116, 144, 56,  39,  107, 214};
// This is only the status line; each answer built on it still needs its own header lines and the
// closing blank line.
const std::string kOk = "HTTP/1.1 200 OK\r\n";
// The status texts are held as std::string so that EXPECT_EQ compares text rather than pointers.
const std::string kWait(kStatusAwaitingReply);
const std::string kReceived(kStatusReplyReceived);
const std::string kInvalidHeader(kStatusInvalidHeader);
const std::string kInvalidResponse(kStatusInvalidResponse);
const std::string kServerError(kStatusServerError);

// Gives a 5000-byte file whose name needs escaping: the request test expects spaces sent as '+'
// and parentheses as %28 and %29.
class AlreadyUploaded : public ProtocolTest {
protected:
    AlreadyUploaded() {
        file.currentFileName = "Quarterly Report (2006).doc";
        file.fileSize = 5000;
        // localDigest is a member initializer, so it is already computed when this constructor
        // body copies it, even though it is declared below.
        file.digest = localDigest;
    }
    // The MD5 of the same 5000 pattern bytes; cases that must leave the digest untouched compare
    // against this value.
    const Md5Digest localDigest = Md5Of(PatternBytes(5000).data(), 5000);
};

TEST_F(AlreadyUploaded, RequestHeadByteForByte) {
    ConnectTo({{.replyParts = {kOk + "X-VLM-CONCLUSION: NotHere\r\n\r\n"}}});
    ASSERT_TRUE(presence.TestAlreadyUploaded());
    // X-VLM-LUPIN carries our digest in base64, a comma and the size 5000, ended by CRLF with no
    // semicolon.
    const std::string expected = ExpectedRequestHead(
        "HEAD", "Quarterly+Report+%282006%29.doc",
        "Connection: Keep-Alive\r\n"
        "X-VLM-LUPIN: " +
            *Base64EncodeText({reinterpret_cast<const char*>(localDigest.data()), 16}) +
            ",5000\r\n"
            "X-VLM-BLACMANGE: 17\r\n");
    // Exactly one request is expected: the HEAD, with no body and no second attempt.
    EXPECT_EQ(peer->Requests(), std::vector<std::string>{Expand(expected)});
}

// One server answer and the state TestAlreadyUploaded must leave afterwards; each field after
// reply is checked by one expectation in the parameterised test.
struct PresenceCase {
    // Shown for a failing case instead of its bytes.
    friend void PrintTo(const PresenceCase& c, std::ostream* os) { *os << c.name; }

    const char* name;
    std::vector<std::string> reply;
    bool ok;
    std::string status;
    std::string conclusion;
    int32_t serverFileSize;
    std::string serverFileId;
    bool serverDigest;  // `digest` now holds the server's digest instead of ours
    // Whether FLAG_CLOSE ends up set in the client's flag word.
    bool closeFlag;
};

// An empty lupin leaves out the X-VLM-LUPIN line entirely, so Answer("Replace") yields the
// ReplaceWithoutFileHeader reply.
std::string Answer(const std::string& word, const std::string& lupin = "") {
    return kOk + "X-VLM-CONCLUSION: " + word + "\r\n" +
           (lupin.empty() ? "" : "X-VLM-LUPIN: " + lupin + "\r\n") + "\r\n";
}

// Before each case: serverFileSize 0, serverFileId and conclusionText "stale".
// clang-format off
const PresenceCase kPresenceCases[] = {
    // name, reply, ok, status, conclusion, serverFileSize, serverFileId, serverDigest, closeFlag
    {"ItsHere", {Answer("ItsHere")}, true, kWait, "", 5000, "", false, false},
    {"NotHere", {Answer("NotHere")}, true, kWait, "", 0, "", false, false},
    {"ReplaceWithId", {Answer("Replace", "x,4711;")}, true, kWait, "", 0, "4711", false, false},
    {"ReplaceWithoutFileHeader", {Answer("Replace")}, true, kWait, "", 0, "", false, false},
    {"ReplaceWithoutSemicolon", {Answer("Replace", "x,4711")},
     true, kWait, "", 0, "", false, false},
    {"PartialCopy", {Answer("Partial", kServerDigestText + ",65536,88;")},
     true, kReceived, "Partial", 65536, "88", true, false},
    {"PartialCopyIdCutAt15", {Answer("Partial", kServerDigestText + ",10,1234567890123456789;")},
     true, kReceived, "Partial", 10, "123456789012345", true, false},
    {"PartialCopyWithoutFileHeader", {Answer("Partial")},
     true, kReceived, "Partial", 0, "", false, false},
    {"OtherCaseIsAPartialCopyWord", {Answer("itshere")},
     true, kReceived, "itshere", 0, "", false, false},
    {"PartialCopyWithoutComma", {Answer("Partial", kServerDigestText)},
     false, kInvalidHeader, "Partial", 0, "", false, false},
    {"PartialCopyWithoutSecondComma", {Answer("Partial", kServerDigestText + ",65536")},
     false, kInvalidHeader, "Partial", 0, "", true, false},
    {"PartialCopyWithoutSemicolon", {Answer("Partial", kServerDigestText + ",65536,88")},
     false, kInvalidHeader, "Partial", 65536, "", true, false},
    {"PartialCopySemicolonOnlyOnALaterLine",
     {kOk + "X-VLM-CONCLUSION: Partial\r\nX-VLM-LUPIN: " + kServerDigestText + ",65536,88\r\n" +
      "X-Other: ;\r\n\r\n"},
     false, kInvalidHeader, "Partial", 65536, "", true, false},
    {"PartialCopyDigestOf3Bytes", {Answer("Partial", "YWJj,65536,88;")},
     false, kInvalidHeader, "Partial", 0, "", false, false},
    {"PartialCopyDigestOf18Bytes", {Answer("Partial", std::string(24, 'A') + ",65536,88;")},
     false, kInvalidHeader, "Partial", 0, "", false, false},
    {"ServerError", {"HTTP/1.1 500 Internal\r\nX-VLM-CONCLUSION: ItsHere\r\n\r\n"},
     false, kServerError, "", 0, "stale", false, false},
    {"NoConclusion", {kOk + "\r\n"}, false, kInvalidResponse, "", 0, "stale", false, false},
    {"NoConclusionConnectionClose", {kOk + "Connection: close\r\n\r\n"},
     false, kInvalidResponse, "", 0, "stale", false, true},
    {"RefusalJudgedOnlyByConclusion",
     {"HTTP/1.1 401 Unauthorized\r\nX-VLM-CONCLUSION: NotHere\r\n\r\n"},
     true, kWait, "", 0, "", false, false},
    {"InterimHeadersSkipped",
     {"HTTP/1.1 100 Continue\r\n\r\n", "HTTP/1.1 100 Continue\r\n\r\n", Answer("ItsHere")},
     true, kWait, "", 5000, "", false, false},
    {"PeerClosesMidHeader", {kOk + "X-VLM-CONCL"}, false, kWait, "", 0, "stale", false, true},
    {"AnswerWithConnectionClose", {kOk + "Connection: close\r\nX-VLM-CONCLUSION: NotHere\r\n\r\n"},
     true, kWait, "", 0, "", false, true},
};
// clang-format on

class PresenceAnswer : public AlreadyUploaded,
                       public ::testing::WithParamInterface<PresenceCase> {};

TEST_P(PresenceAnswer, LeavesTheServersViewInTheSharedState) {
    const PresenceCase& c = GetParam();
    // The peer hangs up after its answer; only a cut answer may notice.
    ConnectTo({{.replyParts = c.reply, .closeAfter = true}});
    // These stale seeds show which paths write: serverFileId stays "stale" only in ServerError,
    // NoConclusion and PeerClosesMidHeader, while conclusionText ends "" or the word in every
    // case.
    file.serverFileId = "stale";
    file.conclusionText = "stale";

    EXPECT_EQ(presence.TestAlreadyUploaded(), c.ok);
    // Partial copies, and any word not matched exactly such as "itshere", end in the
    // reply-received status; ItsHere, NotHere and Replace stay at awaiting-reply.
    EXPECT_EQ(Status(), c.status);
    EXPECT_EQ(file.conclusionText, c.conclusion);
    // ItsHere copies the local size 5000. Partial takes the second LUPIN field, so
    // PartialCopyWithoutSemicolon keeps 65536 but no id.
    EXPECT_EQ(file.serverFileSize, c.serverFileSize);
    // The id runs up to the semicolon on the same line and keeps at most 15 characters:
    // "1234567890123456789" becomes "123456789012345".
    EXPECT_EQ(file.serverFileId, c.serverFileId);
    // The digest is replaced only when the first field decodes to 16 bytes; the 3- and 18-byte
    // cases keep localDigest and fail with invalid header.
    EXPECT_EQ(file.digest, c.serverDigest ? kServerDigest : localDigest);
    // A hang-up after a whole answer leaves FLAG_CLOSE clear. It is set only by a header cut
    // mid-line or a Connection: close line.
    EXPECT_EQ(Flag(CServiceClient::FLAG_CLOSE), c.closeFlag);
}

// Tests are named from PresenceCase::name, so every name must be unique and usable as a test name.
INSTANTIATE_TEST_SUITE_P(Cases, PresenceAnswer, ::testing::ValuesIn(kPresenceCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AlreadyUploaded, QuotaFiguresTakenFromTheAnswer) {
    // X-VLM-LARCH gives limit,used, which land in the ledger's quota whatever the conclusion is.
    ConnectTo({{.replyParts = {kOk + "X-VLM-LARCH: 104857600,2048\r\n" +
                               "X-VLM-CONCLUSION: NotHere\r\n\r\n"}}});
    ASSERT_TRUE(presence.TestAlreadyUploaded());
    EXPECT_EQ(ledger.Quota().limit, 104857600);
    EXPECT_EQ(ledger.Quota().used, 2048);
}

TEST_F(AlreadyUploaded, SilentServerTimesOut) {
    // A short receive wait lets this test end quickly; ConnectTo({{}}) scripts a peer that accepts
    // the request and never answers.
    session.receiveTimeout = std::chrono::milliseconds(200);
    ConnectTo({{}});
    EXPECT_FALSE(presence.TestAlreadyUploaded());
    EXPECT_EQ(Status(), "No answer in time from vellumor.example");
    // After a time-out the connection is marked for closing, so it is not reused.
    EXPECT_TRUE(Flag(CServiceClient::FLAG_CLOSE));
}

TEST_F(AlreadyUploaded, NameTooLongToEscapeIsRefused) {
    const std::string name(200, '%');  // 600 characters once escaped
    file.currentFileName = name;
    ConnectTo({{}});
    EXPECT_FALSE(presence.TestAlreadyUploaded());
    // The escaped name would be 600 characters; the refusal is recorded on the file as
    // kNameTooLong rather than as a status text.
    EXPECT_EQ(file.fault, FileFault::kNameTooLong);
    // Disconnecting first ends the connection; the single empty request then shows that no byte
    // was sent.
    client.Disconnect();
    EXPECT_EQ(peer->Requests(), std::vector<std::string>{""});
}

TEST_F(AlreadyUploaded, LoginTooLongIsRefusedBeforeSending) {
    // With a 200-character login id, the request is refused before anything reaches the peer, as
    // the empty request below shows.
    session.loginId = std::string(200, 'u');
    session.password = "pw";
    ConnectTo({{}});
    EXPECT_FALSE(presence.TestAlreadyUploaded());
    EXPECT_EQ(Status(), "Login id is too long");
    client.Disconnect();
    EXPECT_EQ(peer->Requests(), std::vector<std::string>{""});
}

}  // namespace
}  // namespace vlm::test
