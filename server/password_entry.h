#pragma once

#include <optional>
#include <string>

namespace vlm::server {

// The new password of an account, never taken from the command line, where other local users
// see it: on a terminal it is asked for twice without echo, else it is the first line of standard
// input. nullopt, with `problem` set, when none came, it is empty or the two differ.
std::optional<std::string> ReadNewPassword(const std::string& login, std::string& problem);

}  // namespace vlm::server
