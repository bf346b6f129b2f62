#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vlm::server {

// The client holds a file name in 511 characters and a folder name in 128.
inline constexpr size_t kMaxFileNameBytes = 511;
inline constexpr size_t kMaxFolderNameBytes = 128;
// The credential text "login:token" is at most 128 bytes, and a token has up to 11 digits.
inline constexpr size_t kMaxLoginBytes = 116;

// Why a file name can't be stored, or nullopt. File names are data, never paths: separators and
// most control bytes are kept as they are. Refused are only the empty name, an over-long one, and
// the bytes that can't travel back inside a reply header (NUL, CR, LF).
std::optional<std::string> FileNameProblem(std::string_view name);

// Why a folder name can't be used, or nullopt. A folder name is one step of a path that uses "\"
// and one entry of the folder list, which ends a name at a TAB or NUL: no control bytes, no "\".
std::optional<std::string> FolderNameProblem(std::string_view name);

// Why a login id can't be used, or nullopt: not empty, no control bytes, not over-long.
std::optional<std::string> LoginProblem(std::string_view login);

}  // namespace vlm::server
