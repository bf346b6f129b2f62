// The worker thread against a real vlm-server, driven through posts and polls exactly as the
// dialogs drive it: uploads of trees and selections, re-uploads, resume after a cut connection,
// refusals, and the downloads.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/memory_content.h"
#include "support/scripted_prompter.h"
#include "support/server_process.h"
#include "worker/transfer_worker.h"

namespace vlm::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kAccount = "alice";
constexpr const char* kDest = "My Files\\Work";

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

struct Counts {
    int32_t fresh = 0, updated = 0, matched = 0, failed = 0;
    bool operator==(const Counts&) const = default;
    friend std::ostream& operator<<(std::ostream& os, const Counts& c) {
        return os << "new " << c.fresh << ", updated " << c.updated << ", matched " << c.matched
                  << ", failed " << c.failed;
    }
};

class WorkerUpload : public ::testing::Test {
protected:
    WorkerUpload()
        : server_({{{kAccount, "secret", std::nullopt}},
                   {{kAccount, "My Files"}, {kAccount, kDest}},
                   {}}) {
        char tmpl[] = "/tmp/vlm-e2e-XXXXXX";
        local_ = ::mkdtemp(tmpl);
        logFile_ = std::tmpfile();
        worker_.deployment = {server_.uploadAddress(), "vellumor.test", server_.webAddress()};
        worker_.receiveTimeout = 10s;
        worker_.prompter = &prompter_;
        worker_.Start();
    }
    ~WorkerUpload() override {
        worker_.Stop();
        std::fclose(logFile_);
        fs::remove_all(local_);
    }

    // Posts a command the way a dialog does and polls until it has ended.
    int32_t Run(bool (CTransferWorker::*post)()) {
        (worker_.*post)();
        for (int i = 0; i < 3000; ++i) {
            int32_t result;
            std::string status;
            worker_.GetStatus(result, status);
            if (result != RESULT_BUSY) return result;
            std::this_thread::sleep_for(10ms);
        }
        ADD_FAILURE() << "the command did not end";
        return RESULT_BUSY;
    }

    // One upload of `folder` (or the named files of it) into `dest`, as the flow sets it up.
    int32_t Upload(const fs::path& folder, std::vector<std::string> files = {},
                   bool subfolders = true, const char* dest = kDest) {
        Prepare(folder, std::move(files), subfolders, dest);
        return Run(&CTransferWorker::PostUpload);
    }
    void Prepare(const fs::path& folder, std::vector<std::string> files, bool subfolders = true,
                 const char* dest = kDest) {
        worker_.Reset();
        worker_.SetCredentials(kAccount, "secret");
        worker_.SetLocalFolder(folder.string());
        worker_.SetIncludeSubfolders(subfolders);
        worker_.SetFolderName(dest);
        worker_.SetDestFolderId(std::to_string(*server_.FolderId(kAccount, dest)));
        std::unique_ptr<SelectedFileNode> head;
        for (auto name = files.rbegin(); name != files.rend(); ++name) {
            auto node = std::make_unique<SelectedFileNode>(*name);
            node->next = std::move(head);
            head = std::move(node);
        }
        worker_.SetSelectedFiles(std::move(head));
        worker_.SetResultsLog(logFile_);
    }

    Counts Got() const {
        Counts c;
        worker_.GetCounts(c.fresh, c.updated, c.matched);
        std::lock_guard<std::mutex> guard(worker_.lock);
        c.failed = worker_.filesFailed;
        return c;
    }
    std::string Status() const {
        int32_t result;
        std::string text;
        worker_.GetStatus(result, text);
        return text;
    }
    std::string ResultsLog() const {
        std::rewind(logFile_);
        std::string text;
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, logFile_)) > 0;)
            text.append(buffer, n);
        std::fseek(logFile_, 0, SEEK_END);
        return text;
    }
    std::optional<std::string> Stored(const std::string& folder, const std::string& name) const {
        return server_.StoredFile(kAccount, folder, name);
    }

    ServerProcess server_;
    ScriptedPrompter prompter_;
    CTransferWorker worker_;
    fs::path local_;
    std::FILE* logFile_;
};

