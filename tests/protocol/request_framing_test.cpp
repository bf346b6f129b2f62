// Authentication lines, reply headers and reply bodies, with the real client reading from a
// scripted peer over loopback.
#include <string>
#include <vector>

#include "protocol/status_texts.h"
#include "support/protocol_fixture.h"

namespace vlm::test {
namespace {

// ---- authentication lines ----

TEST(AuthHeaders, KnownVector) {
    // Computed outside this program: token 2874786212 for the second 1157000000, then
    // base64("demo:2874786212") and base64(md5(md5("demo") + "demo:2874786212")).
    FixedClock clock(kFixedSecond);
    // BuildAuthHeaders reads the overridden clock, so the token is the one for kFixedSecond.
    ScopedClockOverride over(clock);
    std::string lines;
    ASSERT_TRUE(CServiceClient::BuildAuthHeaders("demo", "demo", lines));
    EXPECT_EQ(lines,
              "x-vlm-crunchyfrog: Basic ZGVtbzoyODc0Nzg2MjEy\r\n"
              "X-VLM-RATTART: 9XfhbVTWZEyTNhS9JrU4GA==\r\n");
    // Ties the fixture's oracle to this vector, so the other tests' comparisons against
    // ExpectedAuthLines rest on it.
    EXPECT_EQ(ExpectedAuthLines("demo", "demo", kFixedSecond), lines);  // the tests' oracle too
    // An empty password still yields both lines; the first line is identical because it holds only
    // the login and the token.
    ASSERT_TRUE(CServiceClient::BuildAuthHeaders("demo", "", lines));
    EXPECT_EQ(lines,
              "x-vlm-crunchyfrog: Basic ZGVtbzoyODc0Nzg2MjEy\r\n"
              "X-VLM-RATTART: 5ykPZX/V2EIW2C54KhYEKw==\r\n");
}

TEST(AuthHeaders, FollowTheDefinitionForAnyCredentials) {
    FixedClock clock(kFixedSecond);
    ScopedClockOverride over(clock);
    // The login length limit is 117, since 117 + 1 + 10 = 128 bytes.
    const std::string longest(117, 'u');  // with ":" and the 10-digit token: 128 bytes
    // The logins and passwords are not limited in the same way: a 300-byte password and an empty
    // login both build.
    const std::vector<std::pair<std::string, std::string>> credentials = {
        {"demo", "demo"},
        {"user@example.com", ""},
        {"", "secret"},
        {"x", std::string(300, 'p')},
        {longest, "pw"}};
    for (const auto& [login, password] : credentials) {
        SCOPED_TRACE(login);
        std::string lines;
        ASSERT_TRUE(CServiceClient::BuildAuthHeaders(login, password, lines));
        EXPECT_EQ(lines, ExpectedAuthLines(login, password, kFixedSecond));
    }
}

TEST(AuthHeaders, LoginTooLongForTheCredentialIsRefused) {
    FixedClock clock(kFixedSecond);
    ScopedClockOverride over(clock);
    std::string lines = "stale";
    // 118 bytes of login makes a 129-byte credential and is refused; the output is cleared to ""
    // rather than left "stale".
    EXPECT_FALSE(CServiceClient::BuildAuthHeaders(std::string(118, 'u'), "pw", lines));
    EXPECT_EQ(lines, "");
}

TEST(AuthHeaders, SameSecondSameLinesNextSecondNewToken) {
    FixedClock clock(kFixedSecond);
    ScopedClockOverride over(clock);
    std::string first, again, later;
    CServiceClient::BuildAuthHeaders("demo", "demo", first);
    CServiceClient::BuildAuthHeaders("demo", "demo", again);
    // One second later the token changes, and both lines change with it, since the proof covers
    // the credential.
    clock.seconds += 1;
    CServiceClient::BuildAuthHeaders("demo", "demo", later);
    EXPECT_EQ(first, again);
    const auto lineOne = [](const std::string& s) { return s.substr(0, s.find("\r\n")); };
    const auto lineTwo = [](const std::string& s) { return s.substr(s.find("\r\n") + 2); };
    EXPECT_NE(lineOne(first), lineOne(later));
    EXPECT_NE(lineTwo(first), lineTwo(later));
    EXPECT_EQ(later, ExpectedAuthLines("demo", "demo", kFixedSecond + 1));
}

// ---- reply headers ----

struct ReplyCase {
    // Shown for a failing case instead of its bytes.
    friend void PrintTo(const ReplyCase& c, std::ostream* os) { *os << c.name; }

