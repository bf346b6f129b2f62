#pragma once

#include <map>
#include <optional>
#include <string>

namespace vlm {

// The user's home folder: $HOME, else the account's home folder from the password database;
// "/" only when neither is known. On Windows the user's profile folder.
std::string HomeFolder();

// Where the user's programs keep their data: $XDG_DATA_HOME, else ~/.local/share (without
// $HOME, the account's home folder from the password database, never a folder users share).
// On Windows the user's local application data (%LOCALAPPDATA%).
std::string UserDataHome();

// Where the user's programs keep their settings: $XDG_CONFIG_HOME, else ~/.config. On Windows
// the user's roaming application data (%APPDATA%).
std::string UserConfigHome();

// The program's per-user data folder (results log, help file):
// $VELLUMOR_DATA_DIR, else the program's folder in UserDataHome() (vellumor-upload-manager, on
// Windows "Vellumor Upload Manager"). Not created here.
std::string DataFolder();

// The per-user config folder (profile.ini; deployment.ini on POSIX):
// $VELLUMOR_CONFIG_DIR, else the program's folder in UserConfigHome(). Not created here.
std::string ConfigFolder();

// Where the program writes the files it keeps for the user (the results log, a fetched help
// file): $VELLUMOR_DATA_DIR when set; on Windows the program's own folder when this user may
// write there (a copy unpacked into a folder of the user's), else DataFolder(), because a
// program installed under Program Files cannot write beside itself; on POSIX DataFolder().
std::string OutputFolder();

// The machine's settings folder (deployment.ini, the same for everyone on the machine):
// $VELLUMOR_CONFIG_DIR when set; on Windows the program's folder in the machine's program data
// (%ProgramData%), on POSIX ConfigFolder().
std::string DeploymentFolder();

// The user's standard folders as the system itself records them, each under the key the
// desktop's user-dirs.dirs gives it ("XDG_DOCUMENTS_DIR"): on Windows the user's Known Folders
// (Desktop, Documents, Downloads, Music, Pictures, Videos) that the system has a path for.
// Nullopt on POSIX, where user-dirs.dirs itself names them.
std::optional<std::map<std::string, std::string>> SystemStandardFolders();

// Creates `path` and its missing parents: on POSIX with `posixMode` (less the umask), on Windows
// with the access its parent passes on. Returns 0, or the system error code of the failure.
int EnsureFolder(const std::string& path, unsigned posixMode = 0755);

}  // namespace vlm
