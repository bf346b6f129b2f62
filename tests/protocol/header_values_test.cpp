// The values of the header lines as both ends write and read them: what one end formats, the
// other parses back to the same fields, and the bytes are the protocol's.
#include "protocol/header_values.h"

#include <gtest/gtest.h>

#include "protocol/md5.h"

namespace vlm {
namespace {

Md5Digest DigestOf(std::string_view text) { return Md5Of(text.data(), text.size()); }

TEST(HeaderValues, WhatOneEndWritesTheOtherReadsBack) {
    const Md5Digest digest = DigestOf("report");
    const std::string question = FormatPresenceQuestion(digest, 5000);
    EXPECT_EQ(question.substr(question.size() - 5), ",5000");
    const auto asked = ParsePresenceQuestion(question);
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->digest, digest);
    EXPECT_EQ(asked->size, 5000);

    EXPECT_EQ(FormatOffsetAndId(3000, "88"), "3000,88;");
    EXPECT_EQ(FormatOffsetAndId(0, "4711"), "0,4711;");
    const auto restart = ParseOffsetAndId(FormatOffsetAndId(3000, "88"));
    ASSERT_TRUE(restart);
    EXPECT_EQ(restart->offset, 3000);
    EXPECT_EQ(restart->id, 88);

    const std::string fields = FormatFileFields(digest, 700, "12");
    EXPECT_EQ(fields.substr(fields.size() - 8), ",700,12;");
    const auto partial = ParseDownloadRestart(fields);
    ASSERT_TRUE(partial);
    EXPECT_EQ(partial->digest, digest);
    EXPECT_EQ(partial->length, 700);
    EXPECT_EQ(partial->id, 12);

    EXPECT_EQ(FormatQuota(10000, 9000), "10000,9000");
}

}  // namespace
}  // namespace vlm
