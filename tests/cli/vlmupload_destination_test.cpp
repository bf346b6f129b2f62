// vlmupload against vlm-server: DEST typed as `folders` shows it or as the service writes it,
// and `folders --paths` and --json giving the path to type.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/file_bytes.h"
#include "vlmupload_fixture.h"

namespace vlm::test {
namespace {

// ann's first top-level folder is Home, so that what `folders` shows ("Home\In") and the
// service's path ("MyFiles\In") differ. bob has a top-level folder named MyFiles besides, so
// that "MyFiles\In" could mean his Home\In or his MyFiles\In.
const ServerProcessOptions kAccounts{
    {{"ann", "ann-password", std::nullopt}, {"bob", "bob-password", std::nullopt}},
    {{"ann", "Home"},
     {"ann", "Home\\In"},
     {"ann", "Home\\In\\Deep"},
     {"ann", "Archive"},
     {"ann", "Archive\\In"},
     {"bob", "Home"},
     {"bob", "Home\\In"},
     {"bob", "MyFiles"},
     {"bob", "MyFiles\\In"}},
    {}};

class VlmuploadDestination : public Vlmupload {
protected:
    VlmuploadDestination() : Vlmupload(kAccounts) {}

    Outcome RunAs(const std::string& login, const std::vector<std::string>& command) const {
        return Run(As(login, command), {{"VELLUMOR_PASSWORD", login + "-password"}});
    }
    std::string FolderIdOf(const std::string& login, const std::string& path) const {
        const auto id = server_.FolderId(login, path);
        return id ? std::to_string(*id) : "(none)";
    }
    std::optional<std::string> StoredOf(const std::string& login, const std::string& folder,
                                        const std::string& name) const {
        return server_.StoredFile(login, folder, name);
    }
    // Uploads the file `name` alone from the sandbox's folder Pick to `destination`, as `login`:
    // straight into the folder DEST names.
    Outcome UploadOne(const std::string& login, const std::string& name,
                      const std::string& destination) const {
        WriteFileBytes(sandbox_ / "Pick" / name, name);
        return RunAs(login, {"--quiet", "upload", (sandbox_ / "Pick").string(), destination,
                             "--files", name});
    }
};

TEST_F(VlmuploadDestination, EachFormOfAFoldersPathUploadsIntoIt) {
    struct Case {
        std::string typed;
        std::string folder;  // as the server stores it; empty: no destination folder
    };
    const Case cases[] = {
        {"Home\\In", "Home\\In"},     // as `folders` shows it
        {"MyFiles\\In", "Home\\In"},  // as the service writes it
        {"\\Home\\In", "Home\\In"},
        {"Home\\In\\Deep", "Home\\In\\Deep"},
        {"MyFiles\\In\\Deep", "Home\\In\\Deep"},
        {"Home", "Home"},
        {"\\Home", "Home"},
        {"Archive\\In", "Archive\\In"},
        {"\\Archive\\In", "Archive\\In"},
        {"home\\In", ""},  // case matters, as it does on the server
        {"Home\\In\\", ""},
        {"\\MyFiles\\In", ""},  // after a backslash, only as `folders` shows it
        {"MyFiles", ""},        // the first top-level folder is its own name
        {"Home\\Out", ""},
    };
    const char* const kFolders[] = {"Home", "Home\\In", "Home\\In\\Deep", "Archive", "Archive\\In"};
    size_t uploads = 0;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.typed);
        const std::string name = "file" + std::to_string(i) + ".txt";
        const Outcome outcome = UploadOne("ann", name, c.typed);
        for (const char* folder : kFolders) {
            EXPECT_EQ(StoredOf("ann", folder, name),
                      folder == c.folder ? std::optional(name) : std::nullopt)
                << folder;
        }
        if (!c.folder.empty()) {
            ++uploads;
            EXPECT_EQ(outcome.status, 0) << outcome.err;
            continue;
        }
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.err, "vlmupload: no destination folder \"" + c.typed +
                                   "\"; vlmupload folders --paths lists the destinations as "
                                   "DEST takes them\n");
    }
    // Only the uploads that had a destination reached the server's log.
    EXPECT_EQ(server_.AccountLog("ann").size(), uploads);
}

