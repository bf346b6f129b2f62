// What a drop on the window starts.
#include "ui_logic/drop_plan.h"

#include <gtest/gtest.h>

#include <map>

namespace vlm {
namespace {

using Paths = std::vector<std::string>;

// PlanDrop gets a kind lookup instead of the disk, so each case's outcome depends only on the
// paths in the map below.
TEST(DropPlan, OneFolderOrFilesOfOneFolderElseTheMessage) {
    const std::map<std::string, PathKind> disk = {
        {"/home/ann/Photos", PathKind::kFolder},
        {"/home/ann/Music", PathKind::kFolder},
        {"/home/ann/a.txt", PathKind::kFile},
        {"/home/ann/b.pdf", PathKind::kFile},
        {"/home/bob/c.txt", PathKind::kFile},
        {"/top.txt", PathKind::kFile},
        {"/", PathKind::kFolder},
    };
    // Any path not in the map is kMissing, so the vanished file and the sftp URL both look missing
    // to PlanDrop.
    const auto kindOf = [&](const std::string& path) {
        const auto found = disk.find(path);
        return found == disk.end() ? PathKind::kMissing : found->second;
    };
    // For a files drop, `folder` is the folder that holds them and `files` are bare names in the
    // order dropped. For example, "/home/ann/b.pdf" gives "/home/ann" and "b.pdf", and "/top.txt"
    // gives "/" and "top.txt". A trailing slash on a folder is dropped.
    const struct {
        const char* name;
        Paths dropped;
        DropKind kind;
        std::string folder;
        Paths files;
    } cases[] = {
        {"one folder", {"/home/ann/Photos"}, DropKind::kFolder, "/home/ann/Photos", {}},
        {"one folder with a trailing slash",
         {"/home/ann/Photos/"},
         DropKind::kFolder,
         "/home/ann/Photos",
         {}},
        {"the root folder", {"/"}, DropKind::kFolder, "/", {}},
        {"one file", {"/home/ann/b.pdf"}, DropKind::kFiles, "/home/ann", {"b.pdf"}},
        {"files of one folder, in the order dropped",
         {"/home/ann/b.pdf", "/home/ann/a.txt"},
         DropKind::kFiles,
         "/home/ann",
         {"b.pdf", "a.txt"}},
        {"a file at the top", {"/top.txt"}, DropKind::kFiles, "/", {"top.txt"}},
        {"nothing", {}, DropKind::kRefused, "", {}},
        {"two folders", {"/home/ann/Photos", "/home/ann/Music"}, DropKind::kRefused, "", {}},
        {"a folder and a file",
         {"/home/ann/a.txt", "/home/ann/Photos"},
         DropKind::kRefused,
         "",
         {}},
        {"files of two folders",
         {"/home/ann/a.txt", "/home/bob/c.txt"},
         DropKind::kRefused,
         "",
         {}},
        {"a path that does not exist", {"/home/ann/gone.txt"}, DropKind::kRefused, "", {}},
        {"not a local path", {"sftp://host/file.txt"}, DropKind::kRefused, "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const DropPlan plan = PlanDrop(c.dropped, kindOf);
        EXPECT_EQ(plan.kind, c.kind);
        EXPECT_EQ(plan.folder, c.folder);
        EXPECT_EQ(plan.files, c.files);
        // The message is kDropRefusedMessage exactly for a refused drop and empty for any other.
        EXPECT_EQ(plan.message, c.kind == DropKind::kRefused ? kDropRefusedMessage : "");
    }
}

}  // namespace
}  // namespace vlm
