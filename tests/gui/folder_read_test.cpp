// Folders read away from the window: the reader's threads, and the tree's rules while reads are
// under way; the user's places in the tree.
#include "gui/explorer/folder_read.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>

#include "fake_folder_tree.h"
#include "support/sandbox.h"
#include "support/wait_for.h"

namespace vlm {
namespace {

using test::FakeFolderTree;
using test::WaitFor;
using Names = std::vector<std::string>;

// A file system where the folder "/hung" does not answer until it is released.
class HungFolder {
public:
    // For "/hung", blocks until Release, then records whether cancel was set at that moment. Every
    // read returns one file named after the path without its first character plus ".txt", for
    // example "/quick" gives "quick.txt".
    FolderRead Read(const std::string& path, const std::atomic<bool>& cancelled) {
        if (path == "/hung") {
            std::unique_lock<std::mutex> hold(lock_);
            entered_ = true;
            // Wakes WaitUntilEntered. Both waits share one condition variable, so all waiters are
            // woken and each checks its own flag.
            changed_.notify_all();
            changed_.wait(hold, [this] { return released_; });
            // Loaded only after release, so a Cancel made before Release is seen here.
            sawCancel_ = cancelled.load();
        }
        FolderRead read;
        read.files.push_back({path.substr(1) + ".txt"});
        return read;
    }
    // Returns once a reader thread is stuck inside "/hung", so a later Start is known to overlap
    // the hung read.
    void WaitUntilEntered() {
        std::unique_lock<std::mutex> hold(lock_);
        changed_.wait(hold, [this] { return entered_; });
    }
    void Release() {
        std::lock_guard<std::mutex> hold(lock_);
        released_ = true;
        changed_.notify_all();
    }
    bool SawCancel() {
        std::lock_guard<std::mutex> hold(lock_);
        return sawCancel_;
    }

private:
    // Guards all three flags; SawCancel also takes it because the flag is written on a reader
    // thread.
    std::mutex lock_;
    std::condition_variable changed_;
    bool entered_ = false;
    bool released_ = false;
    bool sawCancel_ = false;
};

// Read 1 hangs, and read 2 must still finish and be reported on its own. Afterwards read 1 is
// cancelled and released, and the hung read must have seen its cancel flag.
TEST(BackgroundFolderReader, AHungReadHoldsUpNoOtherAndHearsItsCancel) {
    HungFolder disk;
    BackgroundFolderReader reader([&](const std::string& path, const std::atomic<bool>& cancelled) {
        return disk.Read(path, cancelled);
    });
    reader.Start(1, "/hung");
    disk.WaitUntilEntered();
    // Started only after read 1 is known to be stuck inside the file system.
    reader.Start(2, "/quick");
    std::vector<std::pair<uint64_t, FolderRead>> results;
    // Results are gathered across polls so that none returned by an earlier TakeResults call is
    // dropped.
    ASSERT_TRUE(WaitFor([&] {
        for (auto& result : reader.TakeResults()) results.push_back(std::move(result));
        return !results.empty();
    }));
    // Only read 2 has ended; read 1 is still stuck, which is why Busy stays true.
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].first, 2u);
    EXPECT_EQ(results[0].second.files[0].name, "quick.txt");
    EXPECT_TRUE(reader.Busy());

    // Cancel comes before Release so the flag is already set when the hung read loads it.
    reader.Cancel(1);
    disk.Release();
    // Either ending is accepted: the cancelled read may finish silently or still hand in a result.
    ASSERT_TRUE(WaitFor([&] { return !reader.Busy() || !reader.TakeResults().empty(); }));
    EXPECT_TRUE(disk.SawCancel());
}