    const char* name;
    std::vector<std::string> parts;  // what the peer sends, then it hangs up
    // True lets the read pass over 1xx replies to reach the final one.
    bool skipInterim;
    bool ok;
    std::string header;  // the header text read
    // Whatever is left unread on the socket: a cut header's tail, or a reply kept when interim
    // replies are not skipped.
    std::string next;    // what the connection yields after it
    std::string conclusion;
    int64_t quotaLimit;
    int64_t quotaUsed;
    // Whether FLAG_CLOSE is set, meaning the connection may not be reused after the exchange.
    bool closeFlag;
    const char* status = nullptr;  // the status left, where it says why
};

const std::string kOk = "HTTP/1.1 200 OK\r\n";
const std::string kInvalidHeader(kStatusInvalidHeader);
const std::string kPad(5000, 'a');
// The 5000-byte pad pushes the end of the head past 4095 bytes, and the X-VLM-LARCH line lies
// beyond the cut, so the quota stays at 1 and 2 and the unread tail becomes `next`.
const std::string kLongHeader = "HTTP/1.1 200 OK\r\nX-VLM-CONCLUSION: OK\r\nX-Pad: " + kPad +
                                "\r\nX-VLM-LARCH: 900,300\r\n\r\n";
const std::string kInterim = "HTTP/1.1 100 Continue\r\n\r\n";
const std::string kFinal = "HTTP/1.1 200 OK\r\nX-VLM-CONCLUSION: Final\r\n\r\n";

// Quota figures start at 1 and 2, so "unchanged" shows.
// clang-format off
const ReplyCase kReplyCases[] = {
    // name, peer sends, skipInterim, ok, header, next, conclusion, quotaLimit, quotaUsed, closeFlag
    {"EmptyLineEndsHeader", {"HTTP/1.1 200 OK\r\nX-VLM-CONCLUSION: OK\r\n\r\nBODY"}, false, true,
     "HTTP/1.1 200 OK\r\nX-VLM-CONCLUSION: OK\r\n\r\n", "BODY", "OK", 1, 2, false},
    {"CrLfLfEndsHeader", {"HTTP/1.1 200 OK\r\nX-VLM-CONCLUSION: OK\r\n\nBODY"}, false, true,
     "HTTP/1.1 200 OK\r\nX-VLM-CONCLUSION: OK\r\n\n", "BODY", "OK", 1, 2, false},
    {"LfLfDoesNotEndHeader", {"HTTP/1.1 200 OK\n\nX-VLM-CONCLUSION: late\r\n\r\nBODY"}, false, true,
     "HTTP/1.1 200 OK\n\nX-VLM-CONCLUSION: late\r\n\r\n", "BODY", "late", 1, 2, false},
    {"HeaderInParts", {"HTTP/1.1 200 OK\r\nX-VLM-CONC", "LUSION: OK\r\n\r", "\nBO", "DY"},
     false, true,
     "HTTP/1.1 200 OK\r\nX-VLM-CONCLUSION: OK\r\n\r\n", "BODY", "OK", 1, 2, false},
    // The rest of a cut header stays unread: the connection must be closed after the exchange.
    {"HeaderCutAt4095Bytes", {kLongHeader}, false, true,
     kLongHeader.substr(0, 4095), kLongHeader.substr(4095), "OK", 1, 2, true},
    {"TwoInterimHeadersSkipped", {kInterim + kInterim + kFinal + "BODY"}, true, true,
     kFinal, "BODY", "Final", 1, 2, false},
    {"InterimHeadersSkippedAcrossParts", {kInterim, kInterim, kFinal}, true, true,
     kFinal, "", "Final", 1, 2, false},
    {"InterimHeaderKeptWithoutSkipping", {kInterim + kFinal}, false, true,
     kInterim, kFinal, "", 1, 2, false},
    {"PeerClosesMidHeader", {"HTTP/1.1 200 OK\r\nX-VLM-CONC"}, false, false,
     "", "", "", 1, 2, true},
    {"PeerClosesBeforeReplying", {}, true, false,
     "", "", "", 1, 2, true},
    {"PeerClosesAfterInterimHeader", {kInterim}, true, false,
     "", "", "", 1, 2, true},
    {"FiveInterimHeadersSkipped", {kInterim + kInterim + kInterim + kInterim + kInterim + kFinal},
     true, true, kFinal, "", "Final", 1, 2, false},
    {"AnyInterimCodeSkipped", {"HTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\n" + kFinal}, true,
     true, kFinal, "", "Final", 1, 2, false},
    // A peer that only ever says "wait" is given up at the sixth.
    {"SixthInterimHeaderFails",
     {kInterim + kInterim + kInterim + kInterim + kInterim + kInterim + kFinal}, true, false,
     "", "", "", 1, 2, true, "Interim replies without end from vellumor.example"},
    {"ConclusionCutAt63", {kOk + "X-VLM-CONCLUSION: " + std::string(100, 'c') + "\r\n\r\n"},
     false, true, kOk + "X-VLM-CONCLUSION: " + std::string(100, 'c') + "\r\n\r\n", "",
     std::string(63, 'c'), 1, 2, false},
    {"ConclusionEndsAtBareLf", {kOk + "X-VLM-CONCLUSION: OK\nX-Other: 1\r\n\r\n"}, false, true,
     kOk + "X-VLM-CONCLUSION: OK\nX-Other: 1\r\n\r\n", "", "OK", 1, 2, false},
    {"QuotaFigures", {kOk + "X-VLM-LARCH: 900,300\r\n\r\n"}, false, true,
     kOk + "X-VLM-LARCH: 900,300\r\n\r\n", "", "", 900, 300, false},
    {"QuotaAbove2To31", {kOk + "X-VLM-LARCH: 5000000000, 3000000000\r\n\r\n"}, false, true,
     kOk + "X-VLM-LARCH: 5000000000, 3000000000\r\n\r\n", "", "", 5000000000, 3000000000, false},
    {"QuotaUsedOnlyFromItsOwnLine", {kOk + "X-VLM-LARCH: 900\r\nX-VLM-LUPIN: a,5;\r\n\r\n"},
     false, true,
     kOk + "X-VLM-LARCH: 900\r\nX-VLM-LUPIN: a,5;\r\n\r\n", "", "", 900, 2, false},
    {"ConnectionClose", {kOk + "Connection: close\r\n\r\n"}, false, true,
     kOk + "Connection: close\r\n\r\n", "", "", 1, 2, true},
};
// clang-format on

class ReplyHeader : public ProtocolTest, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(ReplyHeader, ReadAndScanned) {
    const ReplyCase& c = GetParam();
    // The peer does not wait for a request: it sends the parts and hangs up, so the drain loop
    // below ends.
    ConnectTo({{.readRequest = false, .replyParts = c.parts, .closeAfter = true}});
    file.conclusionText.clear();
    // Reset so that a case which sets nothing reads 1 and 2.
    ledger.SetQuota(1, 2);

