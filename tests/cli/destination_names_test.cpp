// How a typed DEST names the folders of a list, including what the reference server cannot
// hold: two folders of one name side by side, a name that ends in a backslash.
#include <gtest/gtest.h>

#include "cli/destination_folders.h"

namespace vlm::cli {
namespace {

// Home is the first top-level folder; a top-level folder named MyFiles has an In as Home has;
// Twin is there twice; Hidden (no access) hides Below.
std::string FolderListText() {
    const char* const entries[] = {
        "0:Home\t100",        "1:In\t101",      "2:Deep\t102", "1:View\tVIEW", "0:Archive\t200",
        "1:In\t201",          "0:MyFiles\t300", "1:In\t301",   "1:Twin\t302",  "1:Twin\t303",
        "1:Hidden\tNOACCESS", "2:Below\t304",   "0:C:\\\t400", "1:Data\t401",
    };
    std::string list;
    for (const char* entry : entries) list += std::string(entry) + '\0';
    return list + '\0';
}

class CliDestinationNames : public ::testing::Test {
protected:
    CliDestinationNames() {
        std::string error;
        tree_ = ParseFolderList(FolderListText(), error, "example.com");
        EXPECT_EQ(error, "");
    }

    std::unique_ptr<FolderTree> tree_;
};

TEST_F(CliDestinationNames, ATypedPathNamesOneFolderOrSaysWhyNot) {
    struct Case {
        std::string typed;
        std::string right;    // the folder named; empty when none is
        std::string problem;  // else
    };
    const std::string kUnknown =
        "\"; vlmupload folders --paths lists the destinations as DEST "
        "takes them";
    const Case cases[] = {
        {"Home", "100", ""},
        {"\\Home", "100", ""},
        {"Home\\In", "101", ""},
        {"MyFiles\\In\\Deep", "102", ""},
        {"\\Home\\In\\Deep", "102", ""},
        {"Home\\View", "VIEW", ""},
        {"MyFiles\\View", "VIEW", ""},
        {"Archive\\In", "201", ""},
        {"MyFiles", "300", ""},
        {"\\MyFiles", "300", ""},
        {"\\MyFiles\\In", "301", ""},
        {"C:\\", "400", ""},
        {"C:\\Data", "401", ""},
        {"MyFiles\\In", "",
         "\"MyFiles\\In\" could mean 2 folders: \"Home\\In\" (101) and \"\\MyFiles\\In\" (301)"},
        {"MyFiles\\Twin", "",
         "\"MyFiles\\Twin\" could mean 2 folders: \"MyFiles\\Twin\" (302) and "
         "\"MyFiles\\Twin\" (303)"},
        {"home", "", "no destination folder \"home" + kUnknown},
        {"Home\\In\\", "", "no destination folder \"Home\\In\\" + kUnknown},
        {"\\MyFiles\\View", "", "no destination folder \"\\MyFiles\\View" + kUnknown},
        {"MyFiles\\Hidden", "", "no destination folder \"MyFiles\\Hidden" + kUnknown},
        {"MyFiles\\Hidden\\Below", "", "no destination folder \"MyFiles\\Hidden\\Below" + kUnknown},
        {"", "", "no destination folder \"" + kUnknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        std::string problem;
        const FolderNode* folder = FindDestination(*tree_, c.typed, problem);
        EXPECT_EQ(folder ? folder->right : std::string(), c.right);
        EXPECT_EQ(problem, c.problem);
    }
}

TEST_F(CliDestinationNames, EachFolderIsTypedAsShownUnlessThatNamesAnotherToo) {
    const std::pair<std::string, std::string> expected[] = {
        {"100", "Home"},          {"101", "Home\\In"},      {"102", "Home\\In\\Deep"},
        {"VIEW", "Home\\View"},   {"200", "Archive"},       {"201", "Archive\\In"},
        {"300", "MyFiles"},       {"301", "\\MyFiles\\In"}, {"302", "MyFiles\\Twin"},
        {"303", "MyFiles\\Twin"}, {"400", "C:\\"},          {"401", "C:\\Data"},
    };
    const DestinationNames names(*tree_);
    const std::vector<ShownFolder> shown = ShownFolders(*tree_);
    ASSERT_EQ(shown.size(), std::size(expected));
    for (size_t i = 0; i < shown.size(); ++i) {
        const FolderNode& folder = *shown[i].node;
        EXPECT_EQ(folder.right, expected[i].first);
        const std::string typed = names.ToType(folder);
        EXPECT_EQ(typed, expected[i].second);
        // Typed back, it names this folder, but for the twins, which nothing tells apart.
        std::string problem;
        const FolderNode* found = names.Find(typed, problem);
        EXPECT_EQ(found, folder.name == "Twin" ? nullptr : &folder) << typed << ": " << problem;
    }
}

}  // namespace
}  // namespace vlm::cli