// One file of 3 bytes and two folders. In byte order 'Z' sorts before 'a', so "alpha" coming first
// shows the folders are sorted ignoring case. "alpha" is empty, while "Zeta" holds "inner", so
// only Zeta reports subfolders.
TEST(ReadFolderForTree, ReadsFilesAndProbedFoldersOrStopsWhenCancelled) {
    test::TempFolder folder;
    folder.File("b.txt", 3);
    folder.Folder("Zeta/inner");
    folder.Folder("alpha");
    std::atomic<bool> cancelled{false};
    FolderRead read = ReadFolderForTree(folder.path(), cancelled);
    EXPECT_EQ(read.error, 0);
    ASSERT_EQ(read.files.size(), 1u);
    EXPECT_EQ(read.files[0].size, 3);
    ASSERT_EQ(read.folders.size(), 2u);
    EXPECT_EQ(read.folders[0].name, "alpha");
    EXPECT_FALSE(read.folders[0].hasSubfolders);
    EXPECT_TRUE(read.folders[1].hasSubfolders);

    cancelled = true;
    EXPECT_TRUE(ReadFolderForTree(folder.path(), cancelled).cancelled);
    // Cancel is still set, yet a missing folder is reported as missing with ENOENT.
    const FolderRead gone = ReadFolderForTree(folder / "gone", cancelled);
    EXPECT_TRUE(gone.missing);
    EXPECT_EQ(gone.error, ENOENT);
}

// home/ (Documents/ (Letters/ (l.txt)), h.txt)   drive/ (d.txt)
class TreeReads : public ::testing::Test {
protected:
    // Gives the tree one fixed drive and two places, where the Documents place points inside the
    // Home place's folder.
    TreeReads() {
        home_.File("h.txt");
        home_.File("Documents/Letters/l.txt");
        drive_.File("d.txt");
        tree_.logic.Populate({{drive_.path() + "/", DriveType::kFixed}},
                             {{PlaceKind::kHome, "Home", home_.path()},
                              {PlaceKind::kDocuments, "Documents", home_ / "Documents"}});
    }
    // The root's children are the places first, then the drives, so 0 is Home, 1 is Documents and
    // 2 is the drive.
    FakeFolderTree::Node* Top(size_t index) const { return tree_.Root()->children[index].get(); }

    // Declared before tree_, so it is built before the tree and destroyed after it.
    test::ProfileSandbox sandbox_;
    test::TempFolder home_{"vlm-home"};
    test::TempFolder drive_;
    FakeFolderTree tree_;
};

// Each place gets its own image, shows an expand placeholder until it is read, and its path is its
// folder rather than a join of the item texts.
TEST_F(TreeReads, PlacesComeBeforeTheDrivesAndBehaveAsFolders) {
    EXPECT_EQ(FakeFolderTree::ChildTexts(tree_.Root()),
              (Names{"Home", "Documents", drive_.path() + "/"}));
    EXPECT_EQ(Top(0)->image, kTreeHome);
    EXPECT_EQ(Top(1)->image, kTreeDocuments);
    EXPECT_EQ(FakeFolderTree::ChildTexts(Top(1)), Names{""});  // not read before it is opened
    EXPECT_EQ(tree_.logic.GetItemPath(Top(1)), home_ / "Documents");

    // Selecting the place reads it, which replaces the placeholder with its real subfolder.
    tree_.SelectItem(Top(1));
    EXPECT_EQ(tree_.logic.ChosenFolder(), home_ / "Documents");
    EXPECT_EQ(FakeFolderTree::ChildTexts(Top(1)), Names{"Letters"});
    EXPECT_EQ(tree_.logic.GetItemPath(Top(1)->children[0].get()), home_ / "Documents/Letters");

    // The deepest place holding the path is the way in, also when it is selected already.
    tree_.logic.RestorePath(home_ / "Documents/Letters");
    // Hands the queued reads to the logic. Letters is selected under the Documents place, not
    // under Home.
    tree_.DeliverReads();
    EXPECT_EQ(tree_.selected, tree_.Find({"Documents", "Letters"}));
    EXPECT_EQ(tree_.FileNames(), Names{"l.txt"});
    EXPECT_EQ(tree_.logic.ChosenFolder(), home_ / "Documents/Letters");
    // 0 means the path was saved.
    ASSERT_EQ(tree_.logic.SaveLastPath(), 0);

    // A fresh tree with only the Home place must reach the saved path through Home, Documents and
    // Letters.
    FakeFolderTree next;
    next.logic.Populate({}, {{PlaceKind::kHome, "Home", home_.path()}});
    next.logic.RestoreLastPath();
    EXPECT_EQ(next.selected, next.Find({"Home", "Documents", "Letters"}));
}

