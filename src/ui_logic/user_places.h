#pragma once

#include <string>
#include <vector>

namespace vlm {

// The folders a person keeps their files in, shown in the folder tree before the mount points.
enum class PlaceKind {
    kHome,
    kDesktop,
    kDocuments,
    kDownloads,
    kMusic,
    kPictures,
    kVideos,
    kTemplates,
    kPublicShare
};

struct Place {
    PlaceKind kind;
    std::string label;  // the tree item's text: "Home", or the folder's own name
    std::string path;   // the full path, without a trailing separator
    friend bool operator==(const Place&, const Place&) = default;
};

// The home folder, then the desktop's standard folders that exist, in the order of PlaceKind.
// Their paths come from `configHome`/user-dirs.dirs when it names them ("$HOME/..." or an
// absolute path; a folder set to the home folder itself is switched off); without that file,
// the usual English names in the home folder. A folder that does not exist is left out, and so
// is one listed twice.
std::vector<Place> ListPlaces(const std::string& home, const std::string& configHome);

// The same for the user running the program; on Windows its standard folders are the system's
// Known Folders (see SystemStandardFolders).
std::vector<Place> ListUserPlaces();

}  // namespace vlm
