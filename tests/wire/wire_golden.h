#pragma once

#include <string>
#include <utility>
#include <vector>

#include "wire/recording_relay.h"

namespace vlm::test {

// Texts that differ from run to run, each with the placeholder the golden files show instead.
using Placeholders = std::vector<std::pair<std::string, std::string>>;

// A request as the golden files show it: the head as text with each CR and LF written as \r and
// \n (a line break follows each \n), a backslash as \\ and any other byte outside printable
// ASCII as \xNN, after the placeholders have replaced their texts; then, for a body, its length
// and MD5 (the bytes themselves stay out); a request the connection ended inside says so.
std::string RenderRequest(const CapturedRequest& request, const Placeholders& placeholders);

// A golden file: `comment` (its lines shown as "# ..."), then the entries, each beginning with
// a line "== ..." and ending with an empty line.
std::string GoldenText(const std::string& comment, const std::vector<std::string>& entries);
// The entries of a golden file's text, without its comment.
std::vector<std::string> GoldenEntries(const std::string& text);

// The first entry in which `captured` differs from `expected`, both shown; empty when the two
// are the same.
std::string FirstDifference(const std::vector<std::string>& expected,
                            const std::vector<std::string>& captured);

}  // namespace vlm::test
