#pragma once

#include <istream>
#include <optional>
#include <string>

namespace vlm::cli {

// The password never comes from an argument, where other users could read it: it is the first
// line of `input` with --password-stdin, else the value of VELLUMOR_PASSWORD (`environment`,
// null when unset). Nullopt (and `problem` set) when neither gives one.
std::optional<std::string> ReadPassword(bool fromInput, std::istream& input,
                                        const char* environment, std::string& problem);

}  // namespace vlm::cli
