#include "ui_logic/user_places.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <optional>

#include "platform/folder_listing.h"
#include "platform/path_util.h"
#include "platform/user_folders.h"

namespace vlm {
namespace {

struct StandardFolder {
    PlaceKind kind;
    const char* key;          // its line in user-dirs.dirs
    const char* defaultName;  // in the home folder, when there is no user-dirs.dirs
};

constexpr StandardFolder kStandardFolders[] = {
    {PlaceKind::kDesktop, "XDG_DESKTOP_DIR", "Desktop"},
    {PlaceKind::kDocuments, "XDG_DOCUMENTS_DIR", "Documents"},
    {PlaceKind::kDownloads, "XDG_DOWNLOAD_DIR", "Downloads"},
    {PlaceKind::kMusic, "XDG_MUSIC_DIR", "Music"},
    {PlaceKind::kPictures, "XDG_PICTURES_DIR", "Pictures"},
    {PlaceKind::kVideos, "XDG_VIDEOS_DIR", "Videos"},
    {PlaceKind::kTemplates, "XDG_TEMPLATES_DIR", "Templates"},
    {PlaceKind::kPublicShare, "XDG_PUBLICSHARE_DIR", "Public"},
};

std::string WithoutTrailingSeparators(std::string path) {
    while (path.size() > 1 && path.back() == kPathSeparator) path.pop_back();
    return path;
}

// The value of a `KEY="..."` line: "$HOME/..." relative to the home folder, or an absolute
// path; anything else is not a folder the file may name. The file escapes " $ \ ` with a
// backslash.
std::optional<std::string> DirsValue(const std::string& raw, const std::string& home) {
    if (raw.size() < 2 || raw.front() != '"' || raw.back() != '"') return std::nullopt;
    std::string value;
    for (size_t i = 1; i + 1 < raw.size(); ++i) {
        if (raw[i] == '\\' && i + 2 < raw.size()) ++i;
        value += raw[i];
    }
    constexpr std::string_view kHomeVariable = "$HOME";
    if (value.compare(0, kHomeVariable.size(), kHomeVariable) == 0) {
        const std::string rest = value.substr(kHomeVariable.size());
        if (rest.empty()) return home;
        if (rest.front() != kPathSeparator) return std::nullopt;
        return JoinPath(home, rest.substr(1));
    }
    if (value.empty() || value.front() != kPathSeparator) return std::nullopt;
    return value;
}

// The folders user-dirs.dirs names, by key; nullopt without the file.
std::optional<std::map<std::string, std::string>> ReadUserDirs(const std::string& file,
                                                               const std::string& home) {
    std::ifstream in(file);
    if (!in) return std::nullopt;
    std::map<std::string, std::string> folders;
    std::string line;
    while (std::getline(in, line)) {
        const size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#') continue;
        const size_t equals = line.find('=', start);
        if (equals == std::string::npos) continue;
        const std::string key = line.substr(start, equals - start);
        std::string raw = line.substr(equals + 1);
        raw.erase(raw.find_last_not_of(" \t\r") + 1);
        if (auto value = DirsValue(raw, home)) folders[key] = WithoutTrailingSeparators(*value);
    }
    return folders;
}

// The home folder and the standard folders of `named` (by their keys; without it, the usual
// English names in the home folder).
std::vector<Place> PlacesIn(const std::string& home,
                            const std::optional<std::map<std::string, std::string>>& named) {
    std::vector<Place> places;
    const std::string homePath = WithoutTrailingSeparators(home);
    if (homePath.empty() || !IsFolderPath(homePath)) return places;
    places.push_back({PlaceKind::kHome, "Home", homePath});

    for (const auto& folder : kStandardFolders) {
        std::string path;
        if (named) {
            const auto found = named->find(folder.key);
            if (found == named->end()) continue;
            path = WithoutTrailingSeparators(found->second);
        } else {
            path = JoinPath(homePath, folder.defaultName);
        }
        const bool listed = std::any_of(places.begin(), places.end(),
                                        [&](const Place& place) { return place.path == path; });
        // A standard folder set to the home folder is switched off; "/" is a drive already.
        if (listed || PathLeaf(path).empty() || !IsFolderPath(path)) continue;
        places.push_back({folder.kind, PathLeaf(path), path});
    }
    return places;
}

}  // namespace

std::vector<Place> ListPlaces(const std::string& home, const std::string& configHome) {
    const std::string homePath = WithoutTrailingSeparators(home);
    return PlacesIn(homePath, ReadUserDirs(JoinPath(configHome, "user-dirs.dirs"), homePath));
}

std::vector<Place> ListUserPlaces() {
    // Where the system records the standard folders itself, its word holds.
    if (auto known = SystemStandardFolders()) return PlacesIn(HomeFolder(), known);
    return ListPlaces(HomeFolder(), UserConfigHome());
}

}  // namespace vlm
