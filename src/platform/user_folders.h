#pragma once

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

// The per-user config folder (profile.ini, deployment.ini):
// $VELLUMOR_CONFIG_DIR, else the program's folder in UserConfigHome(). Not created here.
std::string ConfigFolder();

// Creates `path` and its missing parents: on POSIX with `posixMode` (less the umask), on Windows
// with the access its parent passes on. Returns 0, or the system error code of the failure.
int EnsureFolder(const std::string& path, unsigned posixMode = 0755);

}  // namespace vlm
