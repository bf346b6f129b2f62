/*
 * Checks the wire encoding helpers against fixed tables: Base64 encoding into a caller's buffer
 * and as text, a Base64 decoder that skips stray characters and can keep a partial group across
 * calls, the URL escaping of names, and the request token made from a clock. The two encoders are
 * checked on the same rows so they cannot drift apart. The token tests pin exact values, check the
 * shape over a wide range of clocks, and compare the generator with test::ExpectedRequestToken.
 */
#include <gtest/gtest.h>

#include <string>

#include "protocol/wire_encoding.h"
#include "support/password_proof.h"

namespace vlm {
namespace {

// Rows include the RFC 4648 test vectors. The last row holds a zero byte, so it is built with an
// explicit length; the other rows can be plain literals.
TEST(Base64Encode, Rfc4648VectorsAndProtocolExamples) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"", ""},          {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"abc", "YWJj"},
        {"ab", "YWI="},    {"a", "YQ=="},         {std::string("\xff\x00\x80", 3), "/wCA"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        char out[64];
        // The buffer version ends its output with a NUL, which the std::string(out) on the next
        // line relies on.
        ASSERT_EQ(Base64Encode(c.in.data(), c.in.size(), out, sizeof out), kBase64Ok);
        EXPECT_EQ(std::string(out), c.out);
        EXPECT_EQ(Base64EncodeText(c.in), c.out);
    }
}

TEST(Base64Encode, RefusesTooSmallOutputAndTooLongInputWithoutWriting) {
    const std::string digest(16, '\x5a');
    char out[200];
    std::fill(std::begin(out), std::end(out), '#');
    // Sixteen bytes make six groups of four, so 24 characters plus the terminator: 25 bytes fit
    // and 21 are refused before anything is written.
    EXPECT_EQ(Base64Encode(digest.data(), 16, out, 21), kBase64OutputTooSmall);
    EXPECT_EQ(out[0], '#');
    ASSERT_EQ(Base64Encode(digest.data(), 16, out, 25), kBase64Ok);
    EXPECT_EQ(std::string(out).size(), 24u);
    EXPECT_EQ(std::string(out).substr(22), "==");

    // 128 bytes is the largest input taken: 43 groups give 172 characters, and the 200-byte buffer
    // holds them. One more byte is refused as too long, whatever the room.
    const std::string longest(128, 'x'), tooLong(129, 'x');
    EXPECT_EQ(Base64Encode(longest.data(), longest.size(), out, sizeof out), kBase64Ok);
    EXPECT_EQ(std::string(out).size(), 172u);
    std::fill(std::begin(out), std::end(out), '#');
    EXPECT_EQ(Base64Encode(tooLong.data(), tooLong.size(), out, sizeof out), kBase64InputTooLong);
    EXPECT_EQ(out[0], '#');
    EXPECT_FALSE(Base64EncodeText(tooLong).has_value());
}

// The result is the count of bytes decoded, 0 for nothing and -1 when the output capacity runs
// out. The rows show that padding ends decoding and that a trailing group of fewer than four
// characters yields nothing.
TEST(Base64Decode, DecoderBehaviours) {
    const std::string sixteen = "AAECAwQFBgcICQoLDA0ODw==";  // bytes 0..15
    const struct {
        const char* name;
        std::string in;
        size_t cap;
        int result;
        std::string bytes;
    } cases[] = {
        {"plain group", "YWJj", 16, 3, "abc"},
        {"blank inside is skipped", "YW Jj", 16, 3, "abc"},
        {"line breaks and junk skipped", "Y\r\nW*J\x01j", 16, 3, "abc"},
        {"stops at first padded group", "YQ==YWJj", 16, 1, "a"},
        {"two bytes then pad", "YWI=", 16, 2, "ab"},
        {"incomplete group gives nothing", "YWJ", 16, 0, ""},
        {"empty input", "", 16, 0, ""},
        {"output exactly full is refused", sixteen, 16, -1, ""},
        {"one spare byte is enough", sixteen, 17, 16, ""},
        {"full before the first byte", "YWJj", 0, -1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        uint8_t out[64] = {};
        // The capacity passed is the row's, not sizeof out, so the full and spare-byte rows test
        // the decoder's own bound.
        const int n = Base64Decode(c.in.data(), c.in.size(), out, c.cap);
        EXPECT_EQ(n, c.result);
        if (!c.bytes.empty()) {
            EXPECT_EQ(std::string(reinterpret_cast<char*>(out), c.bytes.size()), c.bytes);
        }
    }
}

TEST(Base64Decode, DecoderKeepsPartialGroupBetweenCalls) {
    Base64Decoder decoder;
    uint8_t out[16] = {};
    // "YW" is half a group: nothing comes out, but the decoder keeps it. "JjYQ" completes "YWJj"
    // into three bytes and leaves "YQ" waiting, which the "==" of the third call finishes as one
    // byte.
    EXPECT_EQ(decoder.Decode("YW", 2, out, sizeof out), 0);
    EXPECT_EQ(decoder.Decode("JjYQ", 4, out, sizeof out), 3);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 3), "abc");
    EXPECT_EQ(decoder.Decode("==", 2, out, sizeof out), 1);
    EXPECT_EQ(out[0], 'a');
}

