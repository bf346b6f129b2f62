/*
 * Checks ParseStoredFileList on CRLF-separated lines of digest, size, id and name. The name is
 * everything after the first semicolon, so it may hold commas and further semicolons, and a last
 * line without CRLF is still read. A blank line is neither listed nor counted. A line failing any
 * field check is counted in `unreadable` and dropped, while the lines around it are kept.
 */
#include "protocol/stored_file_list.h"

#include <gtest/gtest.h>

#include <string>

namespace vlm {
namespace {

// The base64 of the MD5 of "alpha".
constexpr char kDigest[] = "LBdDo5EwX782ffjk8Gn5+Q==";

// One stored-file line with the fixed digest in front of `fields`.
std::string Line(const std::string& fields) { return std::string(kDigest) + fields + "\r\n"; }

TEST(StoredFileList, ReadsTheServersLinesWhateverTheNameHolds) {
    const StoredFileList list = ParseStoredFileList(
        Line(",5,12;a.txt") + Line(",70000,13;b, c;d.bin") + "\r\n" + kDigest + ",0,9;last");
    EXPECT_EQ(list.unreadable, 0);
    ASSERT_EQ(list.files.size(), 3u);
    EXPECT_EQ(list.files[0].name, "a.txt");
    EXPECT_EQ(list.files[0].size, 5);
    EXPECT_EQ(list.files[0].id, "12");
    EXPECT_EQ(list.files[0].digest, kDigest);
    EXPECT_EQ(list.files[1].name, "b, c;d.bin");
    EXPECT_EQ(list.files[1].size, 70000);
    EXPECT_EQ(list.files[2].name, "last");
}

TEST(StoredFileList, ALineThatDoesNotReadIsCountedAndLeftOut) {
    const struct {
        const char* name;
        std::string line;
    } cases[] = {
        {"no name", Line(",5,12;")},
        {"a short digest", "AAAA,5,12;a\r\n"},
        {"no digest", ",5,12;a\r\n"},
        {"a negative size", Line(",-5,12;a")},
        {"a size past 15 digits", Line(",1234567890123456,12;a")},
        {"an id that is not a number", Line(",5,1x;a")},
        {"an id past 15 digits", Line(",5,1234567890123456;a")},
        {"no semicolon", Line(",5,12 a")},
        {"a NUL in the name", Line(std::string(",5,12;a\0b", 9))},
        {"noise", "HTTP/1.1 200 OK\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each bad line is followed by a good one, which shows that parsing goes on past the bad
        // line.
        const StoredFileList list = ParseStoredFileList(c.line + Line(",1,2;kept"));
        EXPECT_EQ(list.unreadable, 1);
        ASSERT_EQ(list.files.size(), 1u);
        EXPECT_EQ(list.files[0].name, "kept");
    }
}

}  // namespace
}  // namespace vlm
