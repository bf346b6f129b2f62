// The folder tree's rules on a real folder tree in a temporary folder, through a tree in memory.
#include "gui/explorer/folder_tree_logic.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>

#include "fake_folder_tree.h"
#include "platform/profile_strings.h"
#include "support/sandbox.h"

namespace vlm {
namespace {

namespace fs = std::filesystem;
using test::FakeFolderTree;
using Names = std::vector<std::string>;

// Works on a copy sorted by byte order, for listings whose order the tests do not check.
Names Sorted(Names names) {
    std::sort(names.begin(), names.end());
    return names;
}

// drive/
//   top.txt   link-to-docs -> Docs
//   Docs/     a.txt b.txt  .hidden/  Alpha/  beta/  Reports/ (r.pdf, 2006/ (q.txt))
//   Music/    song.mp3
class FolderTree : public ::testing::Test {
protected:
    // link-to-docs is a folder link to Docs, so it appears as a folder beside it.
    FolderTree() {
        drive_.File("top.txt");
        drive_.File("Docs/a.txt");
        drive_.File("Docs/b.txt");
        drive_.Folder("Docs/.hidden");
        drive_.Folder("Docs/Alpha");
        drive_.Folder("Docs/beta");
        drive_.File("Docs/Reports/r.pdf");
        drive_.File("Docs/Reports/2006/q.txt");
        drive_.File("Music/song.mp3");
        fs::create_directory_symlink(drive_ / "Docs", drive_ / "link-to-docs");
    }

    // The trailing slash matches the text of the drive item.
    std::string DrivePath() const { return drive_.path() + "/"; }
    // Adds two drives: the fixture's tree as fixed, and the empty other_ folder as a CD-ROM.
    void Populate() {
        tree_.logic.Populate(
            {{DrivePath(), DriveType::kFixed}, {other_.path() + "/", DriveType::kCdRom}});
    }
    // An empty list names the drive item itself. Find gives nullptr when no item matches, which
    // the deletion tests rely on.
    FakeFolderTree::Node* Item(Names below) const {
        below.insert(below.begin(), DrivePath());
        return tree_.Find(below);
    }
    void Select(const Names& below) { tree_.SelectItem(Item(below)); }
    void Toggle(const Names& below) { tree_.ToggleItem(Item(below)); }
    // Selecting a folder changes the process working directory, which tests read here.
    std::string Cwd() const { return fs::current_path().string(); }

