/*
 * Finds the per-user and machine folders through the system's Known Folders, falling back to
 * environment variables. Text comes back as UTF-8 through Narrow, and paths go out through
 * WidePath. ProgramFolder adds the program's folder name unless an override variable is set.
 * OutputFolder hands the choice to OutputFolderOf with FolderWritable as its probe.
 */
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <vector>

#include "platform/path_util.h"
#include "platform/program_location.h"
#include "platform/user_folders.h"
#include "platform/wide_text.h"
#include "platform/writable_folder.h"

namespace vlm {
namespace {

constexpr const char* kProgramFolder = "Vellumor Upload Manager";

std::string EnvOrEmpty(const wchar_t* name) {
    // 32768 characters is the environment's largest value size.
    std::vector<wchar_t> value(32768);
    const DWORD length =
        ::GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
    // A length of at least the buffer size is the size a value would need, so it is treated as
    // unset.
    if (length == 0 || length >= value.size()) return {};
    return Narrow(std::wstring_view(value.data(), length));
}

// A known folder of the user; empty when the system does not know it.
std::string KnownFolder(REFKNOWNFOLDERID id) {
    wchar_t* path = nullptr;
    std::string folder;
    if (SUCCEEDED(::SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path))) folder = Narrow(path);
    ::CoTaskMemFree(path);
    return folder;
}

// $`overrideVar`, else the program's folder in `base`.
std::string ProgramFolder(const wchar_t* overrideVar, const std::string& base) {
    if (auto over = EnvOrEmpty(overrideVar); !over.empty()) return over;
    return JoinPath(base, kProgramFolder);
}

}  // namespace

std::string HomeFolder() {
    if (auto home = KnownFolder(FOLDERID_Profile); !home.empty()) return home;
    // Empty when neither source knows the profile.
    return EnvOrEmpty(L"USERPROFILE");
}

std::string UserDataHome() {
    if (auto local = KnownFolder(FOLDERID_LocalAppData); !local.empty()) return local;
    return EnvOrEmpty(L"LOCALAPPDATA");
}

std::string UserConfigHome() {
    if (auto roaming = KnownFolder(FOLDERID_RoamingAppData); !roaming.empty()) return roaming;
    return EnvOrEmpty(L"APPDATA");
}

std::string DataFolder() { return ProgramFolder(L"VELLUMOR_DATA_DIR", UserDataHome()); }

std::string ConfigFolder() { return ProgramFolder(L"VELLUMOR_CONFIG_DIR", UserConfigHome()); }

std::string OutputFolder() {
    // The override sends output to the data folder even when the program's folder is writable.
    if (!EnvOrEmpty(L"VELLUMOR_DATA_DIR").empty()) return DataFolder();
    return OutputFolderOf(vlm::ProgramFolder(), FolderWritable);
}

std::string DeploymentFolder() {
    std::string machine = KnownFolder(FOLDERID_ProgramData);
    // Fallback when the system has no path for the folder.
    if (machine.empty()) machine = EnvOrEmpty(L"ProgramData");
    return ProgramFolder(L"VELLUMOR_CONFIG_DIR", machine);
}

std::optional<std::map<std::string, std::string>> SystemStandardFolders() {
    // Maps each Known Folder to the key user-dirs.dirs uses. Folders without a path are left out,
    // so the map may be empty but is still returned.
    static const struct {
        const char* key;
        const KNOWNFOLDERID* id;
    } kKnown[] = {
        {"XDG_DESKTOP_DIR", &FOLDERID_Desktop},   {"XDG_DOCUMENTS_DIR", &FOLDERID_Documents},
        {"XDG_DOWNLOAD_DIR", &FOLDERID_Downloads}, {"XDG_MUSIC_DIR", &FOLDERID_Music},
        {"XDG_PICTURES_DIR", &FOLDERID_Pictures}, {"XDG_VIDEOS_DIR", &FOLDERID_Videos},
    };
    std::map<std::string, std::string> folders;
    for (const auto& known : kKnown) {
        if (auto path = KnownFolder(*known.id); !path.empty()) folders[known.key] = path;
    }
    return folders;
}

int EnsureFolder(const std::string& path, unsigned /*posixMode*/) {
    if (path.empty()) return ERROR_PATH_NOT_FOUND;
    // Each parent in turn; a drive root ("C:\") always exists.
    for (size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos != path.size() && !IsPathSeparator(path[pos])) continue;
        const std::string prefix = path.substr(0, pos);
        // A prefix such as "C:" is a drive, not a folder to create.
        if (prefix.size() == 2 && prefix[1] == ':') continue;
        if (!::CreateDirectoryW(WidePath(prefix).c_str(), nullptr)) {
            const DWORD error = ::GetLastError();
            // Access denied does not end the walk; the attribute check after the loop decides
            // whether the path exists as a folder.
            if (error != ERROR_ALREADY_EXISTS && error != ERROR_ACCESS_DENIED) {
                return static_cast<int>(error);
            }
        }
    }
    const DWORD attributes = ::GetFileAttributesW(WidePath(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return static_cast<int>(::GetLastError());
    // Something other than a folder at `path` gives ERROR_DIRECTORY.
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? 0 : ERROR_DIRECTORY;
}

}  // namespace vlm
