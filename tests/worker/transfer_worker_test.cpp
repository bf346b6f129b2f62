/*
 * Checks what CTransferWorker does with its state and what RunLedger does with logs and quota.
 * Reset must clear the upload state and keep the rest. Each Post call must mark the worker busy
 * and leave a command that keeps the parameters set before it. Smaller checks cover log text,
 * cancel, the status text cap, the folder leaf and freeing a long file chain. The quota tests feed
 * extreme 64-bit server figures and check that reserving and committing never wrap round.
 */
#include "worker/transfer_worker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <variant>

#include "support/played_worker.h"
#include "support/temp_stream.h"
#include "worker/selected_files.h"

namespace vlm {
namespace {

// Gives every piece of state a value other than its default, so that after Reset each field shows
// by its value whether it was cleared or kept. The second PublishResult makes the failed result
// with file details the last one, while the version comes from the first. The cancel request is
// set last.
void FillEverything(test::PlayedWorker& w) {
    w.SetCredentials("user", "pass");
    w.SetLocalFolder("/home/u/docs");
    w.SetSelectedFiles(MakeSelectedFiles({"a.txt", "b.txt"}));
    w.SetFolderName("MyFiles\\Work");
    w.SetDestFolderId("17");
    w.SetNewFolder("docs", "12");
    w.SetHelpFilePath("/tmp/help.chm");
    w.SetDownloadPath("/tmp/dl");
    w.SetServerFileId("5");
    w.SetIncludeSubfolders(true);
    w.SetLoginVerified();
    CommandResult version;
    version.version = VersionInfo{1, 2, 3, "note"};
    w.PublishResult(RESULT_SUCCEEDED, version);
    CommandResult last;
    last.resultText = "body";
    last.file.responseBody = "body";
    last.file.currentFileName = "a.txt";
    last.file.conclusionText = "OK";
    last.file.serverFileId = "5";
    last.file.fileSize = last.file.serverFileSize = 3;
    last.file.digest[0] = 0xAB;
    w.PublishResult(RESULT_FAILED, last);
    w.Ledger().Update([](TransferStatus& status) {
        status.currentFileName = "a.txt";
        status.statusText = "status";
        status.filesInFolder = status.filesProcessed = 3;
        status.progressTotal = status.progressDone = 4;
        status.newCount = status.updatedCount = status.matchedCount = status.filesFailed = 4;
        status.folderUpdatedCount = status.folderMatchedCount = 8;
        status.runFiles = status.runFilesDone = 5;
        status.filesStarted = status.followedFile = 1;
        status.filesInFlight = {{.id = 1, .name = "a.txt", .progressTotal = 4, .progressDone = 4}};
        status.foldersProcessed = 7;
    });
    w.Ledger().SetQuota(900, 300);
    w.RequestCancel();
}

TEST(TransferWorker, ResetReleasesExactlyTheUploadState) {
    test::PlayedWorker w;
    FillEverything(w);
    w.Reset();

    // Released and cleared.
    const Session& session = w.CurrentSession();
    // Taken as copies once after Reset, so the posts below cannot change what is checked.
    const UploadPlan plan = w.PlanUpload();
    const ServerFolder folder = w.Folder();
    // Each of these must be empty, not merely blank.
    for (const auto* field :
         {&session.loginId, &session.password, &folder.folderName, &folder.destFolderId,
          &w.LastResult().file.responseBody, &w.GetResultText()}) {
        EXPECT_FALSE(field->has_value());
    }
    EXPECT_EQ(plan.localFolder, "");
    // The help file path, server file id and download path are not readable directly, so each is
    // checked through the command that carries it.
    w.PostGetHelpFile();
    EXPECT_EQ(test::Pending<GetHelpFile>(w).path, "");
    w.PostFileInfo();
    EXPECT_EQ(test::Pending<FileInfo>(w).serverFileId, "");
    w.PostDownloadFile();
    EXPECT_EQ(test::Pending<Download>(w).path, "");
    w.PublishResult(RESULT_FAILED, w.LastResult());
    EXPECT_EQ(w.GetSelectedFiles(), nullptr);
    EXPECT_FALSE(w.IsLoginVerified());
    EXPECT_FALSE(w.CancelRequested());
    const TransferStatus status = w.Snapshot();
    EXPECT_EQ(status.result, RESULT_FAILED);  // kept
    EXPECT_EQ(status.statusText, "");
    EXPECT_EQ(w.GetConclusion(), "");
    EXPECT_EQ(w.LastResult().file.serverFileId, "");
    // The per-run progress counters go back to zero.
    EXPECT_EQ(std::vector<int32_t>({status.filesProcessed, status.filesInFolder,
                                    status.progressTotal, status.progressDone}),
              std::vector<int32_t>({0, 0, 0, 0}));
    EXPECT_EQ(status.currentFileName, "a.txt");  // kept
    EXPECT_EQ(w.LastResult().file.currentFileName, "a.txt");
    EXPECT_EQ(std::vector<int32_t>({status.newCount, status.updatedCount, status.matchedCount,
                                    status.filesFailed, status.runFiles, status.runFilesDone,
                                    status.foldersProcessed}),
              std::vector<int32_t>({0, 0, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(status.filesInFlight.empty());
    EXPECT_EQ(w.LastResult().file.fileSize, 0);
    EXPECT_EQ(w.LastResult().file.serverFileSize, 0);

    // Kept.
    ASSERT_TRUE(plan.newFolder.has_value());
    EXPECT_EQ(plan.newFolder->name, "docs");
    EXPECT_EQ(plan.newFolder->parentFolderId, "12");
    EXPECT_EQ(status.folderUpdatedCount, 8);
    EXPECT_EQ(status.folderMatchedCount, 8);
    int32_t major, minor, build;
    // The returned optional is empty, and the out-parameters carry the 1, 2, 3 published before
    // Reset.
    EXPECT_FALSE(w.GetVersionInfo(major, minor, build).has_value());
    EXPECT_EQ(std::vector<int32_t>({major, minor, build}), std::vector<int32_t>({1, 2, 3}));
    EXPECT_EQ(w.Ledger().Quota().limit, 900);
    EXPECT_EQ(w.Ledger().Quota().used, 300);
    EXPECT_EQ(w.LastResult().file.digest[0], 0xAB);
    EXPECT_TRUE(plan.includeSubfolders);
}

TEST(TransferWorker, PostingSetsBusyAndLeavesTheCommandWithItsParametersPending) {
    CTransferWorker w;
    w.SetDestFolderId("17");
    w.SetFolderName("Work");
    w.SetHelpFilePath("/tmp/help.chm");
    w.SetLocalFolder("/data");
    const struct {
        bool (CTransferWorker::*post)();
        std::function<bool(const WorkerCommand&)> carries;
    } cases[] = {
        {&CTransferWorker::PostFolderList,
         [](const WorkerCommand& c) {
             return std::get<FolderList>(c).folder.destFolderId == "17";
         }},
        {&CTransferWorker::PostUpload,
         [](const WorkerCommand& c) { return std::get<Upload>(c).plan.localFolder == "/data"; }},
        {&CTransferWorker::PostVerifyLogin,
         [](const WorkerCommand& c) {
             return std::get<VerifyLogin>(c).folder.folderName == "Work";
         }},
        {&CTransferWorker::PostGetHelpFile,
         [](const WorkerCommand& c) { return std::get<GetHelpFile>(c).path == "/tmp/help.chm"; }},
        {&CTransferWorker::PostGetVersion,
         [](const WorkerCommand& c) { return std::holds_alternative<GetVersion>(c); }},
    };
    // Each post replaces the command the one before left pending. Because std::get throws on the
    // wrong alternative, each check also proves the replacement took place.
    for (const auto& c : cases) {
        EXPECT_TRUE((w.*c.post)());
        EXPECT_EQ(w.Result(), RESULT_BUSY);
        ASSERT_TRUE(w.PendingCommand());
        EXPECT_TRUE(c.carries(*w.PendingCommand()));
    }
}

TEST(TransferWorker, PostWriteLogTurnsEachLineBreakCharacterIntoABlank) {
    CTransferWorker w;
    EXPECT_TRUE(w.PostWriteLog("Uploading local folder\r\n /data\nNew files 3\r"));
    // CR and LF each become one blank, so "folder\r\n /data" gives "folder" followed by three
    // blanks and "/data".
    EXPECT_EQ(test::Pending<WriteLog>(w).text, "Uploading local folder   /data New files 3 ");
    EXPECT_EQ(w.Result(), RESULT_BUSY);
}

// Cancelling only raises the flag; no command appears and the earlier result stays.
TEST(TransferWorker, RequestCancelWakesWithoutTouchingCommandOrResult) {
    test::PlayedWorker w;
    w.PublishResult(RESULT_SUCCEEDED);
    w.RequestCancel();
    EXPECT_TRUE(w.CancelRequested());
    EXPECT_FALSE(w.PendingCommand());
    EXPECT_EQ(w.Result(), RESULT_SUCCEEDED);
}

TEST(TransferWorker, NoChangeCanLeaveTheStatusTextAbove255) {
    CTransferWorker w;
    EXPECT_EQ(w.Snapshot().currentFileName, std::nullopt);
    // 300 characters are cut to 255.
    w.SetStatusText(std::string(300, 's'));
    EXPECT_EQ(w.Snapshot().statusText.size(), 255u);
    // Text added through Update is trimmed back too, so only the appended 't's are lost.
    w.Ledger().Update([](TransferStatus& status) { status.statusText += std::string(10, 't'); });
    EXPECT_EQ(w.Snapshot().statusText, std::string(255, 's'));
}

TEST(TransferWorker, LocalFolderLeaf) {
    const struct {
        const char* folder;
        const char* leaf;
    } cases[] = {
        {"/home/u/Reports", "Reports"}, {"/Work", "Work"}, {"/", ""}, {"/data/", ""},
        {"relative", "relative"},
    };
    // The leaf is the text after the last '/', empty when the folder ends in '/' and the whole
    // text when there is none. It is preset to "x" to show the call overwrites it even with "".
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        CTransferWorker w;
        w.SetLocalFolder(c.folder);
        std::string leaf = "x";
        EXPECT_TRUE(w.GetLocalFolderLeaf(leaf));
        EXPECT_EQ(leaf, c.leaf);
    }
}

// The posted Upload keeps the plan it was given, so a later SetNewFolder reaches the worker but
// not the pending command. Reset keeps the new folder, so "34" is what remains.
TEST(TransferWorker, AnUploadPostedKeepsItsNewFolderWhateverIsSetAfter) {
    CTransferWorker w;
    w.SetNewFolder("docs", "12");
    w.PostUpload();
    w.SetNewFolder("other", "34");
    EXPECT_EQ(test::Pending<Upload>(w).plan.newFolder->parentFolderId, "12");
    w.Reset();
    EXPECT_EQ(w.PlanUpload().newFolder->parentFolderId, "34");
}

TEST(TransferWorker, LongSelectedChainIsReleasedWithoutRecursion) {
    CTransferWorker w;
    std::unique_ptr<SelectedFileNode> head;
    // Builds a 500000-node chain linked through unique_ptr. Freeing it node by node through nested
    // destructors would go this many calls deep.
    for (int i = 0; i < 500000; ++i) {
        auto node = std::make_unique<SelectedFileNode>("f");
        node->next = std::move(head);
        head = std::move(node);
    }
    w.SetSelectedFiles(std::move(head));
    w.Reset();
    EXPECT_EQ(w.GetSelectedFiles(), nullptr);
}

TEST(RunLedger, ResultsLogWritesWholeLinesOrReportsNoLog) {
    RunLedger ledger;
    // With no log set, the write reports false.
    EXPECT_FALSE(ledger.WriteResultsLog("no log\n"));
    test::TempStream log;
    ASSERT_NE(log.file(), nullptr);
    ledger.SetResultsLog(log.file());
    EXPECT_TRUE(ledger.WriteResultsLog("File a.txt uploaded\n"));
    EXPECT_EQ(log.Text(), "File a.txt uploaded\n");
}

}  // namespace
}  // namespace vlm

namespace vlm {
namespace {

// The quota's figures come from the server and may be anything a 64-bit number holds: a file is
// reserved only where it fits, and no figure wraps round into room that is not there.
TEST(RunLedgerQuota, ReservesOnlyWhatFitsWhateverTheServerSays) {
    // Each case first sets a limit of INT64_MAX so that alreadyReserved always fits, then replaces
    // the figures with the case's own. Room is limit minus used minus reserved: 1000-400-500
    // leaves 100, so 101 fails. INT64_MAX-0-(INT64_MAX-10) leaves exactly 10, which fits. Negative
    // figures count as 0, leaving room only for 0 bytes.
    struct Case {
        const char* name;
        int64_t limit, used, alreadyReserved, bytes;
        bool fits;
    } const cases[] = {
        {"room for it", 1000, 400, 0, 600, true},
        {"one byte too many", 1000, 400, 0, 601, false},
        {"files in flight take their share", 1000, 400, 500, 101, false},
        {"used beyond the limit", 1000, 5000, 0, 1, false},
        {"a huge used figure", 0, INT64_MAX, 2, 2, false},
        {"a huge used figure with files in flight", 100, INT64_MAX, 50, 60, false},
        {"huge limit, huge used", INT64_MAX, INT64_MAX - 10, 5, 6, false},
        {"huge limit, nothing used", INT64_MAX, 0, INT64_MAX - 10, 10, true},
        {"negative figures count as 0", -5, INT64_MIN, 0, 0, true},
    };
    for (const auto& c : cases) {
        RunLedger ledger;
        // Files already under way, then a reply with the figures of the case.
        ledger.SetQuota(INT64_MAX, 0);
        if (c.alreadyReserved > 0) {
            ASSERT_TRUE(ledger.ReserveQuota(c.alreadyReserved)) << c.name;
        }
        // The earlier reservation outlives this SetQuota; the "files in flight" case depends on
        // that.
        ledger.SetQuota(c.limit, c.used);
        EXPECT_EQ(ledger.ReserveQuota(c.bytes), c.fits) << c.name;
    }
}

TEST(RunLedgerQuota, CountingADryRunFileNeverWrapsTheUsedFigure) {
    RunLedger ledger;
    ledger.SetQuota(INT64_MAX, INT64_MAX - 3);
    // INT64_MAX-3 plus 10 stops at INT64_MAX instead of wrapping negative, which leaves no room
    // for even one byte.
    ledger.CommitQuota(10);
    EXPECT_EQ(ledger.Quota().used, INT64_MAX);
    EXPECT_FALSE(ledger.ReserveQuota(1));
}

}  // namespace
}  // namespace vlm
