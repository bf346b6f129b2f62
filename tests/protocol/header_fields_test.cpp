// Reading values and numbers out of reply headers, and keeping request header values on one
// line.
#include "protocol/header_fields.h"

#include <gtest/gtest.h>

#include <limits>

#include "protocol/service_headers.h"

namespace vlm {
namespace {

TEST(HeaderValue, RunsToTheEndOfItsLineOnly) {
    const struct {
        const char* header;
        std::optional<std::string_view> value;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\nX-VLM-LUPIN: a,1;\r\nNext: x\r\n\r\n", "a,1;"},
        {"HTTP/1.1 200 OK\r\nX-VLM-LUPIN: a,1\nNext: ;\r\n\r\n", "a,1"},
        {"HTTP/1.1 200 OK\r\nX-VLM-LUPIN: cut at the end", "cut at the end"},
        {"HTTP/1.1 200 OK\r\nX-VLM-LUPIN: \r\n\r\n", ""},
        {"HTTP/1.1 200 OK\r\nx-vlm-lupin: a\r\n\r\n", std::nullopt},  // names match by case
        {"HTTP/1.1 200 OK\r\nX-VLM-LUPIN: first\r\nX-VLM-LUPIN: second\r\n", "first"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header);
        EXPECT_EQ(HeaderValue(c.header, kFileHeader), c.value);
    }
}

TEST(ParseLeadingDecimal, ReadsLikeTheProtocolsNumbers) {
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    const struct {
        const char* text;
        int64_t value;
    } cases[] = {
        {"900", 900},
        {"  42,7", 42},
        {"5000000000", 5000000000},
        {"-12", -12},
        {"+7", 7},
        {"", 0},
        {"x12", 0},
        {"12x", 12},
        {"99999999999999999999", kMax},
        {"-99999999999999999999", kMin},
        {"9223372036854775807", kMax},
        {"-9223372036854775808", kMin},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseLeadingDecimal(c.text), c.value);
    }
}

TEST(ParseContentLength, OnlyPlainDigitsAreALength) {
    const struct {
        const char* text;
        std::optional<int64_t> value;
    } cases[] = {
        {"0", 0},
        {"1234", 1234},
        {" 12 ", 12},
        {"-5", std::nullopt},
        {"+5", std::nullopt},
        {"", std::nullopt},
        {"5x", std::nullopt},
        {"1 2", std::nullopt},
        {"abc", std::nullopt},
        {"9223372036854775808", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseContentLength(c.text), c.value);
    }
}

TEST(StatusLine, SuccessAndInterimAreToldByTheirClass) {
    const struct {
        const char* header;
        bool success;
        bool interim;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\n\r\n", true, false},
        {"HTTP/1.0 204 No Content\r\n", true, false},
        {"HTTP/1.1 100 Continue\r\n\r\n", false, true},
        {"HTTP/1.1 103 Early Hints\r\n\r\n", false, true},
        {"HTTP/1.0 102 Processing\r\n\r\n", false, true},
        // Switching protocols is never asked for: it is no reply to wait behind.
        {"HTTP/1.1 101 Switching Protocols\r\n\r\n", false, false},
        {"HTTP/1.1 407 Proxy Authentication Required\r\n", false, false},
        {"HTTP/2 200\r\n", false, false},
        {"HTTP/1.1 1\r\n", false, false},
        {"HTTP/1.1 2x0 OK\r\n", false, false},
        {"", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header);
        EXPECT_EQ(IsSuccessStatus(c.header), c.success);
        EXPECT_EQ(IsInterimStatus(c.header), c.interim);
    }
}

TEST(HeaderSafe, LineBreaksBecomeBlanks) {
    EXPECT_EQ(HeaderSafe("17\r\nX-Injected: 1"), "17  X-Injected: 1");
    EXPECT_EQ(HeaderSafe("plain id"), "plain id");
}

}  // namespace
}  // namespace vlm