// With reads held back, selecting Home marks the list as reading and chooses Home at once.
// Selecting the drive then queues a second read and cancels the first. Once delivered, only the
// drive's read takes effect.
TEST_F(TreeReads, TheListSaysReadingAndANewerSelectionCancelsTheOlderRead) {
    tree_.holdReads = true;
    tree_.SelectItem(Top(0));
    EXPECT_TRUE(tree_.reading);
    EXPECT_EQ(tree_.logic.ChosenFolder(), home_.path());
    tree_.SelectItem(Top(2));
    ASSERT_EQ(tree_.pendingReads.size(), 2u);
    // Exactly one read is cancelled, and it is the first one queued, which is Home's.
    EXPECT_EQ(tree_.cancelledReads, std::vector<uint64_t>{tree_.pendingReads[0].first});

    tree_.holdReads = false;
    tree_.DeliverReads();
    EXPECT_FALSE(tree_.reading);
    EXPECT_EQ(tree_.FileNames(), Names{"d.txt"});  // the home folder's read came to nothing
    // The cancelled read added no folders, so Home keeps only its placeholder.
    EXPECT_EQ(FakeFolderTree::ChildTexts(Top(0)), Names{""});
    EXPECT_EQ(tree_.logic.ChosenFolder(), drive_.path() + "/");
    EXPECT_FALSE(tree_.logic.AwaitsReads());
}

// The drive is listed first. Then Documents is selected with its read held and deleted before
// delivery. The failed read brings back the drive's rows, reports the error and clears the chosen
// folder.
TEST_F(TreeReads, AReadThatFailsShowsTheRowsAgain) {
    tree_.SelectItem(Top(2));
    tree_.holdReads = true;
    tree_.SelectItem(Top(1));
    EXPECT_TRUE(tree_.reading);
    std::filesystem::remove_all(home_ / "Documents");  // gone before its read ends
    tree_.holdReads = false;
    tree_.DeliverReads();
    EXPECT_FALSE(tree_.reading);
    EXPECT_EQ(tree_.FileNames(), Names{"d.txt"});
    ASSERT_FALSE(tree_.problems.empty());
    EXPECT_EQ(tree_.problems[0],
              "Cannot read " + (home_ / "Documents") + ": No such file or directory");
    EXPECT_EQ(tree_.logic.ChosenFolder(), std::nullopt);
}

// Documents is open while the drive is selected. Once Documents is deleted, closing it removes its
// item without any problem reported and leaves the current path on the drive.
TEST_F(TreeReads, AFolderDeletedOutsideLeavesTheTreeWhenClosedAndTheCurrentPathStays) {
    tree_.ToggleItem(Top(1));  // Documents opens
    ASSERT_TRUE(Top(1)->expanded);
    tree_.SelectItem(Top(2));
    const std::string drive = drive_.path() + "/";
    std::filesystem::remove_all(home_ / "Documents");
    tree_.ToggleItem(tree_.Find({"Documents"}));  // closing it
    EXPECT_EQ(tree_.Find({"Documents"}), nullptr);
    EXPECT_EQ(tree_.logic.CurrentPath(), drive);
    EXPECT_EQ(tree_.logic.ChosenFolder(), drive);
    EXPECT_TRUE(tree_.problems.empty());
}

}  // namespace
}  // namespace vlm