TEST_F(WorkerUpload, TreeWithSubfoldersThenAgainThenOneChanged) {
    const fs::path root = local_ / "Work";
    WriteFile(root / "a.txt", PatternBytes(5000));
    WriteFile(root / "b.bin", PatternBytes(70000));
    WriteFile(root / ".hidden", "hidden files are uploaded");
    WriteFile(root / "sub1" / "c.txt", "in sub1");
    WriteFile(root / "sub2" / "deeper" / "d.txt", "in sub2/deeper");
    WriteFile(root / ".git" / "config", "never walked");
    fs::create_symlink(root, root / "loop");  // a link to a folder is never walked
    ASSERT_EQ(::mkfifo((root / "pipe").c_str(), 0600), 0);

    EXPECT_EQ(Upload(root), RESULT_SUCCEEDED) << Status();
    EXPECT_EQ(Got(), (Counts{5, 0, 0, 0}));
    EXPECT_EQ(Stored(kDest, "a.txt"), PatternBytes(5000));
    EXPECT_EQ(Stored(kDest, "b.bin"), PatternBytes(70000));
    EXPECT_EQ(Stored(kDest, ".hidden"), "hidden files are uploaded");
    EXPECT_EQ(Stored("My Files\\Work\\sub1", "c.txt"), "in sub1");
    EXPECT_EQ(Stored("My Files\\Work\\sub2\\deeper", "d.txt"), "in sub2/deeper");
    EXPECT_FALSE(server_.FolderId(kAccount, "My Files\\Work\\.git"));
    EXPECT_FALSE(server_.FolderId(kAccount, "My Files\\Work\\loop"));
    EXPECT_EQ(worker_.GetLocalFolder(), root.string());  // restored after the subfolders
    EXPECT_EQ(worker_.GetFoldersProcessed(), 4);

    EXPECT_EQ(Upload(root), RESULT_SUCCEEDED) << Status();
    EXPECT_EQ(Got(), (Counts{0, 0, 5, 0}));

    WriteFile(root / "sub1" / "c.txt", "changed in sub1");
    EXPECT_EQ(Upload(root), RESULT_SUCCEEDED) << Status();
    EXPECT_EQ(Got(), (Counts{0, 1, 4, 0}));
    EXPECT_EQ(Stored("My Files\\Work\\sub1", "c.txt"), "changed in sub1");
}

TEST_F(WorkerUpload, WithoutSubfoldersOnlyTheFolderItself) {
    const fs::path root = local_ / "Work";
    WriteFile(root / "a.txt", "a");
    WriteFile(root / "sub1" / "c.txt", "c");
    EXPECT_EQ(Upload(root, {}, false), RESULT_SUCCEEDED) << Status();
    EXPECT_EQ(Got(), (Counts{1, 0, 0, 0}));
    EXPECT_FALSE(server_.FolderId(kAccount, "My Files\\Work\\sub1"));
}

TEST_F(WorkerUpload, CutUploadResumesToAByteIdenticalFile) {
    const fs::path root = local_ / "Work";
    const std::string bytes = PatternBytes(300000);
    WriteFile(root / "big.bin", bytes);
    ASSERT_TRUE(server_.SetSwitches("cut-put-after=100000&cut-put-count=1"));
    EXPECT_EQ(Upload(root), RESULT_FAILED);
    EXPECT_EQ(Got().failed, 1);
    EXPECT_FALSE(Stored(kDest, "big.bin"));
    const auto held = server_.PartialCopySize(kAccount, kDest, "big.bin");
    ASSERT_TRUE(held);
    EXPECT_GT(*held, 0);
    EXPECT_LT(*held, 300000);

    EXPECT_EQ(Upload(root), RESULT_SUCCEEDED) << Status();
    EXPECT_EQ(Got(), (Counts{0, 1, 0, 0}));  // completing a partial copy counts as updated
    EXPECT_EQ(Stored(kDest, "big.bin"), bytes);
    EXPECT_FALSE(server_.PartialCopySize(kAccount, kDest, "big.bin"));
}

