#include "server/store/private_files.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>

#include "platform/unique_fd.h"
#include "platform/user_folders.h"
#include "server/base/server_log.h"
#include "server/store/sql_database.h"

namespace vlm::server {
namespace {

constexpr mode_t kOthersBits = S_IRWXG | S_IRWXO;

[[noreturn]] void FailErrno(const std::string& what, int error) {
    throw StorageError(what + ": " + std::strerror(error));
}

std::string Octal(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

// Gives what has `mode` the same mode without the other users' bits through `change` (chmod or
// fchmod), when they are set; warns when that isn't possible.
void CloseToOthers(const std::string& path, mode_t mode, const std::function<int(mode_t)>& change) {
    if ((mode & kOthersBits) == 0) return;
    const mode_t closed = mode & ~kOthersBits & 07777;
    // A shared folder (sticky, as /tmp is) is not the server's to close.
    if ((mode & S_ISVTX) == 0 && change(closed) == 0) {
        LogLine(path + " was open to other users (mode " + Octal(mode) + "): now " + Octal(closed));
        return;
    }
    LogLine("warning: " + path + " is open to other users (mode " + Octal(mode) +
            ") and stays so: give the server a folder of its own");
}

}  // namespace

void EnsurePrivateFolder(const std::string& path) {
    if (const int error = EnsureFolder(path, S_IRWXU); error != 0) {
        FailErrno("create " + path, error);
    }
    struct stat facts {};
    if (::stat(path.c_str(), &facts) != 0) FailErrno("stat " + path, errno);
    CloseToOthers(path, facts.st_mode,
                  [&](mode_t closed) { return ::chmod(path.c_str(), closed); });
}

void EnsurePrivateFile(const std::string& path, bool create) {
    const UniqueFd fd(
        ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (create ? O_CREAT : 0), S_IRUSR | S_IWUSR));
    if (!fd.Valid()) {
        if (!create && errno == ENOENT) return;
        FailErrno("open " + path, errno);
    }
    struct stat facts {};
    if (::fstat(fd.Get(), &facts) != 0) FailErrno("stat " + path, errno);
    CloseToOthers(path, facts.st_mode, [&](mode_t closed) { return ::fchmod(fd.Get(), closed); });
}

}  // namespace vlm::server
