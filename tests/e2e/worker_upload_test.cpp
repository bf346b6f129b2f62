// The worker thread against a real vlm-server, driven through posts and polls exactly as the
// dialogs drive it: uploads of trees and selections, re-uploads, resume after a cut connection,
// refusals, and the downloads.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "support/pattern_bytes.h"
#include "support/worker_upload_fixture.h"

namespace vlm::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using WorkerUpload = WorkerUploadFixture;

// Three runs over one tree; UploadCounts are read in the order new files, updated files, files
// already stored alike, and failed files, as the later expectations in this file show.
TEST_F(WorkerUpload, TreeWithSubfoldersThenAgainThenOneChanged) {
    const fs::path root = local_ / "Work";
    // Five files count as new: a.txt, b.bin, .hidden, sub1/c.txt and sub2/deeper/d.txt;
    // .git/config is not among them because the .git folder is never walked.
    WriteFileBytes(root / "a.txt", PatternBytes(5000));
    WriteFileBytes(root / "b.bin", PatternBytes(70000));
    WriteFileBytes(root / ".hidden", "hidden files are uploaded");
    WriteFileBytes(root / "sub1" / "c.txt", "in sub1");
    WriteFileBytes(root / "sub2" / "deeper" / "d.txt", "in sub2/deeper");
    WriteFileBytes(root / ".git" / "config", "never walked");

    EXPECT_EQ(Upload(root), RESULT_SUCCEEDED) << Status();
    EXPECT_EQ(Got(), (UploadCounts{5, 0, 0, 0}));
    EXPECT_EQ(Stored(kUploadDest, "a.txt"), PatternBytes(5000));
    EXPECT_EQ(Stored(kUploadDest, "b.bin"), PatternBytes(70000));
    EXPECT_EQ(Stored(kUploadDest, ".hidden"), "hidden files are uploaded");
    EXPECT_EQ(Stored("My Files\\Work\\sub1", "c.txt"), "in sub1");
    EXPECT_EQ(Stored("My Files\\Work\\sub2\\deeper", "d.txt"), "in sub2/deeper");
    EXPECT_FALSE(server_.FolderId(kUploadAccount, "My Files\\Work\\.git"));
    EXPECT_EQ(worker_.GetLocalFolder(), root.string());  // restored after the subfolders
    // Four folders: Work, sub1, sub2 and sub2/deeper, so .git is not counted here either.
    EXPECT_EQ(worker_.GetFoldersProcessed(), 4);

    // Nothing has changed locally, so all five files land in the third slot and none is sent
    // again.
    EXPECT_EQ(Upload(root), RESULT_SUCCEEDED) << Status();
    EXPECT_EQ(Got(), (UploadCounts{0, 0, 5, 0}));

    WriteFileBytes(root / "sub1" / "c.txt", "changed in sub1");
    EXPECT_EQ(Upload(root), RESULT_SUCCEEDED) << Status();
    // Only c.txt differs, so it counts as updated and the other four as already stored alike.
    EXPECT_EQ(Got(), (UploadCounts{0, 1, 4, 0}));
    EXPECT_EQ(Stored("My Files\\Work\\sub1", "c.txt"), "changed in sub1");
}

TEST_F(WorkerUpload, WithoutSubfoldersOnlyTheFolderItself) {
    const fs::path root = local_ / "Work";
    WriteFileBytes(root / "a.txt", "a");
    WriteFileBytes(root / "sub1" / "c.txt", "c");
    // The third argument turns off subfolders: only a.txt is counted, and no sub1 folder is made
    // on the server.
    EXPECT_EQ(Upload(root, {}, false), RESULT_SUCCEEDED) << Status();
    EXPECT_EQ(Got(), (UploadCounts{1, 0, 0, 0}));
    EXPECT_FALSE(server_.FolderId(kUploadAccount, "My Files\\Work\\sub1"));
}

