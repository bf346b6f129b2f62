#pragma once

#include <filesystem>
#include <string>

namespace vlm {

// The standard library's paths from and to the program's text, which is UTF-8 whatever the
// system's own code page (a narrow string would be read in that code page on Windows).
inline std::filesystem::path FsPath(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

inline std::string Utf8Text(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace vlm
