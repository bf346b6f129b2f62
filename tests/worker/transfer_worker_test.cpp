#include "worker/transfer_worker.h"

#include <gtest/gtest.h>

#include <chrono>

#include "support/temp_stream.h"
#include "worker/selected_files.h"

namespace vlm {
namespace {

void FillEverything(CTransferWorker& w) {
    w.SetCredentials("user", "pass");
    w.SetLocalFolder("/home/u/docs");
    w.SetSelectedFiles(MakeSelectedFiles({"a.txt", "b.txt"}));
    w.SetFolderName("MyFiles\\Work");
    w.SetDestFolderId("17");
    w.SetNewFolder("docs", "12");
    w.SetHelpFilePath("/tmp/help.chm");
    w.SetIncludeSubfolders(true);
    w.SetLoginVerified();
    w.file.responseBody = "body";
    w.resultText = "body";
    w.versionNote = "note";
    w.downloadPath = "/tmp/dl";
    w.file.currentFileName = "a.txt";
    w.logText = "log";
    w.file.conclusionText = "OK";
    w.file.serverFileId = "5";
    w.file.fileSize = w.file.serverFileSize = 3;
    w.Update([](TransferStatus& status) {
        status.currentFileName = "a.txt";
        status.statusText = "status";
        status.filesInFolder = status.filesProcessed = 3;
        status.progressTotal = status.progressDone = 4;
        status.newCount = status.updatedCount = status.matchedCount = status.filesFailed = 4;
        status.folderUpdatedCount = status.folderMatchedCount = 8;
        status.runFiles = status.runFilesDone = 5;
        status.filesInFlight = {"a.txt"};
    });
    w.foldersProcessed = 7;
    w.versionMajor = 1;
    w.versionMinor = 2;
    w.versionBuild = 3;
    w.quotaLimit = 900;
    w.quotaUsed = 300;
    w.file.digest[0] = 0xAB;
    w.cancelRequested = true;
    w.result = RESULT_FAILED;
    w.command = CMD_NONE;
}

TEST(TransferWorker, ResetReleasesExactlyTheUploadState) {
    CTransferWorker w;
    FillEverything(w);
    w.Reset();

    // Released and cleared.
    for (const auto* field :
         {&w.loginId, &w.password, &w.localFolder, &w.folderName, &w.destFolderId,
          &w.file.responseBody, &w.helpFilePath, &w.versionNote, &w.downloadPath, &w.resultText}) {
        EXPECT_FALSE(field->has_value());
    }
    EXPECT_EQ(w.GetSelectedFiles(), nullptr);
    EXPECT_FALSE(w.IsLoginVerified());
    EXPECT_FALSE(w.cancelRequested);
    const TransferStatus status = w.Snapshot();
    EXPECT_EQ(status.result, RESULT_FAILED);  // kept
    EXPECT_EQ(status.statusText, "");
    EXPECT_EQ(w.GetConclusion(), "");
    EXPECT_EQ(w.file.serverFileId, "");
    EXPECT_EQ(std::vector<int32_t>({status.filesProcessed, status.filesInFolder,
                                    status.progressTotal, status.progressDone}),
              std::vector<int32_t>({0, 0, 0, 0}));
    EXPECT_EQ(status.currentFileName, "a.txt");  // kept
    EXPECT_EQ(w.file.currentFileName, "a.txt");
    EXPECT_EQ(std::vector<int32_t>({status.newCount, status.updatedCount, status.matchedCount,
                                    status.filesFailed, status.runFiles, status.runFilesDone}),
              std::vector<int32_t>({0, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(status.filesInFlight.empty());
    EXPECT_EQ(w.file.fileSize, 0);
    EXPECT_EQ(w.file.serverFileSize, 0);

    // Kept.
    EXPECT_EQ(w.newFolderName, "docs");
    EXPECT_EQ(w.parentFolderId, "12");
    EXPECT_EQ(w.logText, "log");
    EXPECT_EQ(w.GetFoldersProcessed(), 7);
    EXPECT_EQ(status.folderUpdatedCount, 8);
    EXPECT_EQ(status.folderMatchedCount, 8);
    int32_t major, minor, build;
    EXPECT_FALSE(w.GetVersionInfo(major, minor, build).has_value());
    EXPECT_EQ(std::vector<int32_t>({major, minor, build}), std::vector<int32_t>({1, 2, 3}));
    EXPECT_EQ(w.quotaLimit, 900);
    EXPECT_EQ(w.quotaUsed, 300);
    EXPECT_EQ(w.file.digest[0], 0xAB);
    EXPECT_TRUE(w.includeSubfolders);
}

TEST(TransferWorker, PostingSetsBusyThenCommandThenWakes) {
    const struct {
        bool (CTransferWorker::*post)();
        TransferCommand code;
    } cases[] = {
        {&CTransferWorker::PostFolderList, CMD_FOLDER_LIST},
        {&CTransferWorker::PostUpload, CMD_UPLOAD},
        {&CTransferWorker::PostVerifyLogin, CMD_VERIFY_LOGIN},
        {&CTransferWorker::PostGetHelpFile, CMD_GET_HELP_FILE},
        {&CTransferWorker::PostGetVersion, CMD_GET_VERSION},
    };
    for (const auto& c : cases) {
        CTransferWorker w;
        EXPECT_TRUE((w.*c.post)());
        EXPECT_EQ(w.result, RESULT_BUSY);
        EXPECT_EQ(w.command, c.code);
        EXPECT_TRUE(w.wakeEvent.WaitFor(std::chrono::milliseconds(0)));
        EXPECT_FALSE(w.wakeEvent.WaitFor(std::chrono::milliseconds(0))) << "auto-reset";
    }
}

TEST(TransferWorker, PostWriteLogTurnsEachLineBreakCharacterIntoABlank) {
    CTransferWorker w;
    EXPECT_TRUE(w.PostWriteLog("Uploading local folder\r\n /data\nNew files 3\r"));
    EXPECT_EQ(w.logText, "Uploading local folder   /data New files 3 ");
    EXPECT_EQ(w.command, CMD_WRITE_LOG);
    EXPECT_EQ(w.result, RESULT_BUSY);
}

TEST(TransferWorker, RequestCancelWakesWithoutTouchingCommandOrResult) {
    CTransferWorker w;
    w.result = RESULT_SUCCEEDED;
    w.RequestCancel();
    EXPECT_TRUE(w.cancelRequested);
    EXPECT_EQ(w.command, CMD_NONE);
    EXPECT_EQ(w.result, RESULT_SUCCEEDED);
    EXPECT_TRUE(w.wakeEvent.WaitFor(std::chrono::milliseconds(0)));
}

TEST(TransferWorker, NoChangeCanLeaveTheStatusTextAbove255) {
    CTransferWorker w;
    EXPECT_EQ(w.Snapshot().currentFileName, std::nullopt);
    w.SetStatusText(std::string(300, 's'));
    EXPECT_EQ(w.Snapshot().statusText.size(), 255u);
    w.Update([](TransferStatus& status) { status.statusText += std::string(10, 't'); });
    EXPECT_EQ(w.Snapshot().statusText, std::string(255, 's'));
}

TEST(TransferWorker, LocalFolderLeaf) {
    const struct {
        const char* folder;
        const char* leaf;
    } cases[] = {
        {"/home/u/Reports", "Reports"}, {"/Work", "Work"}, {"/", ""},
        {"/data/", ""},                 {"relative", "relative"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        CTransferWorker w;
        w.SetLocalFolder(c.folder);
        std::string leaf = "x";
        EXPECT_TRUE(w.GetLocalFolderLeaf(leaf));
        EXPECT_EQ(leaf, c.leaf);
    }
}

TEST(TransferWorker, DestAndParentFolderIdsAreIndependentCopies) {
    CTransferWorker w;
    w.SetNewFolder("docs", "12");
    w.destFolderId = w.parentFolderId;  // as the upload does before creating the folder
    w.SetNewFolder("other", "34");
    EXPECT_EQ(w.destFolderId, "12");
    w.Reset();
    EXPECT_EQ(w.parentFolderId, "34");
}

TEST(TransferWorker, LongSelectedChainIsReleasedWithoutRecursion) {
    CTransferWorker w;
    std::unique_ptr<SelectedFileNode> head;
    for (int i = 0; i < 500000; ++i) {
        auto node = std::make_unique<SelectedFileNode>("f");
        node->next = std::move(head);
        head = std::move(node);
    }
    w.SetSelectedFiles(std::move(head));
    w.Reset();
    EXPECT_EQ(w.GetSelectedFiles(), nullptr);
}

TEST(TransferWorker, ResultsLogWritesWholeLinesOrReportsNoLog) {
    CTransferWorker w;
    EXPECT_FALSE(w.WriteResultsLog("no log\n"));
    test::TempStream log;
    ASSERT_NE(log.file(), nullptr);
    w.SetResultsLog(log.file());
    EXPECT_TRUE(w.WriteResultsLog("File a.txt uploaded\n"));
    EXPECT_EQ(log.Text(), "File a.txt uploaded\n");
}

}  // namespace
}  // namespace vlm

namespace vlm {
namespace {

// The quota's figures come from the server and may be anything a 64-bit number holds: a file is
// reserved only where it fits, and no figure wraps round into room that is not there.
TEST(TransferWorkerQuota, ReservesOnlyWhatFitsWhateverTheServerSays) {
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
        CTransferWorker worker;
        // Files already under way, then a reply with the figures of the case.
        worker.SetQuota(INT64_MAX, 0);
        if (c.alreadyReserved > 0) {
            ASSERT_TRUE(worker.ReserveQuota(c.alreadyReserved)) << c.name;
        }
        worker.SetQuota(c.limit, c.used);
        EXPECT_EQ(worker.ReserveQuota(c.bytes), c.fits) << c.name;
    }
}

TEST(TransferWorkerQuota, CountingADryRunFileNeverWrapsTheUsedFigure) {
    CTransferWorker worker;
    worker.SetQuota(INT64_MAX, INT64_MAX - 3);
    worker.CommitQuota(10);
    EXPECT_EQ(worker.quotaUsed, INT64_MAX);
    EXPECT_FALSE(worker.ReserveQuota(1));
}

}  // namespace
}  // namespace vlm
