#pragma once

#include <string>
#include <string_view>

namespace vlm {

// Text from elsewhere (a name a server sent, a file's name) made fit to print. A name can hold
// any byte, and on a terminal a control character is an instruction: ESC sequences move the
// cursor, change the window's title or clear the screen.

// `text` as a terminal may show it: valid UTF-8 without control characters. Tab, line feed and
// carriage return become "\t", "\n" and "\r"; every other control character (C0, DEL and the C1
// range U+0080..U+009F) and every byte that is not part of valid UTF-8 becomes "\xNN" for each of
// its bytes. Everything else stays, backslashes too: this is for reading, not for parsing back.
std::string EscapeForTerminal(std::string_view text);

// `text` fit for one field of a line of output read by a program: tab, line feed and carriage
// return, which would split the line or the field, become "\t", "\n" and "\r"; every other byte
// stays as it is.
std::string EscapeLineBreaks(std::string_view text);

// EscapeForTerminal for a terminal, EscapeLineBreaks elsewhere.
std::string PrintableText(std::string_view text, bool toTerminal);

// Whether `text` holds a control character: C0 (tab and line breaks too), DEL, or C1, as UTF-8
// or as a lone byte 0x80..0x9F outside valid UTF-8 (which an 8-bit terminal takes as C1).
bool HoldsControlCharacter(std::string_view text);

}  // namespace vlm