    test::ProfileSandbox sandbox_;
    test::TempFolder drive_;
    test::TempFolder other_;
    FakeFolderTree tree_;
};

// Network drives share the fixed image and RAM disks share the CD-ROM image. Each drive also uses
// its image when selected.
TEST_F(FolderTree, EachDriveShowsTheImageOfItsType) {
    const struct {
        DriveType type;
        TreeImage image;
    } kCases[] = {
        {DriveType::kRemovable, kTreeRemovableDrive}, {DriveType::kFixed, kTreeFixedDrive},
        {DriveType::kNetwork, kTreeFixedDrive},       {DriveType::kCdRom, kTreeCdRomDrive},
        {DriveType::kRamDisk, kTreeCdRomDrive},
    };
    std::vector<Drive> drives;
    for (const auto& c : kCases)
        drives.push_back({"/drive" + std::to_string(drives.size()), c.type});
    tree_.logic.Populate(drives);
    const auto& shown = tree_.Root()->children;
    ASSERT_EQ(shown.size(), std::size(kCases));
    for (size_t i = 0; i < shown.size(); ++i) {
        SCOPED_TRACE(drives[i].path);
        EXPECT_EQ(shown[i]->image, kCases[i].image);
        EXPECT_EQ(shown[i]->selectedImage, kCases[i].image);
    }
}

// After Populate, My Computer is open on the drives in the given order. Each drive has only a
// placeholder, nothing is selected, the list is empty and the working directory has not moved.
TEST_F(FolderTree, StartsWithMyComputerOpenOnTheDrives) {
    const std::string cwd = Cwd();
    Populate();
    const auto* root = tree_.Root();
    EXPECT_EQ(root->text, "My Computer");
    EXPECT_EQ(root->image, kTreeMyComputer);
    EXPECT_TRUE(root->expanded);
    EXPECT_EQ(FakeFolderTree::ChildTexts(root), (Names{DrivePath(), other_.path() + "/"}));
    EXPECT_EQ(root->children[0]->image, kTreeFixedDrive);
    EXPECT_EQ(root->children[1]->image, kTreeCdRomDrive);
    for (const auto& drive : root->children)  // an expand button without reading the drive
        EXPECT_EQ(FakeFolderTree::ChildTexts(drive.get()), Names{""});
    EXPECT_EQ(tree_.selected, nullptr);
    EXPECT_EQ(tree_.fileList.RowCount(), 0u);
    EXPECT_EQ(tree_.logic.CurrentPath(), "My Computer");
    EXPECT_EQ(Cwd(), cwd);
}

// A drive's text already ends in a slash, so children join without a doubled slash: "/media/usb/"
// plus "Photos 2006" gives "/media/usb/Photos 2006". The root's path is its own text.
TEST(FolderTreePaths, ItemPathsJoinTheTextsBelowMyComputer) {
    FakeFolderTree tree;
    const TreeItem root = tree.AddRoot("My Computer", kTreeMyComputer);
    const TreeItem slash = tree.AppendItem(root, "/", kTreeFixedDrive, kTreeFixedDrive);
    const TreeItem home = tree.AppendItem(slash, "home", kTreeFolder, kTreeOpenFolder);
    const TreeItem ann = tree.AppendItem(home, "ann", kTreeFolder, kTreeOpenFolder);
    const TreeItem usb =
        tree.AppendItem(root, "/media/usb/", kTreeRemovableDrive, kTreeRemovableDrive);
    const TreeItem photos = tree.AppendItem(usb, "Photos 2006", kTreeFolder, kTreeOpenFolder);
    EXPECT_EQ(tree.logic.GetItemPath(root), "My Computer");
    EXPECT_EQ(tree.logic.GetItemPath(slash), "/");
    EXPECT_EQ(tree.logic.GetItemPath(home), "/home");
    EXPECT_EQ(tree.logic.GetItemPath(ann), "/home/ann");
    EXPECT_EQ(tree.logic.GetItemPath(usb), "/media/usb/");
    EXPECT_EQ(tree.logic.GetItemPath(photos), "/media/usb/Photos 2006");
}

// Subfolders sort ignoring case: "Docs", "link-to-docs", "Music", whereas byte order would put
// "Music" before "link-to-docs". Only top.txt is listed as a file.
TEST_F(FolderTree, SelectingAFolderListsItsFilesAndOpensItsFolders) {
    Populate();
    Select({});
    EXPECT_EQ(FakeFolderTree::ChildTexts(Item({})), (Names{"Docs", "link-to-docs", "Music"}));
    EXPECT_EQ(tree_.FileNames(), Names{"top.txt"});

    Select({"Docs"});
    EXPECT_EQ(Sorted(tree_.FileNames()), (Names{"a.txt", "b.txt"}));
    // Folders in name order ignoring case, hidden ones too; only those with subfolders can open.
    EXPECT_EQ(FakeFolderTree::ChildTexts(Item({"Docs"})),
              (Names{".hidden", "Alpha", "beta", "Reports"}));
    // Reports holds 2006, so it gets a placeholder. Alpha is empty, so it gets none, yet it still
    // has the open folder image.
    EXPECT_EQ(FakeFolderTree::ChildTexts(Item({"Docs", "Reports"})), Names{""});
    EXPECT_TRUE(Item({"Docs", "Alpha"})->children.empty());
    EXPECT_EQ(Item({"Docs", "Alpha"})->selectedImage, kTreeOpenFolder);
    // A link to a folder is browsed like the folder.
    EXPECT_EQ(FakeFolderTree::ChildTexts(Item({"link-to-docs"})), Names{""});

    // Selecting sets both the logic's current path and the process working directory.
    EXPECT_EQ(tree_.logic.CurrentPath(), drive_ / "Docs");
    EXPECT_EQ(Cwd(), drive_ / "Docs");
    EXPECT_TRUE(tree_.problems.empty());
}

// Opening Docs fills in its four subfolders and lists its files. Closing a folder drops its
// children and checks again whether it has any subfolders.
TEST_F(FolderTree, OpeningAndClosingRefillTheChildren) {
    Populate();
    Select({});
    Toggle({"Docs"});
    EXPECT_TRUE(Item({"Docs"})->expanded);
    EXPECT_EQ(FakeFolderTree::ChildTexts(Item({"Docs"})).size(), 4u);
    EXPECT_EQ(Sorted(tree_.FileNames()), (Names{"a.txt", "b.txt"}));

    Toggle({"Docs", "Reports"});
    fs::remove_all(drive_ / "Docs/Reports/2006");
    Toggle({"Docs", "Reports"});  // closing: no subfolder left, so no expand button
    EXPECT_TRUE(Item({"Docs", "Reports"})->children.empty());
    Toggle({"Docs"});  // closing: a placeholder stands for the subfolders
    EXPECT_EQ(FakeFolderTree::ChildTexts(Item({"Docs"})), Names{""});
    EXPECT_EQ(tree_.logic.CurrentPath(), drive_ / "Docs");
}

// Opening a folder that no longer exists removes its item, and the current path stays on the
// drive.
TEST_F(FolderTree, AFolderDeletedOutsideDisappearsWhenOpened) {
    Populate();
    Select({});
    fs::remove_all(drive_ / "Docs");
    Toggle({"Docs"});
    EXPECT_EQ(Item({"Docs"}), nullptr);
    EXPECT_EQ(tree_.logic.CurrentPath(), DrivePath());
}

// Music cannot be read or entered. The list keeps Reports' file and two problems are reported,
// while the working directory stays where the last successful change left it.
TEST_F(FolderTree, AFolderThatCannotBeReadKeepsTheFileList) {
    Populate();
    Select({});
    Select({"Docs"});
    Select({"Docs", "Reports"});
    fs::remove_all(drive_ / "Music");
    Select({"Music"});
    EXPECT_EQ(tree_.FileNames(), Names{"r.pdf"});
    ASSERT_EQ(tree_.problems.size(), 2u);
    EXPECT_EQ(tree_.problems[0],
              "Cannot read " + (drive_ / "Music") + ": No such file or directory");
    EXPECT_EQ(tree_.problems[1],
              "Cannot enter " + (drive_ / "Music") + ": No such file or directory");
    EXPECT_EQ(tree_.logic.CurrentPath(), drive_ / "Music");  // remembered all the same
    EXPECT_EQ(Cwd(), drive_ / "Docs/Reports");
}

// Each folder on the way is opened, and the last one is selected, listed and made the working
// directory.
TEST_F(FolderTree, RestoringOpensEveryFolderOnThePathAndSelectsTheLast) {
    Populate();
    tree_.logic.RestorePath(drive_ / "Docs/Reports/2006");
    EXPECT_EQ(tree_.selected, Item({"Docs", "Reports", "2006"}));
    for (const Names& open : {Names{}, Names{"Docs"}, Names{"Docs", "Reports"}})
        EXPECT_TRUE(Item(open)->expanded);
    EXPECT_EQ(tree_.FileNames(), Names{"q.txt"});
    EXPECT_EQ(Cwd(), drive_ / "Docs/Reports/2006");
}

// Gone does not exist, so the walk stops at Docs and selects it.
TEST_F(FolderTree, RestoringStopsAtTheDeepestFolderThatStillExists) {
    Populate();
    tree_.logic.RestorePath(drive_ / "Docs/Gone/Deeper");
    EXPECT_EQ(tree_.selected, Item({"Docs"}));
    EXPECT_EQ(Sorted(tree_.FileNames()), (Names{"a.txt", "b.txt"}));
}

// "docs" does not match "Docs", so the walk stops at the drive.
TEST_F(FolderTree, RestoringMatchesNamesCaseSensitively) {
    Populate();
    tree_.logic.RestorePath(drive_ / "docs/Reports");
    EXPECT_EQ(tree_.selected, Item({}));
    EXPECT_EQ(tree_.FileNames(), Names{"top.txt"});
}

// Neither a path under no known drive nor "My Computer" selects anything or fills the list.
TEST_F(FolderTree, RestoringAPathOnAMissingMountSelectsNothing) {
    Populate();
    tree_.logic.RestorePath("/vlm-no-such-mount/Docs");
    tree_.logic.RestorePath("My Computer");
    EXPECT_EQ(tree_.selected, nullptr);
    EXPECT_EQ(tree_.fileList.RowCount(), 0u);
    EXPECT_EQ(tree_.logic.CurrentPath(), "My Computer");
}

// Both drives are prefixes of the path, and the one with the longer path is used, so Reports is
// found under the second drive.
TEST_F(FolderTree, RestoringGoesThroughTheDriveWithTheLongestPath) {
    tree_.logic.Populate(
        {{DrivePath(), DriveType::kFixed}, {DrivePath() + "Docs/", DriveType::kRemovable}});
    tree_.logic.RestorePath(drive_ / "Docs/Reports");
    EXPECT_EQ(tree_.selected, tree_.Find({DrivePath() + "Docs/", "Reports"}));
}

// What Start Upload takes: only a folder the user chose, never wherever the program started.
// Each step is done on the tree as the steps before it left it.
TEST_F(FolderTree, TheChosenFolderIsTheFolderLastOpenedOrSelected) {
    // Chosen folder is empty until the user selects or opens something.
    Populate();
    EXPECT_EQ(tree_.logic.ChosenFolder(), std::nullopt) << "nothing chosen since start";
    // Each step acts on the tree as the earlier steps left it, and the chosen folder is checked
    // after each one.
    const struct {
        const char* step;
        std::function<void()> action;
        std::optional<std::string> chosen;
    } steps[] = {
        {"a drive selected", [&] { Select({}); }, DrivePath()},
        {"a folder selected", [&] { Select({"Docs"}); }, drive_ / "Docs"},
        {"My Computer selected", [&] { tree_.SelectItem(tree_.Root()); }, std::nullopt},
        {"a folder opened, not selected", [&] { Toggle({"Docs"}); }, drive_ / "Docs"},
        {"a placeholder selected",
         [&] {
             // The placeholder's text is empty. Selecting it chooses nothing and reads nothing
             // into it.
             Select({"Docs", "Reports", ""});
             EXPECT_TRUE(Item({"Docs", "Reports", ""})->children.empty());  // nothing read
         },
         std::nullopt},
        {"restored from the profile", [&] { tree_.logic.RestorePath(drive_ / "Docs/Reports"); },
         drive_ / "Docs/Reports"},
        {"My Computer closed", [&] { tree_.ToggleItem(tree_.Root()); }, std::nullopt},
        {"a folder selected again", [&] { Select({}); }, DrivePath()},
        {"a folder that cannot be entered",
         [&] {
             // With Music deleted, entering it fails, so the chosen folder is cleared.
             fs::remove_all(drive_ / "Music");
             Select({"Music"});
         },
         std::nullopt},
    };
    for (const auto& s : steps) {
        s.action();
        EXPECT_EQ(tree_.logic.ChosenFolder(), s.chosen) << s.step;
    }
}

// The saved path is written to the profile as LastPath. A new tree with only the first drive then
// restores it by opening Docs and Reports.
TEST_F(FolderTree, TheLastPathComesBackOnTheNextStart) {
    Populate();
    Select({});
    Select({"Docs"});
    Select({"Docs", "Reports"});
    ASSERT_EQ(tree_.logic.SaveLastPath(), 0);
    EXPECT_EQ(ReadProfileString("LastPath"), drive_ / "Docs/Reports");

    FakeFolderTree next;
    next.logic.Populate({{DrivePath(), DriveType::kFixed}});
    next.logic.RestoreLastPath();
    EXPECT_EQ(next.selected, next.Find({DrivePath(), "Docs", "Reports"}));
}

// Paths that fit are kept as they are. The 303 character path falls back to "/" plus two folders,
// which is 202 characters, and the 301 character path has only "/" left as an ancestor.
TEST(FolderTreePaths, ALongPathIsSavedAsItsDeepestAncestorThatFits) {
    EXPECT_EQ(PathForProfile("/home/ann"), "/home/ann");
    EXPECT_EQ(PathForProfile("My Computer"), "My Computer");
    const std::string folder(100, 'f');
    const std::string deep = "/" + folder + "/" + folder + "/" + folder;  // 303 characters
    EXPECT_EQ(PathForProfile(deep), "/" + folder + "/" + folder);
    EXPECT_EQ(PathForProfile("/" + std::string(300, 'x')), "/");
}

}  // namespace
}  // namespace vlm