TEST_F(WorkerUpload, CutUploadResumesToAByteIdenticalFile) {
    const fs::path root = local_ / "Work";
    const std::string bytes = PatternBytes(300000);
    WriteFileBytes(root / "big.bin", bytes);
    // A PUT on a kept-alive connection that ends without a reply is sent once more on a new
    // connection; that one is cut too. (One transfer: each of several starts on a new
    // connection, whose cut PUT has really failed.)
    worker_.SetTransfers(1);
    // Body bytes after 100000 are cut on two PUTs, the first and its repeat on a new connection,
    // so the file fails and the server keeps what arrived as a partial copy.
    ASSERT_TRUE(server_.SetSwitches("cut-put-after=100000&cut-put-count=2"));
    EXPECT_EQ(Upload(root), RESULT_FAILED);
    EXPECT_EQ(Got().failed, 1);
    EXPECT_FALSE(Stored(kUploadDest, "big.bin"));
    // The partial copy must hold some bytes but not the whole 300000; its size is what the next
    // run resumes from.
    const auto held = server_.PartialCopySize(kUploadAccount, kUploadDest, "big.bin");
    ASSERT_TRUE(held);
    EXPECT_GT(*held, 0);
    EXPECT_LT(*held, 300000);

    // The switches are left as they are, and the cut count of 2 is already used up, so this run
    // goes through.
    EXPECT_EQ(Upload(root), RESULT_SUCCEEDED) << Status();
    EXPECT_EQ(Got(), (UploadCounts{0, 1, 0, 0}));  // completing a partial copy counts as updated
    EXPECT_EQ(Stored(kUploadDest, "big.bin"), bytes);
    EXPECT_FALSE(server_.PartialCopySize(kUploadAccount, kUploadDest, "big.bin"));
}

// A partial copy on the server must not be continued when the local file no longer matches its
// held bytes.
TEST_F(WorkerUpload, CutUploadOfAFileChangedSinceRestartsFromTheStart) {
    const fs::path root = local_ / "Work";
    WriteFileBytes(root / "big.bin", PatternBytes(300000));
    ASSERT_TRUE(server_.SetSwitches("cut-put-after=100000&cut-put-count=2"));
    EXPECT_EQ(Upload(root), RESULT_FAILED);
    std::string changed = PatternBytes(300000);
    // Byte 10 lies within the first 100000 bytes, so the held part no longer matches; a resume
    // would store a mixed file, and only a restart yields the changed bytes.
    changed[10] ^= 0x55;  // inside the part the server holds
    WriteFileBytes(root / "big.bin", changed);
    EXPECT_EQ(Upload(root), RESULT_SUCCEEDED) << Status();
    EXPECT_EQ(Stored(kUploadDest, "big.bin"), changed);
}

TEST_F(WorkerUpload, RefusalsAndSkips) {
    const fs::path root = local_ / "Work";
    // The empty file is neither sent nor counted as failed; it only raises the prompt and the
    // results log line checked below.
    WriteFileBytes(root / "empty.txt", "");
    WriteFileBytes(root / "fits.txt", "x");
    EXPECT_EQ(Upload(root), RESULT_SUCCEEDED) << Status();
    EXPECT_EQ(Got(), (UploadCounts{1, 0, 0, 0}));
    const auto prompts = prompter_.Prompts();
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_EQ(prompts[0].text, " File empty.txt has no length");
    EXPECT_NE(ResultsLog().find(" File empty.txt has no length\n"), std::string::npos);

    // A quota of 10 bytes: a larger new file is refused with a message; it is counted only as
    // a file that could not be uploaded.
    ASSERT_EQ(server_.RunCommand({"add-user", "bob", "--quota", "10"}, "pw\n"), 0);
    ASSERT_EQ(server_.RunCommand({"add-folder", "bob", "Home"}), 0);
    WriteFileBytes(local_ / "Q" / "large.txt", std::string(100, 'q'));
    // Reset clears the earlier run's settings before the worker is pointed at another account,
    // folder and destination id.
    worker_.Reset();
    worker_.SetCredentials("bob", "pw");
    worker_.SetLocalFolder((local_ / "Q").string());
    worker_.SetFolderName("Home");
    worker_.SetDestFolderId(std::to_string(*server_.FolderId("bob", "Home")));
    // The 100-byte file exceeds bob's 10-byte quota, so the whole command fails with exactly one
    // file counted as failed.
    EXPECT_EQ(Run(&CTransferWorker::PostUpload), RESULT_FAILED);
    EXPECT_EQ(Got(), (UploadCounts{0, 0, 0, 1}));
    EXPECT_EQ(prompter_.Prompts().back().text,
              " File large.txt will exceed your quota. Not Uploaded.");
    EXPECT_NE(ResultsLog().find(" File large.txt will exceed your quota. Not Uploaded.\n"),
              std::string::npos);
    EXPECT_FALSE(server_.StoredFile("bob", "Home", "large.txt"));
}