TEST_F(WorkerUpload, CutUploadOfAFileChangedSinceRestartsFromTheStart) {
    const fs::path root = local_ / "Work";
    WriteFile(root / "big.bin", PatternBytes(300000));
    ASSERT_TRUE(server_.SetSwitches("cut-put-after=100000&cut-put-count=1"));
    EXPECT_EQ(Upload(root), RESULT_FAILED);
    std::string changed = PatternBytes(300000);
    changed[10] ^= 0x55;  // inside the part the server holds
    WriteFile(root / "big.bin", changed);
    EXPECT_EQ(Upload(root), RESULT_SUCCEEDED) << Status();
    EXPECT_EQ(Stored(kDest, "big.bin"), changed);
}

TEST_F(WorkerUpload, RefusalsAndSkips) {
    const fs::path root = local_ / "Work";
    WriteFile(root / "empty.txt", "");
    WriteFile(root / "fits.txt", "x");
    EXPECT_EQ(Upload(root), RESULT_SUCCEEDED) << Status();
    EXPECT_EQ(Got(), (Counts{1, 0, 0, 0}));
    const auto prompts = prompter_.Prompts();
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_EQ(prompts[0].text, " File empty.txt has no length");
    EXPECT_NE(ResultsLog().find(" File empty.txt has no length\n"), std::string::npos);

    // A quota of 10 bytes: a larger new file is refused with a message; it is counted only as
    // a file that could not be uploaded.
    ASSERT_EQ(server_.RunCommand({"add-user", "bob", "pw", "--quota", "10"}), 0);
    ASSERT_EQ(server_.RunCommand({"add-folder", "bob", "Home"}), 0);
    WriteFile(local_ / "Q" / "large.txt", std::string(100, 'q'));
    worker_.Reset();
    worker_.SetCredentials("bob", "pw");
    worker_.SetLocalFolder((local_ / "Q").string());
    worker_.SetFolderName("Home");
    worker_.SetDestFolderId(std::to_string(*server_.FolderId("bob", "Home")));
    EXPECT_EQ(Run(&CTransferWorker::PostUpload), RESULT_SUCCEEDED);
    EXPECT_EQ(Got(), (Counts{0, 0, 0, 1}));
    EXPECT_EQ(prompter_.Prompts().back().text, " File large.txt will exceed your quota. Not Uploaded.");
    EXPECT_FALSE(server_.StoredFile("bob", "Home", "large.txt"));
}

TEST_F(WorkerUpload, SelectedFilesStopAtAMissingName) {
    const fs::path root = local_ / "Work";
    WriteFile(root / "a.txt", "a");
    WriteFile(root / "c.txt", "c");
    EXPECT_EQ(Upload(root, {"a.txt", "missing.txt", "c.txt"}), RESULT_SUCCEEDED);
    EXPECT_EQ(Got(), (Counts{1, 0, 0, 1}));
    EXPECT_NE(ResultsLog().find("Unable to open file missing.txt 2\n"), std::string::npos);
    EXPECT_FALSE(Stored(kDest, "c.txt"));
    int32_t processed, inFolder, total, done;
    std::string name;
    worker_.GetProgress(processed, inFolder, total, done, name);
    EXPECT_EQ(inFolder, 3);
}

TEST_F(WorkerUpload, NewDestinationFolderIsCreatedFirst) {
    const fs::path root = local_ / "Reports";
    WriteFile(root / "r.txt", "report");
    worker_.Reset();
    worker_.SetCredentials(kAccount, "secret");
    worker_.SetLocalFolder(root.string());
    worker_.SetNewFolder("Reports", std::to_string(*server_.FolderId(kAccount, kDest)));
    EXPECT_EQ(Run(&CTransferWorker::PostUpload), RESULT_SUCCEEDED) << Status();
    EXPECT_EQ(Stored("My Files\\Work\\Reports", "r.txt"), "report");
    EXPECT_FALSE(worker_.parentFolderId.has_value());

    // Under a folder that does not exist the creation fails, and so does the command.
    worker_.Reset();
    worker_.SetCredentials(kAccount, "secret");
    worker_.SetLocalFolder(root.string());
    worker_.SetNewFolder("Reports", "999999");
    EXPECT_EQ(Run(&CTransferWorker::PostUpload), RESULT_FAILED);
    EXPECT_EQ(Got(), (Counts{0, 0, 0, 0}));
}

