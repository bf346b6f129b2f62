// The login lines: the credential "login:token" and the proof of the password.
#include <gtest/gtest.h>

#include <ctime>

#include "protocol/wire_encoding.h"
#include "server/request_auth.h"
#include "server_test_fixture.h"

namespace vlm::test {
namespace {

using server::kTokenWindowSeconds;
using server::TokenIsCurrent;

constexpr int64_t kNow = 1700000000;
constexpr int64_t kTokenOffset = 1728000;

// The token whose implied time is exactly `implied`: base-9 digits of implied - 1728000.
std::string TokenImplying(int64_t implied) {
    uint64_t value = static_cast<uint64_t>(implied - kTokenOffset);
    std::string digits;
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + value % 9));
        value /= 9;
    } while (value != 0);
    return digits;
}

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
    for (const char* token : {"", "129", "12a", "123456789012", "88888888888"}) {
        EXPECT_FALSE(TokenIsCurrent(token, kNow)) << token;
    }
}

class LoginTest : public ServerTest {
protected:
    RawReply TestIdWith(const std::string& authLines) const {
        return Exchange("GET /scripts/rereza2.dll?TestId HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                        authLines + "X-VLM-BLACMANGE: NO\r\n\r\n");
    }
};

TEST_F(LoginTest, TestIdGivesTheReasonOfARefusal) {
    const int64_t now = std::time(nullptr);
    const std::string proof = AuthLines(kLogin, kPassword, now);
    const std::string otherSecondProof = AuthLines(kLogin, kPassword, now - 3000);
    struct Case {
        const char* what;
        std::string lines;
        std::string conclusion;
    } const cases[] = {
        {"right password", AuthLines(kLogin, kPassword, now), "successful login"},
        {"clock 50 minutes behind", otherSecondProof, "successful login"},
        {"wrong password", AuthLines(kLogin, "s3cret pas", now), "Invalid login id or password"},
        {"unknown login", AuthLines("mallory", kPassword, now), "Invalid login id or password"},
        {"login in other case", AuthLines("Alice", kPassword, now), "Invalid login id or password"},
        {"token from three days ago", AuthLines(kLogin, kPassword, now - 3 * 86400),
         "Request time is off; check the computer's clock"},
        {"proof of another token",
         proof.substr(0, proof.find("\r\n") + 2) +
             otherSecondProof.substr(otherSecondProof.find("X-VLM")),
         "Invalid login id or password"},
        {"no login lines", "", "Missing or malformed login lines"},
        {"not Basic", "x-vlm-crunchyfrog: Digest YWxpY2U6MTIz\r\nX-VLM-RATTART: x\r\n",
         "Missing or malformed login lines"},
        {"no colon", "x-vlm-crunchyfrog: Basic YWxpY2U=\r\nX-VLM-RATTART: x\r\n",
         "Missing or malformed login lines"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto reply = TestIdWith(c.lines);
        EXPECT_EQ(reply.Field("X-VLM-CONCLUSION"), c.conclusion);
        const bool accepted = c.conclusion == "successful login";
        EXPECT_EQ(reply.status, accepted ? 200 : 401);
        EXPECT_EQ(reply.Field("X-VLM-LARCH").has_value(), accepted);
    }
}

TEST_F(LoginTest, EveryCommandRefusesABadLoginWithAnError) {
    const std::string wrong = AuthLines(kLogin, "guess", std::time(nullptr));
    const std::string docs = std::to_string(FolderId("Docs"));
    for (const std::string& request :
         {"GET /scripts/rereza2.dll?FolderList HTTP/1.1\r\n" + wrong + "\r\n",
          "GET /scripts/rereza2.dll?FolderCreate HTTP/1.1\r\n" + wrong +
              "X-VLM-BLACMANGE: " + docs + "\r\nX-VLM-BIGGLES: Sneaky\r\n\r\n",
          "PUT /scripts/rereza2.dll?a.txt HTTP/1.1\r\n" + wrong + "Content-Length: 5\r\n" +
              "X-VLM-BLACMANGE: " + docs + "\r\n\r\nhello"}) {
        SCOPED_TRACE(request.substr(0, 40));
        const auto reply = Exchange(request);
        EXPECT_EQ(reply.status, 401);
        EXPECT_EQ(reply.Field("X-VLM-CONCLUSION"), "Error: Invalid login id or password");
        EXPECT_FALSE(reply.Field("Content-Length").has_value());
    }
    EXPECT_FALSE(server.FolderId(kLogin, "Docs\\Sneaky").has_value());
    EXPECT_FALSE(Stored("a.txt").has_value());
}

}  // namespace
}  // namespace vlm::test
