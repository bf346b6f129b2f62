/*
 * Works out the per-user folders from environment variables, falling back step by step. HomeFolder
 * underlies the XDG fallbacks, and ProgramFolder adds the program's folder name unless an override
 * variable is set. EnsureFolder creates each prefix of a path in turn, then checks that the whole
 * path is a folder.
 */
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/path_util.h"
#include "platform/user_folders.h"

namespace vlm {
namespace {

constexpr const char* kProgramFolder = "vellumor-upload-manager";

std::string EnvOrEmpty(const char* name) {
    const char* value = std::getenv(name);
    // A variable that is unset and one set to empty are treated alike.
    return value ? value : "";
}

}  // namespace

std::string HomeFolder() {
    if (auto home = EnvOrEmpty("HOME"); !home.empty()) return home;
    const long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf can report no limit (-1), so 16384 bytes are used then.
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir && *found->pw_dir) {
        return found->pw_dir;
    }
    return "/";
}

namespace {

// $`xdgVar`, else `homeRelative` in the home folder.
std::string XdgFolder(const char* xdgVar, const char* homeRelative) {
    if (auto xdg = EnvOrEmpty(xdgVar); !xdg.empty()) return xdg;
    // For example, with HOME=/home/u the data home is /home/u joined with .local/share.
    return JoinPath(HomeFolder(), homeRelative);
}

// $`overrideVar`, else the program's folder in `base`.
std::string ProgramFolder(const char* overrideVar, const std::string& base) {
    if (auto over = EnvOrEmpty(overrideVar); !over.empty()) return over;
    return JoinPath(base, kProgramFolder);
}

}  // namespace

std::string UserDataHome() { return XdgFolder("XDG_DATA_HOME", ".local/share"); }

std::string UserConfigHome() { return XdgFolder("XDG_CONFIG_HOME", ".config"); }

std::string DataFolder() { return ProgramFolder("VELLUMOR_DATA_DIR", UserDataHome()); }

std::string ConfigFolder() { return ProgramFolder("VELLUMOR_CONFIG_DIR", UserConfigHome()); }

std::string OutputFolder() { return DataFolder(); }

std::string DeploymentFolder() { return ConfigFolder(); }

std::optional<std::map<std::string, std::string>> SystemStandardFolders() { return std::nullopt; }

int EnsureFolder(const std::string& path, unsigned posixMode) {
    if (path.empty()) return ENOENT;
    // Starting at 1 keeps the leading "/" of an absolute path from giving an empty prefix: "/a/b"
    // creates "/a" and then "/a/b".
    for (size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos != path.size() && path[pos] != kPathSeparator) continue;
        const std::string prefix = path.substr(0, pos);
        // An existing prefix is expected; whether the final path is a folder is checked after the
        // loop.
        if (::mkdir(prefix.c_str(), static_cast<mode_t>(posixMode)) != 0 && errno != EEXIST) return errno;
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return errno;
    // Something other than a folder at `path` gives ENOTDIR.
    return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

}  // namespace vlm