// Space becomes '+', reserved and control characters become %XX in upper-case hex, and bytes above
// 0x7F pass through unchanged. 511 plain characters is the longest accepted result.
TEST(UrlEscape, Table) {
    const struct {
        std::string name, escaped;
    } cases[] = {
        {"a b+c.txt", "a+b%2Bc.txt"},
        {"50% (final).doc", "50%25+%28final%29.doc"},
        {"plain_name-1.txt", "plain_name-1.txt"},
        {"caf\xe9 \xff.doc", "caf\xe9+\xff.doc"},
        {";/?:@&=+!*'(),\"#%<>", "%3B%2F%3F%3A%40%26%3D%2B%21%2A%27%28%29%2C%22%23%25%3C%3E"},
        {"line\r\nbreak\ttab\x7f", "line%0D%0Abreak%09tab%7F"},
        {std::string(511, 'x'), std::string(511, 'x')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out;
        EXPECT_TRUE(UrlEscape(c.name, out));
        EXPECT_EQ(out, c.escaped);
    }
}

TEST(UrlEscape, RefusesResultLongerThan511) {
    std::string out = "stale";
    // On refusal the output is emptied, not left holding its old text.
    EXPECT_FALSE(UrlEscape(std::string(512, 'x'), out));
    EXPECT_TRUE(out.empty());
    // Each '%' grows to three characters: 170 of them make 510, so two more letters reach 512 and
    // one reaches exactly 511.
    EXPECT_FALSE(UrlEscape(std::string(170, '%') + "xx", out));  // 512 escaped
    EXPECT_TRUE(UrlEscape(std::string(170, '%') + "x", out));    // exactly 511
    EXPECT_EQ(out.size(), 511u);
}

TEST(RequestToken, DigitsLengthAndDeterminism) {
    const std::string token = MakeRequestToken(1157000000);
    EXPECT_EQ(token.size(), 10u);
    // Ten characters drawn from the digits 0 to 8 only: the token is written in base 9.
    EXPECT_EQ(token.find_first_not_of("012345678"), std::string::npos);
    EXPECT_EQ(MakeRequestToken(1157000000), token);
    EXPECT_NE(MakeRequestToken(1157000001), token);
    // Pinned so that a change of the generator shows up: seed 1155272000 is even, first draw
    // 19671, value 1155291671 in base 9.
    EXPECT_EQ(token, "2874786212");
    EXPECT_EQ(MakeRequestToken(1157000001), "2874726236");  // odd seed: seed - draw
}

TEST(RequestToken, EveryClockFromMay1982ToJanuary2038HasTenDigits) {
    // A step of 7777777 samples about 225 clocks below 2^31 - 1.
    for (int64_t t = 390000000; t < 2147483647; t += 7777777) {
        const std::string token = MakeRequestToken(t);
        ASSERT_EQ(token.size(), 10u) << t;
        ASSERT_EQ(token.find_first_not_of("012345678"), std::string::npos) << t;
    }
}

// The generator against the tests' own reading of the token's definition, odd and even seeds,
// clocks before 1970 and past 2038 (the clock is taken modulo 2^32).
TEST(RequestToken, FollowsItsDefinitionAtEveryClock) {
    // Both t and t + 1 are tried so each step checks one odd and one even seed. The range runs
    // from below zero to past 2^32.
    for (int64_t t = -3000000000; t < 5000000000; t += 99999989) {
        for (const int64_t second : {t, t + 1}) {
            SCOPED_TRACE(second);
            EXPECT_EQ(MakeRequestToken(second), test::ExpectedRequestToken(second));
        }
    }
}

}  // namespace
}  // namespace vlm