TEST_F(WorkerUpload, SelectedFilesGoOnAfterAMissingNameAndTheUploadFails) {
    const fs::path root = local_ / "Work";
    WriteFileBytes(root / "a.txt", "a");
    WriteFileBytes(root / "c.txt", "c");
    // The missing name is logged and counted as failed, then c.txt is still uploaded, so there are
    // two new files and one failure.
    EXPECT_EQ(Upload(root, {"a.txt", "missing.txt", "c.txt"}), RESULT_FAILED);
    EXPECT_EQ(Got(), (UploadCounts{2, 0, 0, 1}));
    EXPECT_NE(ResultsLog().find("Unable to open file missing.txt 2\n"), std::string::npos);
    EXPECT_EQ(Stored(kUploadDest, "c.txt"), "c");
    EXPECT_EQ(Status(), "1 file could not be uploaded");
    // filesInFolder counts all three selected names, the missing one included.
    EXPECT_EQ(worker_.Snapshot().filesInFolder, 3);
}

TEST_F(WorkerUpload, NewDestinationFolderIsCreatedFirst) {
    const fs::path root = local_ / "Reports";
    WriteFileBytes(root / "r.txt", "report");
    worker_.Reset();
    worker_.SetCredentials(kUploadAccount, "secret");
    worker_.SetLocalFolder(root.string());
    // The second argument is the id of the parent folder under which "Reports" is created before
    // any file is sent.
    worker_.SetNewFolder("Reports", std::to_string(*server_.FolderId(kUploadAccount, kUploadDest)));
    EXPECT_EQ(Run(&CTransferWorker::PostUpload), RESULT_SUCCEEDED) << Status();
    EXPECT_EQ(Stored("My Files\\Work\\Reports", "r.txt"), "report");
    EXPECT_TRUE(worker_.LastResult().newFolderEntered);
    EXPECT_EQ(worker_.LastResult().destination->folderName, "Reports");

    // Under a folder that does not exist the creation fails, and so does the command.
    worker_.Reset();
    worker_.SetCredentials(kUploadAccount, "secret");
    worker_.SetLocalFolder(root.string());
    // No folder has id 999999 on the test server, so creating the folder fails and no file is
    // walked: all counts stay zero.
    worker_.SetNewFolder("Reports", "999999");
    EXPECT_EQ(Run(&CTransferWorker::PostUpload), RESULT_FAILED);
    EXPECT_EQ(Got(), (UploadCounts{0, 0, 0, 0}));
}

TEST_F(WorkerUpload, CancelMidFileStopsTheUpload) {
    const fs::path root = local_ / "Work";
    // Large enough that the body cannot sit in the connection's buffers before the cancel.
    WriteFileBytes(root / "big.bin", PatternBytes(32 << 20));
    WriteFileBytes(root / "next.bin", "next");
    // A 300 ms server delay keeps big.bin's PUT in flight long enough for the cancel to land
    // mid-file.
    ASSERT_TRUE(server_.SetSwitches("delay-ms=300"));
    worker_.SetTransfers(1);  // next.bin waits for big.bin
    Prepare(root, {"big.bin", "next.bin"});
    worker_.PostUpload();
    // Polls for at most 500 × 5 ms = 2.5 s until the status shows a file is being sent, then
    // cancels.
    for (int i = 0; i < 500 && Status() != "Uploading File"; ++i) std::this_thread::sleep_for(5ms);
    worker_.RequestCancel();
    worker_.WaitUntilIdle();
    EXPECT_EQ(worker_.Result(), RESULT_FAILED);
    EXPECT_FALSE(Stored(kUploadDest, "big.bin"));
    EXPECT_FALSE(Stored(kUploadDest, "next.bin"));
    // A cancel makes the result fail, yet no prompt may carry the word "Error".
    for (const auto& p : prompter_.Prompts()) EXPECT_EQ(p.text.find("Error"), std::string::npos);
}

