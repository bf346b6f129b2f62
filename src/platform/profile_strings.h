#pragma once

#include <string>

namespace vlm {

// The application's name; it also names the section of the program's own settings.
inline constexpr const char* kApplicationName = "Vellumor Upload Manager";

// The program's own settings ("LastPath", "ShowStart"): keys of the application's section in
// profile.ini of the config folder.

// The value of `key`, or `fallback` when it is not set or the profile cannot be read.
std::string ReadProfileString(const std::string& key, const std::string& fallback = {});

// Stores `value` under `key`, keeping every other line of the profile. Returns 0, or the system
// error code of the failure; a value with a line break is refused (kInvalidValueError).
int WriteProfileString(const std::string& key, const std::string& value);

// Where the profile lives.
std::string ProfilePath();

}  // namespace vlm