    // "stale" shows that a successful read replaces the header completely.
    std::string header = "stale";
    const bool ok = client.ReadReplyHeader(header, c.skipInterim);
    EXPECT_EQ(ok, c.ok);
    if (ok) {
        EXPECT_EQ(header, c.header);
        // Scanning runs only on a header that was read; on failure the conclusion and quota checks
        // below show both untouched.
        client.ScanReplyHeader(header);
        std::string next;
        char buffer[4096];
        // Receive returns 0 or less at the peer's hang-up, which ends the loop.
        for (ssize_t n; (n = client.m_pSocket->Receive(buffer, sizeof buffer)) > 0;)
            next.append(buffer, static_cast<size_t>(n));
        EXPECT_EQ(next, c.next);
    }
    EXPECT_EQ(file.conclusionText, c.conclusion);
    EXPECT_EQ(ledger.Quota().limit, c.quotaLimit);
    EXPECT_EQ(ledger.Quota().used, c.quotaUsed);
    EXPECT_EQ(Flag(CServiceClient::FLAG_CLOSE), c.closeFlag);
    if (c.status) {
        EXPECT_EQ(Status(), c.status);
    }
}

// The case name becomes the test name, so a failure names its case.
INSTANTIATE_TEST_SUITE_P(Cases, ReplyHeader, ::testing::ValuesIn(kReplyCases),
                         [](const auto& info) { return std::string(info.param.name); });

using ReplyTimeout = ProtocolTest;

TEST_F(ReplyTimeout, SilentPeerEndsTheReceiveWithAStatus) {
    // 200 ms keeps the test short; the peer neither answers nor closes, so only this time-out ends
    // the read.
    session.receiveTimeout = std::chrono::milliseconds(200);
    ConnectTo({{.readRequest = false, .replyParts = {}}});
    std::string header;
    EXPECT_FALSE(client.ReadReplyHeader(header, true));
    EXPECT_TRUE(Flag(CServiceClient::FLAG_CLOSE));
    EXPECT_EQ(Status(), "No answer in time from vellumor.example");
}

// ---- reply bodies ----

struct BodyCase {
    // Shown for a failing case instead of its bytes.
    friend void PrintTo(const BodyCase& c, std::ostream* os) { *os << c.name; }

