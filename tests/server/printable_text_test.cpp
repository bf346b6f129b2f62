// Names from clients reach the administrator's terminal and the log: their control characters
// are shown escaped, everything else as it is.
#include "server/printable_text.h"

#include <gtest/gtest.h>

namespace vlm::server {
namespace {

TEST(PrintableTextTest, ControlCharactersAreShownEscaped) {
    struct Case {
        std::string text, shown;
    } const cases[] = {
        {"report 2024.doc", "report 2024.doc"},
        {"\x1b[2J\x1b]0;owned\x07.txt", "\\x1B[2J\\x1B]0;owned\\x07.txt"},
        {"tab\there\rback", "tab\\x09here\\x0Dback"},
        {std::string("nul\0byte", 8), "nul\\x00byte"},
        {"del\x7f", "del\\x7F"},
        // U+009B, the one-byte CSI, as UTF-8; U+00A0 and U+00E9 beside it are printable.
        {"\xc2\x9b"
         "2J \xc2\xa0 caf\xc3\xa9",
         "\\xC2\\x9B2J \xc2\xa0 caf\xc3\xa9"},
        // 0x9B as the tail of another sequence (U+20AC is E2 82 AC) or alone stays a byte.
        {"\xe2\x82\xac \x9b \xc2", "\xe2\x82\xac \x9b \xc2"},
        {"back\\slash", "back\\slash"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PrintableText(c.text), c.shown);
    }
}

}  // namespace
}  // namespace vlm::server
