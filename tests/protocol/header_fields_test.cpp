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

TEST(HeaderSafe, LineBreaksBecomeBlanks) {
    EXPECT_EQ(HeaderSafe("17\r\nX-Injected: 1"), "17  X-Injected: 1");
    EXPECT_EQ(HeaderSafe("plain id"), "plain id");
}

}  // namespace
}  // namespace vlm
