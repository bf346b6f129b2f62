#pragma once

#include <sys/types.h>

#include <string>

namespace vlm {

// The user's home folder: $HOME, else the account's home folder from the password database;
// "/" only when neither is known.
std::string HomeFolder();

// Where the user's programs keep their data: $XDG_DATA_HOME, else ~/.local/share (without
// $HOME, the account's home folder from the password database, never a folder users share).
std::string UserDataHome();

// Where the user's programs keep their settings: $XDG_CONFIG_HOME, else ~/.config.
std::string UserConfigHome();

// The program's per-user data folder (results log, help file):
// $VELLUMOR_DATA_DIR, else $XDG_DATA_HOME/vellumor-upload-manager, else
// ~/.local/share/vellumor-upload-manager. Not created here.
std::string DataFolder();

// The per-user config folder (profile.ini, deployment.ini):
// $VELLUMOR_CONFIG_DIR, else $XDG_CONFIG_HOME/vellumor-upload-manager, else
// ~/.config/vellumor-upload-manager. Not created here.
std::string ConfigFolder();

// Creates `path` and its missing parents, with `mode` (less the umask). Returns 0, or the errno
// of the failure.
int EnsureFolder(const std::string& path, mode_t mode = 0755);

}  // namespace vlm