TEST_F(WorkerUpload, AFailedFileNeverEndsTheWalkOfLaterFilesAndFolders) {
    const fs::path root = local_ / "Work";
    WriteFileBytes(root / "s1" / "a.bin", PatternBytes(20000));
    WriteFileBytes(root / "s2" / "b.bin", PatternBytes(20000));
    WriteFileBytes(root / "c.bin", PatternBytes(20000));
    // The first PUT, whichever file it carries, is cut, and so is its repeat on a new connection.
    worker_.SetTransfers(1);
    // Whichever file the first PUT carries is cut after 1000 body bytes, twice, so exactly one of
    // the three files fails.
    ASSERT_TRUE(server_.SetSwitches("cut-put-after=1000&cut-put-count=2"));
    EXPECT_EQ(Upload(root), RESULT_FAILED);
    EXPECT_EQ(Got(), (UploadCounts{2, 0, 0, 1}));
    EXPECT_EQ(Status(), "1 file could not be uploaded");
    // The three bools sum to the number stored; which file failed depends on walk order, so only
    // the total of 2 is checked.
    const int stored = Stored("My Files\\Work\\s1", "a.bin").has_value() +
                       Stored("My Files\\Work\\s2", "b.bin").has_value() +
                       Stored(kUploadDest, "c.bin").has_value();
    EXPECT_EQ(stored, 2);
    EXPECT_NE(ResultsLog().find("Unable to upload file "), std::string::npos) << ResultsLog();

    EXPECT_EQ(Upload(root), RESULT_SUCCEEDED) << Status();
    // The rerun completes the failed file's partial copy, counted as updated, and finds the other
    // two already stored alike.
    EXPECT_EQ(Got(), (UploadCounts{0, 1, 2, 0}));
}

TEST_F(WorkerUpload, ANameWithALineBreakIsSkippedNotMerged) {
    const fs::path root = local_ / "Work";
    // A folder name with a line break is skipped with everything below it, including deeper/g.txt.
    WriteFileBytes(root / "a\nb" / "f.txt", "from the folder with a line break");
    WriteFileBytes(root / "a\nb" / "deeper" / "g.txt", "deeper");
    WriteFileBytes(root / "a b" / "h.txt", "from the folder with a blank");
    WriteFileBytes(root / "a b" / "x\r\ny.txt", "a file with a line break");
    EXPECT_EQ(Upload(root), RESULT_FAILED);
    EXPECT_EQ(Got(), (UploadCounts{1, 0, 0, 3}));
    EXPECT_EQ(Stored("My Files\\Work\\a b", "h.txt"), "from the folder with a blank");
    // f.txt must not reach "a b", so the line break is never turned into a blank that would merge
    // the two folders.
    EXPECT_FALSE(Stored("My Files\\Work\\a b", "f.txt"));
    for (const char* line : {"Unable to upload folder a?b: its name holds a line break\n",
                             "Unable to upload file x??y.txt: its name holds a line break\n"}) {
        EXPECT_NE(ResultsLog().find(line), std::string::npos) << ResultsLog();
    }
}

// A server that closes a kept-alive connection after one idle second.
class ShortKeepAlive : public WorkerUploadFixture {
protected:
    // The argument is passed to the server: kept-alive connections close after one idle second.
    ShortKeepAlive() : WorkerUploadFixture({"--keep-alive", "1"}) {}
};

TEST_F(ShortKeepAlive, AUserSlowToAnswerBetweenTwoFilesLosesNothing) {
    const fs::path root = local_ / "Work";
    WriteFileBytes(root / "a.txt", "a");
    WriteFileBytes(root / "empty.txt", "");
    WriteFileBytes(root / "b.txt", "b");
    // The message about the empty file is answered after the server has closed the connection
    // that served a.txt.
    prompter_.SetAnswerDelay(1500ms);
    // The given order puts the empty file's prompt, answered after 1500 ms, between the two
    // uploads, so b.txt must go out after the server has closed the connection a.txt used.
    const std::vector<std::string> inOrder = {"a.txt", "empty.txt", "b.txt"};
    EXPECT_EQ(Upload(root, inOrder), RESULT_SUCCEEDED) << Status();
    // The empty file is not counted, so a.txt and b.txt are the only two new files.
    EXPECT_EQ(Got(), (UploadCounts{2, 0, 0, 0}));
    EXPECT_EQ(Stored(kUploadDest, "a.txt"), "a");
    EXPECT_EQ(Stored(kUploadDest, "b.txt"), "b");

    EXPECT_EQ(Upload(root, inOrder), RESULT_SUCCEEDED) << Status();
    EXPECT_EQ(Got(), (UploadCounts{0, 0, 2, 0}));
}

