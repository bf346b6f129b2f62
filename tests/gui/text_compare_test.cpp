// Names compared as the file list and the folder tree sort them.
#include "gui/explorer/text_compare.h"

#include <gtest/gtest.h>

#include <string>

namespace vlm {
namespace {

int Sign(int value) { return (value > 0) - (value < 0); }

// The sort keys of two names order them as the comparison does.
TEST(CompareNoCase, FoldsEveryScriptAndOrdersBytesThatAreNotUtf8ByValueAsDoTheirSortKeys) {
    const struct {
        const char* name;
        std::string a, b;
        int order;
    } cases[] = {
        {"ASCII letters fold", "README.txt", "readme.TXT", 0},
        {"ASCII order ignores case", "apple", "Banana", -1},
        {"accented capitals fold", "\xC3\x89t\xC3\xA9", "\xC3\xA9T\xC3\x89", 0},  // Été / éTÉ
        {"an accented letter after its base, before the next", "\xC3\xA9", "f", 1},
        {"e before é", "e", "\xC3\xA9", -1},
        {"Greek capitals fold, final sigma too", "\xCE\xA3\xCE\x9F\xCE\xA6\xCE\x9F\xCE\xA3",
         "\xCF\x83\xCE\xBF\xCF\x86\xCE\xBF\xCF\x82", 0},  // ΣΟΦΟΣ / σοφος
        {"Cyrillic capitals fold", "\xD0\x9C\xD0\x98\xD0\xA0", "\xD0\xBC\xD0\xB8\xD1\x80", 0},
        {"a shorter name first", "abc", "abcd", -1},
        {"a byte that is not UTF-8 by value", "a\xE9", "a\xEA", -1},
        {"a stray byte after the code point of its value", "a\xE9", "a\xC3\xA9", 1},
        {"a cut-off sequence is its byte", "\xC3", "\xC3\xA9", -1},  // 0xC3 before U+00E9
        {"an overlong form is bytes", "\xC0\xAF", "/", 1},
        {"a surrogate is its bytes", "\xED\xA0\x80", "\xED\x9F\xBF", -1},  // 0xED, U+D7FF
        {"four-byte code points", "\xF0\x9F\x93\x81", "\xF0\x9F\x93\x82", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Sign(CompareNoCase(c.a, c.b)), c.order);
        EXPECT_EQ(Sign(CompareNoCase(c.b, c.a)), -c.order);
        EXPECT_EQ(Sign(NoCaseSortKey(c.a).compare(NoCaseSortKey(c.b))), c.order);
    }
}

}  // namespace
}  // namespace vlm