TEST_F(WorkerUpload, CancelMidFileStopsTheUpload) {
    const fs::path root = local_ / "Work";
    // Large enough that the body cannot sit in the connection's buffers before the cancel.
    WriteFile(root / "big.bin", PatternBytes(32 << 20));
    WriteFile(root / "next.bin", "next");
    ASSERT_TRUE(server_.SetSwitches("delay-ms=300"));
    Prepare(root, {"big.bin", "next.bin"});
    worker_.PostUpload();
    for (int i = 0; i < 500 && Status() != "Uploading File"; ++i) std::this_thread::sleep_for(5ms);
    worker_.RequestCancel();
    worker_.WaitUntilIdle();
    EXPECT_EQ(worker_.result, RESULT_FAILED);
    EXPECT_FALSE(Stored(kDest, "big.bin"));
    EXPECT_FALSE(Stored(kDest, "next.bin"));
    for (const auto& p : prompter_.Prompts()) EXPECT_EQ(p.text.find("Error"), std::string::npos);
}

TEST_F(WorkerUpload, DownloadFreshResumedAndComplete) {
    const fs::path root = local_ / "Work";
    const std::string bytes = PatternBytes(9000);
    WriteFile(root / "doc.bin", bytes);
    ASSERT_EQ(Upload(root), RESULT_SUCCEEDED);

    // The stored file's id from the folder's file list: "digest,size,id;name" lines.
    EXPECT_EQ(Run(&CTransferWorker::PostFolderFileList), RESULT_SUCCEEDED);
    const std::string list = worker_.GetResultText().value_or("");
    const size_t comma = list.find(',', list.find(',') + 1);
    const std::string id = list.substr(comma + 1, list.find(';') - comma - 1);
    ASSERT_FALSE(id.empty()) << list;

    const std::string target = (local_ / "doc.bin").string();
    const auto download = [&] {
        worker_.Reset();
        worker_.SetCredentials(kAccount, "secret");
        worker_.SetServerFileId(id);
        EXPECT_EQ(Run(&CTransferWorker::PostFileInfo), RESULT_SUCCEEDED);
        EXPECT_EQ(worker_.serverFileSize, 9000);
        worker_.SetDownloadPath(target);
        EXPECT_EQ(Run(&CTransferWorker::PostDownloadFile), RESULT_SUCCEEDED) << Status();
        EXPECT_EQ(ReadAll(target), bytes);
        return Got();
    };
    EXPECT_EQ(download(), (Counts{1, 0, 0, 0}));
    fs::resize_file(target, 3000);
    EXPECT_EQ(download(), (Counts{0, 1, 0, 0}));
    EXPECT_EQ(download(), (Counts{0, 0, 1, 0}));
}

TEST_F(WorkerUpload, VersionAndHelpFilesFromTheWebHost) {
    server_.PutWebFile("version.txt", "1.2.0 Version 1.2 is out");
    EXPECT_EQ(Run(&CTransferWorker::PostGetVersion), RESULT_SUCCEEDED);
    int32_t major, minor, build;
    EXPECT_EQ(worker_.GetVersionInfo(major, minor, build), "Version 1.2 is out");
    EXPECT_EQ(major * 100 + minor * 10 + build, 120);

    const std::string helpPath = (local_ / "help.chm").string();
    worker_.SetHelpFilePath(helpPath);
    EXPECT_EQ(Run(&CTransferWorker::PostGetHelpFile), RESULT_SUCCEEDED);
    EXPECT_FALSE(fs::exists(helpPath));  // the web root has none: 404
    EXPECT_EQ(Status(), "Get Help File Complete");

    server_.PutWebFile("vellumhelp-1.0.1.chm", PatternBytes(5000));
    EXPECT_EQ(Run(&CTransferWorker::PostGetHelpFile), RESULT_SUCCEEDED);
    EXPECT_EQ(ReadAll(helpPath), PatternBytes(5000));
}

}  // namespace
}  // namespace vlm::test
