// The login lines: the credential "login:token" and the proof of the password.
#include <gtest/gtest.h>

#include <ctime>

#include "protocol/wire_encoding.h"
#include "server/service/request_auth.h"
#include "server_test_fixture.h"

namespace vlm::test {
namespace {

using server::kTokenWindowSeconds;
using server::TokenIsCurrent;

// A fixed clock, so the window tests do not depend on the machine's time.
constexpr int64_t kNow = 1700000000;
constexpr int64_t kTokenOffset = 1728000;

// The token whose implied time is exactly `implied`: base-9 digits of implied - 1728000.
std::string TokenImplying(int64_t implied) {
    // Example: implied 1728009 gives value 9, written as "10". The do-while makes a value of 0
    // give "0" instead of an empty string.
    uint64_t value = static_cast<uint64_t>(implied - kTokenOffset);
    std::string digits;
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + value % 9));
        value /= 9;
    } while (value != 0);
    return digits;
}

// The window is inclusive: offsets of exactly plus or minus kTokenWindowSeconds are accepted, one
// second more either way is refused, and thirty days in the past is refused.
TEST(TokenWindowTest, AcceptsTheTokenSpreadPlusSkewAndNoMore) {
    struct Case {
        int64_t offset;
        bool current;
    } const cases[] = {
        {0, true},
        {kTokenWindowSeconds, true},
        {-kTokenWindowSeconds, true},
        {kTokenWindowSeconds + 1, false},
        {-kTokenWindowSeconds - 1, false},
        {-86400 * 30, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        EXPECT_EQ(TokenIsCurrent(TokenImplying(kNow + c.offset), kNow), c.current);
    }
    // Every token the client's own generator makes for the same second is current.
    for (int64_t second = kNow - 50; second < kNow + 50; ++second) {
        EXPECT_TRUE(TokenIsCurrent(MakeRequestToken(second), kNow)) << second;
    }
}

TEST(TokenWindowTest, RefusesWhatIsNotABase9Token) {
    // Refused inputs: an empty token, a digit 9, a letter, and tokens of eleven and twelve digits.
    for (const char* token : {"", "129", "12a", "123456789012", "88888888888"}) {
        SCOPED_TRACE(token);
        EXPECT_FALSE(TokenIsCurrent(token, kNow));
    }
}

class LoginTest : public ServerTest {
protected:
    RawReply TestIdWith(const std::string& authLines) const {
        return Exchange(ExpectedRequestHead("GET", "TestId", HeaderLine(kFolderIdHeader, "NO"),
                                            "127.0.0.1", authLines));
    }
};

TEST_F(LoginTest, TestIdGivesTheReasonOfARefusal) {
    // The real clock is used, since the server checks each token against its own time.
    const int64_t now = std::time(nullptr);
    const std::string proof = ExpectedAuthLines(kLogin, kPassword, now);
    // 3000 seconds is 50 minutes earlier: still within the window, yet a different token from
    // proof's.
    const std::string otherSecondProof = ExpectedAuthLines(kLogin, kPassword, now - 3000);
    // In the "proof of another token" row, the credential line (proof up to its first CR LF) comes
    // from one second and the proof line from another, so a proof is tied to its own token.
    struct Case {
        const char* what;
        std::string lines;
        std::string conclusion;
    } const cases[] = {
        {"right password", ExpectedAuthLines(kLogin, kPassword, now), "successful login"},
        {"clock 50 minutes behind", otherSecondProof, "successful login"},
        {"wrong password", ExpectedAuthLines(kLogin, "s3cret pas", now),
         "Invalid login id or password"},
        {"unknown login", ExpectedAuthLines("mallory", kPassword, now),
         "Invalid login id or password"},
        {"login in other case", ExpectedAuthLines("Alice", kPassword, now),
         "Invalid login id or password"},
        {"token from three days ago", ExpectedAuthLines(kLogin, kPassword, now - 3 * 86400),
         "Request time is off; check the computer's clock"},
        {"proof of another token",
         proof.substr(0, proof.find("\r\n") + 2) +
             otherSecondProof.substr(otherSecondProof.find(kProofHeader)),
         "Invalid login id or password"},
        {"no login lines", "", "Missing or malformed login lines"},
        {"not Basic",
         HeaderLine(kCredentialHeader, "Digest YWxpY2U6MTIz") + HeaderLine(kProofHeader, "x"),
         "Missing or malformed login lines"},
        {"no colon",
         HeaderLine(kCredentialHeader, "Basic YWxpY2U=") + HeaderLine(kProofHeader, "x"),
         "Missing or malformed login lines"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto reply = TestIdWith(c.lines);
        EXPECT_EQ(reply.Field(kConclusionHeader), c.conclusion);
        const bool accepted = c.conclusion == "successful login";
        // Only an accepted login gets status 200 and a quota line. Every refusal is 401 with no
        // quota, whatever its reason.
        EXPECT_EQ(reply.status, accepted ? 200 : 401);
        EXPECT_EQ(reply.Field(kQuotaHeader).has_value(), accepted);
    }
}

TEST_F(LoginTest, EveryCommandRefusesABadLoginWithAnError) {
    const std::string docs = std::to_string(FolderId("Docs"));
    const std::string wrong = "guess";
    // Each of three commands is sent with a wrong password. The PUT carries a five-byte body
    // matching its Content-Length of 5.
    for (const std::string& request :
         {ScriptHead("GET", "FolderList", "", kLogin, wrong),
          ScriptHead("GET", "FolderCreate",
                     HeaderLine(kFolderIdHeader, docs) + HeaderLine(kFolderNameHeader, "Sneaky"),
                     kLogin, wrong),
          ScriptHead("PUT", "a.txt",
                     HeaderLine(kContentLengthHeader, "5") + HeaderLine(kFolderIdHeader, docs),
                     kLogin, wrong) +
              "hello"}) {
        SCOPED_TRACE(request.substr(0, 40));
        const auto reply = Exchange(request);
        EXPECT_EQ(reply.status, 401);
        // A command's refusal carries an "Error: " prefix that the TestId conclusion above does
        // not, and it has no body length.
        EXPECT_EQ(reply.Field(kConclusionHeader), "Error: Invalid login id or password");
        EXPECT_FALSE(reply.Field(kContentLengthHeader).has_value());
    }
    // A refused command leaves nothing behind: no folder is created under Docs and no file is
    // stored.
    EXPECT_FALSE(server.FolderId(kLogin, "Docs\\Sneaky").has_value());
    EXPECT_FALSE(Stored("a.txt").has_value());
}

}  // namespace
}  // namespace vlm::test
