/*
 * Keeps an ini file as its list of lines. Each line is tagged with the section it falls under and,
 * for key=value lines, its trimmed key, so Text gives back every line that Set did not change.
 * Load reads the whole file and hands the text to Parse. Get and Set search the lines in order,
 * matching names without regard to case. Save makes the folder and then writes Text through
 * WriteWholeFile.
 */
#include "platform/ini_file.h"

#include <cerrno>
#include <cstdio>
#include <sstream>
#include <strings.h>

#include "platform/file_stream.h"
#include "platform/path_util.h"
#include "platform/replacement_file.h"
#include "platform/user_folders.h"

namespace vlm {
namespace {

std::string Trim(const std::string& s) {
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    const auto last = s.find_last_not_of(" \t\r");
    return s.substr(first, last - first + 1);
}

bool SameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && ::strcasecmp(a.c_str(), b.c_str()) == 0;
}

}  // namespace

bool IniFile::Load(const std::string& path) {
    lines_.clear();
    // Through the wide file call on Windows: the settings folder of a user whose name is not
    // in the system's code page.
    ClearStreamError();
    std::FILE* file = OpenFileStream(path, "rb");
    // Clearing the stream error just before the open makes errno here the open's alone; only a
    // missing file counts as an empty document.
    if (!file) return errno == ENOENT;
    std::string text;
    char buffer[4096];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) return false;
    Parse(text);
    return true;
}

void IniFile::Parse(const std::string& text) {
    lines_.clear();
    std::istringstream in(text);
    std::string raw;
    std::string section;
    while (std::getline(in, raw)) {
        // getline splits on LF only, so a CRLF file leaves a CR to drop; the raw text is otherwise
        // kept as it was for saving.
        if (!raw.empty() && raw.back() == '\r') raw.pop_back();
        Line line{raw, section, {}};
        const std::string trimmed = Trim(raw);
        if (trimmed.size() >= 2 && trimmed.front() == '[' && trimmed.back() == ']') {
            section = Trim(trimmed.substr(1, trimmed.size() - 2));
            // A header line belongs to the section it opens.
            line.section = section;
        } else if (!trimmed.empty() && trimmed[0] != ';' && trimmed[0] != '#') {
            // Comments and lines without '=' keep an empty key, so Get and Set never match them.
            if (const auto eq = trimmed.find('='); eq != std::string::npos)
                line.key = Trim(trimmed.substr(0, eq));
        }
        lines_.push_back(std::move(line));
    }
}

std::optional<std::string> IniFile::Get(const std::string& section, const std::string& key) const {
    for (const auto& line : lines_) {
        // When a key is repeated, the first matching line wins.
        if (!line.key.empty() && SameName(line.section, section) && SameName(line.key, key)) {
            // The value is the trimmed text after the raw line's first '='; "  a = b c " gives "b
            // c".
            return Trim(line.text.substr(line.text.find('=') + 1));
        }
    }
    return std::nullopt;
}

void IniFile::Set(const std::string& section, const std::string& key, const std::string& value) {
    std::string text = key + "=" + value;
    size_t lastOfSection = lines_.size();
    for (size_t i = 0; i < lines_.size(); ++i) {
        if (!SameName(lines_[i].section, section)) continue;
        if (!lines_[i].key.empty() && SameName(lines_[i].key, key)) {
            lines_[i].text = std::move(text);
            return;
        }
        // Remembers the section's last line so a new key goes right after it; with no such line, a
        // header is appended first.
        lastOfSection = i;
    }
    if (lastOfSection == lines_.size()) {
        lines_.push_back({"[" + section + "]", section, {}});
        lastOfSection = lines_.size() - 1;
    }
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(lastOfSection) + 1,
                  Line{std::move(text), section, key});
}

std::string IniFile::Text() const {
    std::string text;
    for (const auto& line : lines_) text += line.text + "\n";
    return text;
}

int IniFile::Save(const std::string& path) const {
    if (const int err = EnsureFolder(PathFolder(path)); err != 0) return err;
    return WriteWholeFile(path, Text());
}

}  // namespace vlm