TEST_F(VlmuploadDestination, APathThatCouldMeanTwoFoldersIsRefusedNamingBoth) {
    const std::string refusal = "vlmupload: \"MyFiles\\In\" could mean 2 folders: \"Home\\In\" (" +
                                FolderIdOf("bob", "Home\\In") + ") and \"\\MyFiles\\In\" (" +
                                FolderIdOf("bob", "MyFiles\\In") + ")\n";
    const Outcome upload = UploadOne("bob", "a.txt", "MyFiles\\In");
    EXPECT_EQ(upload.status, 1);
    EXPECT_EQ(upload.err, refusal);
    const Outcome files = RunAs("bob", {"--quiet", "files", "MyFiles\\In"});
    EXPECT_EQ(files.status, 1);
    EXPECT_EQ(files.err, refusal);
    EXPECT_TRUE(server_.AccountLog("bob").empty());

    // Each of the two by the path the refusal gives it.
    EXPECT_EQ(UploadOne("bob", "b.txt", "Home\\In").status, 0);
    EXPECT_EQ(UploadOne("bob", "c.txt", "\\MyFiles\\In").status, 0);
    EXPECT_EQ(StoredOf("bob", "Home\\In", "b.txt"), "b.txt");
    EXPECT_EQ(StoredOf("bob", "MyFiles\\In", "c.txt"), "c.txt");
    for (const char* folder : {"Home\\In", "MyFiles\\In"})
        EXPECT_FALSE(StoredOf("bob", folder, "a.txt"));
}

TEST_F(VlmuploadDestination, FoldersPathsAndJsonGiveThePathThatNamesEachFolderAlone) {
    const std::vector<std::string> paths{"Home", "Home\\In", "MyFiles", "\\MyFiles\\In"};
    const Outcome listed = RunAs("bob", {"folders", "--paths"});
    EXPECT_EQ(listed.status, 0) << listed.err;
    std::string lines;
    for (const std::string& path : paths) lines += path + "\n";
    EXPECT_EQ(listed.out, lines);

    // The default listing stays the tree.
    const Outcome tree = RunAs("bob", {"folders"});
    EXPECT_EQ(tree.out, "Home\t" + FolderIdOf("bob", "Home") + "\n  In\t" +
                            FolderIdOf("bob", "Home\\In") + "\nMyFiles\t" +
                            FolderIdOf("bob", "MyFiles") + "\n  In\t" +
                            FolderIdOf("bob", "MyFiles\\In") + "\n");

    // JSON: the path to type beside the service's path, which an upload sends.
    const Outcome json = RunAs("bob", {"--json", "folders"});
    EXPECT_EQ(json.status, 0) << json.err;
    const auto folders = nlohmann::json::parse(json.out)["folders"];
    ASSERT_EQ(folders.size(), paths.size());
    const std::vector<std::string> servicePaths{"Home", "MyFiles\\In", "MyFiles", "MyFiles\\In"};
    for (size_t i = 0; i < paths.size(); ++i) {
        EXPECT_EQ(folders[i]["destination"], paths[i]);
        EXPECT_EQ(folders[i]["path"], servicePaths[i]);
    }

    // Every path printed, typed back, uploads into its own folder.
    const std::vector<std::string> stored{"Home", "Home\\In", "MyFiles", "MyFiles\\In"};
    for (size_t i = 0; i < paths.size(); ++i) {
        SCOPED_TRACE(paths[i]);
        const std::string name = "p" + std::to_string(i) + ".txt";
        const Outcome upload = UploadOne("bob", name, paths[i]);
        EXPECT_EQ(upload.status, 0) << upload.err;
        EXPECT_EQ(StoredOf("bob", stored[i], name), name);
    }
}

}  // namespace
}  // namespace vlm::test
