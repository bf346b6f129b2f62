#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vlm {

// A small ini file: "[Section]" headers and "key=value" lines. Keys and sections match
// case-insensitively, as profile strings always have. Unknown lines and comments are kept
// verbatim when the file is saved again.
class IniFile {
public:
    // Reads `path`; a missing file gives an empty document. False only when the file
    // exists and cannot be read.
    bool Load(const std::string& path);
    void Parse(const std::string& text);

    std::optional<std::string> Get(const std::string& section, const std::string& key) const;
    void Set(const std::string& section, const std::string& key, const std::string& value);

    std::string Text() const;
    // Writes the whole file through a temporary of its own, synced and renamed, creating the
    // folder when needed: a failed or concurrent save never leaves a broken file. Returns 0, or
    // the system error code of the failure.
    int Save(const std::string& path) const;

private:
    struct Line {
        std::string text;
        std::string section;  // section this line belongs to
        std::string key;      // empty unless this is a key=value line
    };
    std::vector<Line> lines_;
};

}  // namespace vlm
