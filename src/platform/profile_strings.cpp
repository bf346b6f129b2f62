#include "platform/profile_strings.h"

#include "platform/file_stream.h"
#include "platform/ini_file.h"
#include "platform/path_util.h"
#include "platform/system_error.h"
#include "platform/user_folders.h"

namespace vlm {

std::string ProfilePath() { return JoinPath(ConfigFolder(), "profile.ini"); }

std::string ReadProfileString(const std::string& key, const std::string& fallback) {
    IniFile profile;
    if (!profile.Load(ProfilePath())) return fallback;
    return profile.Get(kApplicationName, key).value_or(fallback);
}

int WriteProfileString(const std::string& key, const std::string& value) {
    // A line break would end the value early and smuggle in a line of its own.
    if (value.find_first_of("\r\n") != std::string::npos) return kInvalidValueError;
    IniFile profile;
    // Never overwrite a profile we could not read: the other settings would be lost.
    if (!profile.Load(ProfilePath())) return LastStreamError();
    profile.Set(kApplicationName, key, value);
    return profile.Save(ProfilePath());
}

}  // namespace vlm
