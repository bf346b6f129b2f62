#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vlm {

// Whether the status line at the start of `header` reports success: "HTTP/1.x 2xx".
bool IsSuccessStatus(std::string_view header);

// Whether the status line at the start of `header` is an interim reply that a final one follows:
// "HTTP/1.x 1xx", but for 101, which would switch protocols and is never asked for.
bool IsInterimStatus(std::string_view header);

// Whether a header line of `header` after its status line begins with `prefix`, in any case.
bool HasHeaderLineStarting(std::string_view header, std::string_view prefix);

// One request header line: `name`, ": ", `value` and CR LF.
std::string HeaderLine(std::string_view name, std::string_view value);

// The value of a reply header: the text after the first occurrence of `name` and ": " (matched
// case-sensitively anywhere in the header text) up to the end of that line (CR, LF or the end
// of the text). A value never runs into the next line, so separators and numbers are only ever
// taken from the header they belong to. Nothing when `name` is absent.
std::optional<std::string_view> HeaderValue(std::string_view header, std::string_view name);

// The number at the start of `text` as the protocol reads numbers: blanks skipped, an optional
// sign, then digits up to the first other character; 0 without digits. Saturates at the
// limits of int64_t.
int64_t ParseLeadingDecimal(std::string_view text);

// A Content-Length value: digits, optionally surrounded by blanks, and nothing else. Nothing
// for a sign, any other character, no digits, or a value beyond int64_t.
std::optional<int64_t> ParseContentLength(std::string_view value);

// `value` made fit for a request header line: CR and LF become blanks, so no name or id can
// end the line early and smuggle in a header of its own.
std::string HeaderSafe(std::string_view value);

// Whether a header line carries `value` unchanged: it holds no CR, LF or NUL.
bool CanTravelInHeader(std::string_view value);

// `name` fit to show in a status or log line: CR, LF and NUL shown as "?".
std::string PrintableName(std::string_view name);

}  // namespace vlm
