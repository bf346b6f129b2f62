/*
 * Checks how a folder-list reply body is parsed into a FolderTree and what the tree then serves.
 * The body holds NUL-ended entries "level:name\tright" and ends at the first empty entry.
 * ShownFolders walks the tree depth first without hidden nodes. GetDestinationPath builds a
 * folder's backslash path. ChooseDestination picks where an upload goes from the selected node and
 * the local folder's leaf name, and ApplyDestination stores that pick in a CTransferWorker. Body
 * builds the input, while Shape and Find read the parsed tree.
 */
#include "ui_logic/folder_list.h"

#include <gtest/gtest.h>

#include <string>

#include "ui_logic/destination_choice.h"
#include "worker/transfer_worker.h"

namespace vlm {
namespace {

// Builds a reply body from entries, each followed by its NUL, plus the final empty entry.
std::string Body(std::initializer_list<std::string> entries, bool finalEmptyEntry = true) {
    std::string body;
    for (const auto& e : entries) body += e + '\0';
    // The extra NUL forms the empty entry, so a body of two entries ends "...\0\0".
    if (finalEmptyEntry) body += '\0';
    return body;
}

// "name@depth" for every shown folder, depth first.
std::string Shape(const FolderTree& tree) {
    std::string out;
    // Hidden nodes are not in ShownFolders, so they never show up in a shape.
    for (const auto& f : ShownFolders(tree)) {
        if (!out.empty()) out += ' ';
        out += f.node->name + "@" + std::to_string(f.depth);
    }
    return out;
}

const FolderNode* Find(const FolderTree& tree, const std::string& name) {
    // Find returns the first node of that name in the tree's node order. In the ChooseDestination
    // tree that is the "Work" with id 101, not the hidden one further down.
    for (const auto& n : tree.Nodes()) {
        if (n->name == name) return n.get();
    }
    return nullptr;
}

// Old is NOACCESS and hidden, and Older, its child, is hidden with it even though its own right
// text is an id. Shared is VIEW, so it is shown but not writable.
const std::string kExample =
    Body({"0:My Files\t100", "1:Work\t101", "2:Old\tNOACCESS", "3:Older\t102", "1:Shared\tVIEW"});

TEST(ParseFolderList, FiveEntryExample) {
    std::string error;
    auto tree = ParseFolderList(kExample, error, "localhost");
    ASSERT_TRUE(tree);
    EXPECT_EQ(error, "");
    EXPECT_EQ(Shape(*tree), "My Files@0 Work@1 Shared@1");
    const FolderNode* shared = Find(*tree, "Shared");
    EXPECT_EQ(shared->colour, kViewOnlyColour);
    EXPECT_FALSE(shared->writable);
    EXPECT_TRUE(Find(*tree, "Old")->hidden);
    EXPECT_TRUE(Find(*tree, "Older")->hidden);
    EXPECT_TRUE(Find(*tree, "Work")->writable);
    EXPECT_EQ(tree->FirstShownTopLevel(), Find(*tree, "My Files"));
}

// A level deeper by more than one still makes a child of the entry before it. A shallower level
// goes under the nearest earlier entry one level up, or to the top when none exists. For example,
// in "3:A", "4:B", "1:C", nothing earlier sits at level 0, so C lands at the top.
TEST(ParseFolderList, LevelRules) {
    const struct {
        const char* name;
        std::string body;
        const char* shape;
    } cases[] = {
        {"0,2,1: deeper by two is a child, then a second child",
         Body({"0:A\t1", "2:B\t2", "1:C\t3"}), "A@0 B@1 C@1"},
        {"first entry at level 5 is top level", Body({"5:A\t1", "5:B\t2"}), "A@0 B@0"},
        {"back up two levels", Body({"0:A\t1", "1:B\t2", "2:C\t3", "0:D\t4"}), "A@0 B@1 C@2 D@0"},
        {"no ancestor one level up falls back to the root", Body({"3:A\t1", "4:B\t2", "1:C\t3"}),
         "A@0 B@1 C@0"},
        {"levels at the ends of their range",
         Body({"0:A\t1", "1:B\t2", "-99999999999:C\t3", "99999999999:D\t4", "0:E\t5"}),
         "A@0 B@1 C@0 D@1 E@0"},
        {"level text with blanks and sign", Body({" +0:A\t1", "  1:B\t2"}), "A@0 B@1"},
        {"no digits gives level 0", Body({"x:A\t1", ":B\t2"}), "A@0 B@0"},
        {"name keeps later colons", Body({"0:a:b\t1"}), "a:b@0"},
        {"no right text", Body({"0:Plain"}), "Plain@0"},
        {"body without the final empty entry", Body({"0:A\t1", "1:B\t2"}, false), "A@0 B@1"},
        {"last entry without its NUL", std::string("0:A\t1") + '\0' + "1:B\t2", "A@0 B@1"},
        {"stops at the empty entry", Body({"0:A\t1"}) + "0:Ignored\t2" + '\0', "A@0"},
        {"empty body", "", ""},
    };
    // Every body here, however odd its levels, parses without an error text.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        auto tree = ParseFolderList(c.body, error, "localhost");
        ASSERT_TRUE(tree);
        EXPECT_EQ(error, "");
        EXPECT_EQ(Shape(*tree), c.shape);
    }
}

TEST(ParseFolderList, Refusals) {
    std::string error;
    EXPECT_EQ(ParseFolderList(std::nullopt, error, "localhost"), nullptr);
    // With no body at all, there is no tree and the error names no server.
    EXPECT_EQ(error, "Invalid Folder List");

    // An entry without ":" stops the parse; what came before is kept, without hiding.
    auto tree = ParseFolderList(Body({"0:A\tNOACCESS", "1:B\t2", "no colon", "0:C\t3"}), error,
                                "vellumor.example");
    ASSERT_TRUE(tree);
    // The error names the host given as the third argument.
    EXPECT_EQ(error, "System Error - Data invalid from vellumor.example");
    EXPECT_EQ(Shape(*tree), "A@0 B@1");

    // A right text that does not fit an id is refused rather than cut into another id.
    tree = ParseFolderList(Body({"0:A\t12345678901234567", "0:B\t123456789012345678"}), error,
                           "localhost");
    // A 17-digit id is kept and an 18-digit one ends the parse with an error, leaving only A.
    EXPECT_EQ(error, "System Error - Data invalid from localhost");
    EXPECT_EQ(Shape(*tree), "A@0");

    tree = ParseFolderList(Body({"0:" + std::string(200, 'n') + "\t1"}), error, "localhost");
    // The one parsed entry is Nodes()[1], so the tree holds one node ahead of the entries. Its
    // 200-character name is cut to kMaxFolderName.
    EXPECT_EQ(tree->Nodes()[1]->name.size(), kMaxFolderName);
}

// Only the exact texts "NOACCESS" and "VIEW" have a meaning, so "view" and "NoAccess" leave a
// plain writable folder.
TEST(ParseFolderList, RightTextsAreMatchedExactly) {
    std::string error;
    auto tree = ParseFolderList(Body({"0:A\tview", "0:B\tNoAccess", "0:C\tVIEW"}), error, "d");
    EXPECT_TRUE(Find(*tree, "A")->writable);
    EXPECT_TRUE(Find(*tree, "B")->writable);
    EXPECT_FALSE(Find(*tree, "B")->hidden);
    EXPECT_FALSE(Find(*tree, "C")->writable);
}

TEST(ParseFolderList, VeryDeepListIsHandledWithoutRecursion) {
    std::string body;
    // Each entry is one level deeper than the last, which gives a single chain 200000 nodes deep.
    for (int i = 0; i < 200000; ++i) body += std::to_string(i) + ":d\t1" + '\0';
    std::string error;
    auto tree = ParseFolderList(body, error, "d");
    ASSERT_TRUE(tree);
    EXPECT_EQ(ShownFolders(*tree).back().depth, 199999);
    // The top "d" appears as "MyFiles" in the path, followed by "\d" for each of the 199999 deeper
    // levels. That is 7 + 2 * 199999 = 400005 characters, the same as the expected 8 + 2 * 199999
    // - 1.
    EXPECT_EQ(GetDestinationPath(*tree, *tree->Nodes().back()).size(),
              std::string("MyFiles\\").size() + 2 * 199999 - 1);
}

TEST(GetDestinationPath, Table) {
    std::string error;
    auto tree =
        ParseFolderList(Body({"0:My Files\t100", "1:Work\t101", "2:Reports\t103", "0:Team\t200",
                              "1:Plans\t201", "0:Root\\\t300", "1:Sub\t301"}),
                        error, "d");
    // A top-level folder's path is its own name. Paths below the first top-level folder begin with
    // "MyFiles" instead of its name, while the other top-level folders keep theirs.
    const struct {
        const char* folder;
        const char* path;
    } cases[] = {
        {"My Files", "My Files"},
        {"Work", "MyFiles\\Work"},
        {"Reports", "MyFiles\\Work\\Reports"},
        {"Team", "Team"},
        {"Plans", "Team\\Plans"},
        {"Sub", "Root\\Sub"},  // a parent ending in a backslash gets no second one
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        EXPECT_EQ(GetDestinationPath(*tree, *Find(*tree, c.folder)), c.path);
    }
}

// The cases cover each kind of choice. A view-only or missing selection gives only its kind. A
// leaf equal to the selected folder's name, with case ignored, or an empty leaf, or selected
// files, gives the selected folder. A shown child whose name equals the leaf exactly gives that
// child's name and id. Anything else gives a new child under the selected folder, with the
// selected folder's id as parent.
TEST(ChooseDestination, Table) {
    std::string error;
    auto tree =
        ParseFolderList(Body({"0:My Files\t100", "1:Work\t101", "2:Old\tNOACCESS", "1:Shared\tVIEW",
                              "1:Empty\t104", "2:Work\tNOACCESS", "1:Other\t105", "2:work\t106"}),
                        error, "d");
    using Kind = DestinationChoice::Kind;
    const FolderNode* myFiles = Find(*tree, "My Files");
    const struct {
        const char* name;
        const FolderNode* selected;
        std::string path, leaf;
        bool selectedFiles;
        DestinationChoice expected;
    } cases[] = {
        {"nothing selected", nullptr, "", "Work", false, {Kind::kNoDestination, "", "", "", ""}},
        {"view only",
         Find(*tree, "Shared"),
         "MyFiles\\Shared",
         "Work",
         false,
         {Kind::kViewOnly, "", "", "", ""}},
        {"same name, case ignored",
         Find(*tree, "Work"),
         "MyFiles\\Work",
         "WORK",
         false,
         {Kind::kIntoSelected, "MyFiles\\Work", "101", "", ""}},
        {"existing shown child",
         myFiles,
         "My Files",
         "Work",
         false,
         {Kind::kIntoExistingChild, "Work", "101", "", ""}},
        {"hidden child of that name does not count",
         Find(*tree, "Empty"),
         "MyFiles\\Empty",
         "Work",
         false,
         {Kind::kNewChild, "", "", "Work", "104"}},
        {"child name must match exactly",
         Find(*tree, "Other"),
         "MyFiles\\Other",
         "Work",
         false,
         {Kind::kNewChild, "", "", "Work", "105"}},
        {"selected files always go into the chosen folder",
         myFiles,
         "My Files",
         "Work",
         true,
         {Kind::kIntoSelected, "My Files", "100", "", ""}},
        {"mount root local folder uploads into the chosen folder",
         myFiles,
         "My Files",
         "",
         false,
         {Kind::kIntoSelected, "My Files", "100", "", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const DestinationChoice choice =
            ChooseDestination(c.selected, c.path, c.leaf, c.selectedFiles);
        // The choice is compared field by field, so any field that should stay empty is checked as
        // well.
        EXPECT_EQ(choice.kind, c.expected.kind);
        EXPECT_EQ(choice.folderName, c.expected.folderName);
        EXPECT_EQ(choice.folderId, c.expected.folderId);
        EXPECT_EQ(choice.newFolderName, c.expected.newFolderName);
        EXPECT_EQ(choice.parentId, c.expected.parentId);
    }
}

TEST(ApplyDestination, StoresTheChoiceInTheWorker) {
    CTransferWorker w;
    // For an existing child, the worker gets the folder name and id, and its upload plan makes no
    // new folder.
    DestinationChoice into{DestinationChoice::Kind::kIntoExistingChild, "Work", "101", "", ""};
    ApplyDestination(into, w);
    EXPECT_EQ(w.Folder().folderName, "Work");
    EXPECT_EQ(w.Folder().destFolderId, "101");
    EXPECT_FALSE(w.PlanUpload().newFolder.has_value());

    CTransferWorker w2;
    // For a new child, only the planned new folder gets the name and parent id, and the
    // destination id stays unset.
    DestinationChoice create{DestinationChoice::Kind::kNewChild, "", "", "Work", "104"};
    ApplyDestination(create, w2);
    ASSERT_TRUE(w2.PlanUpload().newFolder.has_value());
    EXPECT_EQ(w2.PlanUpload().newFolder->name, "Work");
    EXPECT_EQ(w2.PlanUpload().newFolder->parentFolderId, "104");
    EXPECT_FALSE(w2.Folder().destFolderId.has_value());
}

}  // namespace
}  // namespace vlm
