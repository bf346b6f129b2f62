// The places before the drives: the home folder and the desktop's standard folders.
#include "ui_logic/user_places.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/file_bytes.h"
#include "support/sandbox.h"

namespace vlm {
namespace {

using Places = std::vector<Place>;

// Each test has a separate temp home folder and config folder; ListPlaces reads both.
class UserPlaces : public ::testing::Test {
protected:
    void WriteUserDirs(const std::string& text) {
        // user-dirs.dirs in the config folder is where ListPlaces reads the folder names from.
        test::WriteFileBytes(config_ / "user-dirs.dirs", text);
    }
    Places List() const { return ListPlaces(home_.path(), config_.path()); }
    // The expected place for a folder under the home folder, with its kind and label.
    Place At(PlaceKind kind, const std::string& label, const std::string& relative) const {
        return {kind, label, home_ / relative};
    }

    test::TempFolder home_{"vlm-home"};
    test::TempFolder config_{"vlm-config"};
};

TEST_F(UserPlaces, WithoutUserDirsTheUsualNamesThatExist) {
    home_.Folder("Documents");
    home_.Folder("Pictures");
    home_.File("Music");  // a file, not a folder
    // Without the file, Home comes first, then only the standard English names that exist as
    // folders; the file named Music is left out.
    EXPECT_EQ(List(), (Places{{PlaceKind::kHome, "Home", home_.path()},
                              At(PlaceKind::kDocuments, "Documents", "Documents"),
                              At(PlaceKind::kPictures, "Pictures", "Pictures")}));
}

TEST_F(UserPlaces, UserDirsNamesTheFoldersInTheirOwnLanguage) {
    home_.Folder("Schreibtisch");
    home_.Folder("Dokumente");
    // Once the file names a kind's folder, the English default for that kind is not used.
    home_.Folder("Documents");  // not what the file names: left out
    home_.Folder("Bilder");
    const std::string elsewhere = home_.Folder("elsewhere/Musik");
    home_.Folder("Vorlagen");
    WriteUserDirs(
        "# written by xdg-user-dirs-update\n"
        "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
        "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n"  // does not exist
        "XDG_TEMPLATES_DIR=\"$HOME/Vorlagen/\"\n"
        "XDG_PUBLICSHARE_DIR=\"$HOME\"\n"  // switched off
        "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n"
        "XDG_MUSIC_DIR=\"" +
        elsewhere +
        "\"\n"
        "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n"
        "XDG_VIDEOS_DIR=Videos\n");  // not quoted: not a folder the file may name
    // Labels are the folder's last name, and the trailing slash on Vorlagen is dropped. Music may
    // lie outside home. The result follows a fixed order of kinds, not the file's order: Templates
    // comes last although the file lists it before Documents.
    EXPECT_EQ(List(), (Places{{PlaceKind::kHome, "Home", home_.path()},
                              At(PlaceKind::kDesktop, "Schreibtisch", "Schreibtisch"),
                              At(PlaceKind::kDocuments, "Dokumente", "Dokumente"),
                              {PlaceKind::kMusic, "Musik", elsewhere},
                              At(PlaceKind::kPictures, "Bilder", "Bilder"),
                              At(PlaceKind::kTemplates, "Vorlagen", "Vorlagen")}));
}

TEST_F(UserPlaces, NoHomeFolderNoPlaces) {
    // A missing home folder gives an empty list, without even the Home entry.
    EXPECT_TRUE(ListPlaces(home_ / "gone", config_.path()).empty());
}

}  // namespace
}  // namespace vlm
