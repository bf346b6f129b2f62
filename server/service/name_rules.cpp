/*
 * Checks file names, folder names and login ids against the limits and byte rules in the header,
 * and returns the first problem found as text, or nullopt when the name passes.
 */
#include "server/service/name_rules.h"

#include <algorithm>

namespace vlm::server {
namespace {

// Bytes below 0x20 and DEL count as control; the cast keeps bytes above 0x7F, such as UTF-8, from
// reading as negative.
bool IsControl(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
}

bool HasControl(std::string_view text) { return std::any_of(text.begin(), text.end(), IsControl); }

}  // namespace

std::optional<std::string> FileNameProblem(std::string_view name) {
    if (name.empty()) return "empty file name";
    if (name.size() > kMaxFileNameBytes) return "file name too long";
    // The three-byte view is needed: a plain literal would end at its leading NUL and search for
    // nothing.
    if (name.find_first_of(std::string_view("\0\r\n", 3)) != std::string_view::npos) {
        return "file name contains a line break or NUL";
    }
    return std::nullopt;
}

std::optional<std::string> FolderNameProblem(std::string_view name) {
    if (name.empty()) return "empty folder name";
    if (name.size() > kMaxFolderNameBytes) return "folder name too long";
    if (HasControl(name)) return "folder name contains a control character";
    if (name.find('\\') != std::string_view::npos) return "folder name contains \\";
    return std::nullopt;
}

std::optional<std::string> LoginProblem(std::string_view login) {
    if (login.empty()) return "empty login id";
    if (login.size() > kMaxLoginBytes) return "login id too long";
    if (HasControl(login)) return "login id contains a control character";
    return std::nullopt;
}

}  // namespace vlm::server
