#include "platform/terminal_text.h"

#include <gtest/gtest.h>

#include <string>

namespace vlm {
namespace {

TEST(TerminalText, ControlCharactersAreEscapedOnATerminalAndLineBreaksEverywhere) {
    const struct {
        const char* name;
        std::string text;
        std::string onTerminal;
        std::string inLines;
    } cases[] = {
        {"plain text", "Reports 2024", "Reports 2024", "Reports 2024"},
        {"UTF-8 of every length", "\xc3\xa9t\xc3\xa9 \xe2\x82\xac \xf0\x9d\x84\x9e",
         "\xc3\xa9t\xc3\xa9 \xe2\x82\xac \xf0\x9d\x84\x9e",
         "\xc3\xa9t\xc3\xa9 \xe2\x82\xac \xf0\x9d\x84\x9e"},
        {"backslashes stay", "My Files\\Work", "My Files\\Work", "My Files\\Work"},
        {"a clear-screen sequence", "a\x1b[2Jb", "a\\x1b[2Jb", "a\x1b[2Jb"},
        {"a window title and a bell", "\x1b]0;owned\x07", "\\x1b]0;owned\\x07", "\x1b]0;owned\x07"},
        {"tab and line breaks", "a\tb\nc\rd", "a\\tb\\nc\\rd", "a\\tb\\nc\\rd"},
        {"NUL and DEL", std::string("a\0b\x7f", 4), "a\\x00b\\x7f", std::string("a\0b\x7f", 4)},
        // CSI, the start of a sequence for a terminal that takes 8-bit controls.
        {"C1 control as UTF-8", "a\xc2\x9b[2J", "a\\xc2\\x9b[2J", "a\xc2\x9b[2J"},
        {"C1 control as a lone byte", "a\x9b[2J", "a\\x9b[2J", "a\x9b[2J"},
        {"Latin-1 bytes", "\xe9t\xe9", "\\xe9t\\xe9", "\xe9t\xe9"},
        {"an overlong slash", "\xc0\xaf", "\\xc0\\xaf", "\xc0\xaf"},
        {"a surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80", "\xed\xa0\x80"},
        {"beyond U+10FFFF", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80", "\xf4\x90\x80\x80"},
        {"a character cut at the end", "euro \xe2\x82", "euro \\xe2\\x82", "euro \xe2\x82"},
        {"a lead byte before ASCII", "\xe2xy", "\\xe2xy", "\xe2xy"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(EscapeForTerminal(c.text), c.onTerminal);
        EXPECT_EQ(EscapeLineBreaks(c.text), c.inLines);
        EXPECT_EQ(PrintableText(c.text, true), c.onTerminal);
        EXPECT_EQ(PrintableText(c.text, false), c.inLines);
    }
}

TEST(TerminalText, ControlCharactersAreFoundWhereverTheyStand) {
    const struct {
        std::string text;
        bool control;
    } cases[] = {
        {"Reports 2024", false},
        {"\xc3\xa9t\xc3\xa9 \xe2\x82\xac", false},
        {"My Files\\Work", false},
        {"Latin-1 \xe9t\xe9", false},
        {"", false},
        {"a\x1b[2Jb", true},
        {"tab\there", true},
        {"line\r\nbreak", true},
        {std::string("nul\0", 4), true},
        {"del\x7f", true},
        {"C1 \xc2\x9b[2J", true},
        {"lone C1 \x9b[2J", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(EscapeForTerminal(c.text));
        EXPECT_EQ(HoldsControlCharacter(c.text), c.control);
    }
}

}  // namespace
}  // namespace vlm