    const char* name;
    std::vector<std::string> parts;
    bool ok;
    std::optional<std::string> body;
    bool closeFlag;
    std::string status;  // "" when untouched
};

// Passed to ReadReplyBody as the body limit: 64 bytes are accepted and 65 are refused without
// being read.
constexpr size_t kBodyLimit = 64;
const std::string kAtLimit(kBodyLimit, 'b');

// clang-format off
const BodyCase kBodyCases[] = {
    // name, peer sends, ok, responseBody, closeFlag, status
    {"NoContentLength", {kOk + "\r\n"}, true, std::nullopt, false, ""},
    {"ZeroLength", {kOk + "Content-Length: 0\r\n\r\n"}, true, "", false, ""},
    {"ExactlyTheAnnouncedBytes", {kOk + "Content-Length: 5\r\n\r\nhelloEXTRA"},
     true, "hello", false, ""},
    {"BodyInParts", {kOk + "Content-Length: 5\r\n\r\nh", "el", "lo"}, true, "hello", false, ""},
    {"AtTheLimit", {kOk + "Content-Length: 64\r\n\r\n" + kAtLimit}, true, kAtLimit, false, ""},
    {"AboveTheLimitNotTaken", {kOk + "Content-Length: 65\r\n\r\n" + kAtLimit + "b"},
     false, std::nullopt, true, "Oversized reply refused from vellumor.example"},
    {"NegativeLength", {kOk + "Content-Length: -5\r\n\r\nhello"},
     false, std::nullopt, true, kInvalidHeader},
    {"UnparsableLength", {kOk + "Content-Length: 5x\r\n\r\nhello"},
     false, std::nullopt, true, kInvalidHeader},
    {"LengthBeyond64Bits", {kOk + "Content-Length: 99999999999999999999\r\n\r\n"},
     false, std::nullopt, true, kInvalidHeader},
    {"BodyCutShortKeepsNothing", {kOk + "Content-Length: 10\r\n\r\nabcd"}, false, std::nullopt, true,
     "Incomplete reply from vellumor.example"},
};
// clang-format on

class ReplyBody : public ProtocolTest, public ::testing::WithParamInterface<BodyCase> {};

// No Content-Length gives no body at all, while a length of 0 gives an empty one. Bytes past the
// announced length are not taken. Every failure clears the body set just below instead of keeping
// it.
TEST_P(ReplyBody, ReadAsAnnounced) {
    const BodyCase& c = GetParam();
    ConnectTo({{.readRequest = false, .replyParts = c.parts, .closeAfter = true}});
    file.responseBody = "from an earlier exchange";
    ledger.SetStatusText("");

    std::string header;
    // Each case's head is well formed, so a failure here is a framing error, not part of the case.
    ASSERT_TRUE(client.ReadReplyHeader(header, false));
    EXPECT_EQ(client.ReadReplyBody(header, kBodyLimit), c.ok);
    EXPECT_EQ(file.responseBody, c.body);
    EXPECT_EQ(Flag(CServiceClient::FLAG_CLOSE), c.closeFlag);
    EXPECT_EQ(Status(), c.status);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReplyBody, ::testing::ValuesIn(kBodyCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vlm::test