TEST_F(WorkerUpload, DownloadFreshResumedAndComplete) {
    const fs::path root = local_ / "Work";
    const std::string bytes = PatternBytes(9000);
    WriteFileBytes(root / "doc.bin", bytes);
    ASSERT_EQ(Upload(root), RESULT_SUCCEEDED);

    // The stored file's id from the folder's file list: "digest,size,id;name" lines.
    EXPECT_EQ(Run(&CTransferWorker::PostFolderFileList), RESULT_SUCCEEDED);
    const std::string list = worker_.GetResultText().value_or("");
    // The id lies between the second comma and the ';': in "d,9000,42;doc.bin" the second comma is
    // at index 6 and the id is "42".
    const size_t comma = list.find(',', list.find(',') + 1);
    const std::string id = list.substr(comma + 1, list.find(';') - comma - 1);
    ASSERT_FALSE(id.empty()) << list;

    const std::string target = (local_ / "doc.bin").string();
    // Each download starts from a reset worker, fetches the file info, which must report 9000
    // bytes, then writes into local_/doc.bin and compares the bytes.
    const auto download = [&] {
        worker_.Reset();
        worker_.SetCredentials(kUploadAccount, "secret");
        worker_.SetServerFileId(id);
        EXPECT_EQ(Run(&CTransferWorker::PostFileInfo), RESULT_SUCCEEDED);
        EXPECT_EQ(worker_.LastResult().file.serverFileSize, 9000);
        worker_.SetDownloadPath(target);
        EXPECT_EQ(Run(&CTransferWorker::PostDownloadFile), RESULT_SUCCEEDED) << Status();
        EXPECT_EQ(ReadFileBytes(target), bytes);
        return Got();
    };
    EXPECT_EQ(download(), (UploadCounts{1, 0, 0, 0}));
    // A shorter file of the user's is replaced by a whole download, never continued.
    fs::resize_file(target, 3000);
    // A truncated doc.bin at the target counts as a new download of the whole file, not as a
    // resume.
    EXPECT_EQ(download(), (UploadCounts{1, 0, 0, 0}));
    // The hidden partial copy of a download cut short is.
    fs::remove(target);
    // A partial copy named ".doc.bin.<id>.vlmpart" beside the target is continued, counted as
    // updated, and removed once the file is whole.
    WriteFileBytes(local_ / (".doc.bin." + id + ".vlmpart"), bytes.substr(0, 3000));
    EXPECT_EQ(download(), (UploadCounts{0, 1, 0, 0}));
    EXPECT_FALSE(fs::exists(local_ / (".doc.bin." + id + ".vlmpart")));
    // The target now matches the server's file, so it counts as already stored alike.
    EXPECT_EQ(download(), (UploadCounts{0, 0, 1, 0}));
}

TEST_F(WorkerUpload, VersionAndHelpFilesFromTheWebHost) {
    // The version file starts with three numbers separated by dots, and the text after the first
    // blank is returned.
    server_.PutWebFile("version.txt", "1.2.0 Version 1.2 is out");
    EXPECT_EQ(Run(&CTransferWorker::PostGetVersion), RESULT_SUCCEEDED);
    int32_t major, minor, build;
    EXPECT_EQ(worker_.GetVersionInfo(major, minor, build), "Version 1.2 is out");
    // 1.2.0 gives major 1, minor 2 and build 0, so 1*100 + 2*10 + 0 = 120.
    EXPECT_EQ(major * 100 + minor * 10 + build, 120);

    const std::string helpPath = (local_ / "help.chm").string();
    worker_.SetHelpFilePath(helpPath);
    EXPECT_EQ(Run(&CTransferWorker::PostGetHelpFile), RESULT_SUCCEEDED);
    // The 404 writes no file, yet the command still succeeds with the complete status.
    EXPECT_FALSE(fs::exists(helpPath));  // the web root has none: 404
    EXPECT_EQ(Status(), "Get Help File Complete");

    // Once the web root holds this name, the same call stores its bytes at helpPath.
    server_.PutWebFile("vellumhelp-1.0.1.chm", PatternBytes(5000));
    EXPECT_EQ(Run(&CTransferWorker::PostGetHelpFile), RESULT_SUCCEEDED);
    EXPECT_EQ(ReadFileBytes(helpPath), PatternBytes(5000));
}

}  // namespace
}  // namespace vlm::test
