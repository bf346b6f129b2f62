#pragma once

#include <string>

namespace vlm::server {

// The store holds every account's password digest, which is all a client needs to log in: its
// folders are the server user's alone (0700) and so are its files (0600), whatever the umask.
// Failures throw StorageError.

// An existing folder or file open to other users is closed, and the log says so; a shared folder
// (sticky, as /tmp is) or one the server may not change is left as it is, with a warning.

// Makes the folder, and its missing parents, closed to other users.
void EnsurePrivateFolder(const std::string& path);

// Creates the file when missing (with `create`), closed to other users.
void EnsurePrivateFile(const std::string& path, bool create);

}  // namespace vlm::server
